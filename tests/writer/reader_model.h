// A model of how the service reads a dictionary file, with the same window
// rules: 1024-byte windows from 512-byte boundaries, decoding begun below
// byte 512 of the window, the window moved by 512 bytes only where the
// service moves it. Any read the service could not make throws ReadFault
// with the internal error code the service would raise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace writer_test {

struct ReadFault {
  int code;
};

struct DictArea {
  std::uint32_t start[2][5] = {};
  std::uint32_t extent[2][5] = {};
  bool part2 = false;
};

// The dictionary table of TEVDB2.DAT as the loader takes it (header
// entries, or the directory when the second-part flag is set).
DictArea main_dict_area(const std::string& tevdb2);
// The dictionary table of TEVDBVE.DAT (starts plus the dictionary base).
DictArea canada_dict_area(const std::string& tevdbve);

class DictModel {
 public:
  DictModel(const std::string& file, const DictArea& area) : file_(file), area_(area) {}

  // The text of a code of dictionary i (maximum characters as the service
  // asks for them: 24, 11, 35, 20, 2).
  std::string text(int dict, std::uint32_t code);
  // dict_find: the position of text in the part, or -1.
  std::int32_t find(int dict, const std::string& text, int part);
  // getdictcode: the code of a text, or -1.
  std::int64_t code_of(int dict, const std::string& text);

 private:
  void load_window(std::uint32_t start, std::uint32_t p, int fault);
  void move_window(int fault);
  int next_char();
  std::string read_entry(int max);
  void skip_to_separator();

  std::string file_;
  DictArea area_;
  unsigned char block_[1024] = {};
  std::uint64_t window_ = 0;
  std::uint32_t ptr_ = 0, phase_ = 0, pos_ = 0;
};

}  // namespace writer_test
