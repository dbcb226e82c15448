// Placeholder until the synthetic generator lands.
#include "tools/writer/tevdb_writer.h"

namespace tev::writer {
DataSet synthetic_data_set(long, std::uint32_t) { return DataSet{}; }
}  // namespace tev::writer
