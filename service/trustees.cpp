// TEVDBT.DAT at load, and function 68 over it (the layout: trustees.h).
#include "service/trustees.h"

#include <cstring>

#include "service/callsign.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/own_table.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {

namespace {

constexpr std::uint32_t entry_size = 8;
// Far more than there are licences.
constexpr std::uint32_t max_entries = 1u << 24;

std::uint32_t entry_count = 0;
char warning[path_buffer_size + 96];

// Whether key is the call key of a call sign: letter codes 0 - 26, a digit,
// the unused bits 0, a prefix of one or two letters and a suffix of one to
// three letters without a gap.
bool call_sign_key(std::uint32_t key) {
  if ((key & 0xC0008000u) != 0 || ((key >> 26) & 15u) > 9) return false;
  const std::uint32_t c2 = key & 31u, c1 = (key >> 5) & 31u, c6 = (key >> 10) & 31u;
  const std::uint32_t c5 = (key >> 16) & 31u, c4 = (key >> 21) & 31u;
  if (c1 > 26 || c2 > 26 || c4 > 26 || c5 > 26 || c6 > 26) return false;
  return c2 != 0 && c4 != 0 && (c5 != 0 || c6 == 0);
}

// One entry at load: two call sign keys, ascending after the one before.
const char* check_entry(const std::uint8_t* p, const std::uint8_t* before) {
  if (!call_sign_key(get_le32(p)) || !call_sign_key(get_le32(p + 4))) return "holds a key that is no call sign";
  if (before != nullptr && get_le32(p) <= get_le32(before)) return "holds call signs out of order";
  return nullptr;
}

constexpr OwnTable table = {"TEVDBT.DAT", "TRUSTEES ", entry_size, max_entries, "holds more entries than it can",
                            check_entry};

// Entry i as it is held (a read the file no longer answers in full raises
// err_trustee).
void entry_at(std::uint32_t i, std::uint32_t* call, std::uint32_t* trustee) {
  const std::uint64_t off = own_table_entries_at + static_cast<std::uint64_t>(i) * entry_size;
  std::uint8_t b[entry_size];
  const std::uint8_t* p = view_at(trustees_fd, off, entry_size);
  if (p == nullptr) {
    if (read_at(trustees_fd, b, entry_size, off) != static_cast<long>(entry_size)) raise_error(err_trustee);
    p = b;
  }
  *call = get_le32(p);
  *trustee = get_le32(p + 4);
}

// The six-character form of the request's call sign (up to 7 bytes, ended
// by a zero): false when it is not one or two letters, a digit and one to
// three letters.
bool request_form(const std::uint8_t* text, char* form) {
  char c[8] = {};
  int n = 0;
  while (n < 7 && text[n] != 0) {
    c[n] = to_ascii_upper(static_cast<char>(text[n]));
    ++n;
  }
  int digit = n > 1 && is_ascii_digit(c[1]) ? 1 : n > 2 && is_ascii_digit(c[2]) ? 2 : -1;
  if (digit < 0 || n - digit - 1 < 1 || n - digit - 1 > 3) return false;
  for (int k = 0; k < n; ++k)
    if (k != digit && !is_ascii_upper(c[k])) return false;
  std::memset(form, ' ', 6);
  form[6] = '\0';
  for (int k = 0; k < digit; ++k) form[2 - digit + k] = c[k];
  form[2] = c[digit];
  for (int k = digit + 1; k < n; ++k) form[3 + k - digit - 1] = c[k];
  return true;
}

}  // namespace

void trustees_open(const char* dir, const std::uint8_t* label) {
  trustees_fd = own_table_open(table, dir, label, &entry_count, warning, sizeof warning);
  if (trustees_fd >= 0) option_mask |= option_trustees;
}

const char* trustees_warning() { return warning; }

void trustees_swap_spare() {
  static std::uint32_t spare_count = 0;
  std::uint32_t t = entry_count;
  entry_count = spare_count;
  spare_count = t;
}

void trustee_call(const std::uint8_t* request, std::uint8_t* reply) {
  std::memset(reply + 4, 0, 7);
  char form[7];
  std::uint32_t want = 0;
  if (!request_form(request + 4, form) || !call_key_checked(form, &want)) {
    reply[0] = status_bad_parameter;
    return;
  }
  reply[0] = status_not_found;
  if (trustees_fd < 0) return;
  std::uint32_t lo = 0, hi = entry_count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    std::uint32_t call = 0, trustee = 0;
    entry_at(mid, &call, &trustee);
    if (call < want) {
      lo = mid + 1;
    } else if (call > want) {
      hi = mid;
    } else {
      // A file changed since it was checked may hold anything.
      if (!call_sign_key(trustee)) return;
      char t[7];
      decode_call_key(trustee, t);
      int n = 0;
      for (int k = 0; k < 6; ++k)
        if (t[k] != ' ') reply[4 + n++] = static_cast<std::uint8_t>(t[k]);
      reply[0] = status_ok;
      return;
    }
  }
}

}  // namespace tev
