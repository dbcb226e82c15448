// The start-up settings and the option-file availability word.
#include <cstdint>

#include "service/engine.h"

namespace tev {

std::uint16_t auto_select = 1;
std::uint16_t opt_birth = 1;
std::uint16_t opt_first_lic = 1;
std::uint16_t opt_pairs = 1;
std::uint16_t opt_expire = 1;
std::uint16_t opt_zip = 1;
std::uint16_t opt_userdb = 1;
std::uint16_t option_mask = 0;

}  // namespace tev
