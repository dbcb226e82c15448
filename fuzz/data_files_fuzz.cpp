// Damaged data sets: the input is a list of edits to the files of the fuzz
// set; the edited set is loaded and, when the loader takes it, answers a
// fixed mix of requests. A run that does not end counts as a failure
// (libFuzzer's -timeout).
//
// An edit: op, offset (16 bits, little-endian), length, then length bytes.
// op % 13 names the file (the eleven data files, USERDB.DAT, or the common
// header of all four main files at once, so that counts can change without
// the files parting); op / 13 % 3: 0 writes the bytes at the offset (taken
// modulo the file's size, cut at its end), 1 cuts the file to the offset
// (modulo its size + 1), 2 appends the bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_set.h"
#include "fuzz/request_mix.h"
#include "tests/support/files.h"

namespace {

const char* const names[] = {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBVE.DAT", "TEVDBB.DAT",
                             "TEVDBX.DAT", "TEVDBI.DAT", "TEVDBZ.DAT",  "TEVDBP.DAT",  "TEVDBPR.DAT", "USERDB.DAT"};
constexpr int file_count = sizeof names / sizeof names[0];
constexpr int all_main_headers = file_count;

struct Files {
  std::string dir;
  std::vector<std::string> pristine;
  std::vector<std::string> now;
};

Files& files() {
  static Files f = [] {
    Files x;
    x.dir = tev::fuzz::scratch_dir("tev-fuzz-damaged");
    for (const char* n : names) {
      x.pristine.push_back(tev::test::read_file(tev::fuzz::fuzz_set_dir() + "/" + n));
      tev::test::write_file(x.dir + "/" + n, x.pristine.back());
    }
    x.now = x.pristine;
    return x;
  }();
  return f;
}

void overwrite(std::string& f, std::size_t off, const std::uint8_t* bytes, std::size_t n) {
  if (f.empty()) return;
  off %= f.size();
  if (n > f.size() - off) n = f.size() - off;
  std::memcpy(f.data() + off, bytes, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  Files& fs = files();
  std::vector<std::string> edited = fs.pristine;
  std::size_t at = 0;
  while (at + 4 <= size) {
    const int op = data[at];
    const std::size_t off = data[at + 1] | (data[at + 2] << 8);
    std::size_t len = data[at + 3];
    at += 4;
    if (len > size - at) len = size - at;
    const std::uint8_t* bytes = data + at;
    at += len;
    const int target = op % (file_count + 1);
    const int kind = op / (file_count + 1) % 3;
    if (target == all_main_headers) {
      for (int k = 0; k < 4; ++k) {
        std::size_t o = off % 144;
        overwrite(edited[k], o, bytes, len < 144 - o ? len : 144 - o);
      }
      continue;
    }
    std::string& f = edited[target];
    if (kind == 0) {
      overwrite(f, off, bytes, len);
    } else if (kind == 1) {
      f.resize(off % (f.size() + 1));
    } else {
      f.append(reinterpret_cast<const char*>(bytes), len);
    }
  }
  for (int k = 0; k < file_count; ++k) {
    if (edited[k] != fs.now[k]) {
      tev::test::write_file(fs.dir + "/" + names[k], edited[k]);
      fs.now[k] = edited[k];
    }
  }
  if (tev::fuzz::load_set(fs.dir)) tev::fuzz::run_request_mix();
  return 0;
}
