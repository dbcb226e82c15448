// Line-by-line reading of a large delimited text file.
//
// Lines end with LF or CRLF (a CR before the LF is dropped); the last line
// may lack its LF. The file is read in large blocks, and each line is handed
// out as a view into the block, valid until the next call. A line longer
// than kMaxLine stops the reading as a failure: no file of these layouts has
// one, and a file without line breaks must not be held whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tev::importer {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;

  // Opens path; ok() tells whether that worked.
  explicit LineReader(const std::string& path);

  bool ok() const { return ok_; }
  // False at the end of the file or on a read error (then failed() is true).
  bool next(std::string_view& line);
  bool failed() const { return failed_; }
  // What went wrong, when failed().
  std::string failure() const;
  long line_number() const { return line_number_; }
  // Bytes of the file handed out so far, line ends included.
  std::uint64_t offset() const { return read_ - (end_ - begin_); }

 private:
  bool fill();

  std::ifstream in_;
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, ok_ = false, failed_ = false, too_long_ = false;
  long line_number_ = 0;
  std::uint64_t read_ = 0;  // bytes read from the file
};

// Splits line at every delim into out (a line without delim is one field).
void split_fields(std::string_view line, char delim,
                  std::vector<std::string_view>& out);

}  // namespace tev::importer
