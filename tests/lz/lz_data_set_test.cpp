// Round trips over a real data file set written by our data set writer:
// every file as a byte stream, the dictionary file's text as six-bit
// symbols, as the packed distribution carries them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "install/lz_pack.h"
#include "install/lz_unpack.h"
#include "tests/lz/lz_test_util.h"
#include "tools/writer/tevdb_writer.h"

namespace {

using namespace tev::install;
using namespace tev::lztest;
namespace fs = std::filesystem;

TEST(LzDataSet, EveryFileOfASyntheticSetRoundTrips) {
  const fs::path dir =
      fs::temp_directory_path() / ("tev-lz-set-" + std::to_string(std::random_device{}()));
  tev::writer::DataSet set = tev::writer::synthetic_data_set(6000, 9);
  set.part2 = true;
  const auto r = tev::writer::write_data_set(set, dir.string());
  ASSERT_TRUE(r.ok) << r.message;
  int files = 0;
  for (const auto& de : fs::directory_iterator(dir)) {
    std::ifstream in(de.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(de.path().filename().string());
    ++files;
    for (LzParams p : {kLzByteStream, kLzSixBitStream}) {
      const Bytes symbols = p.literal_count == 256 ? bytes : six_bit_symbols(bytes);
      const Bytes stream = pack(symbols, p);
      const auto n = static_cast<std::uint32_t>(symbols.size());
      std::size_t taken = 0;
      bool cut = false;
      EXPECT_EQ(decode_pieces(stream, n, p, 509, 61440, &taken, &cut), symbols);
      EXPECT_FALSE(cut);
      EXPECT_LE(taken, stream.size() + 1);
    }
  }
  EXPECT_GE(files, 11);
  fs::remove_all(dir);
}

}  // namespace
