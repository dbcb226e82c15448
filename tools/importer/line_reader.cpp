/*
 * Hands out a file's lines as views into one buffer, refilled block by block. next() searches the
 * buffer for an LF and calls fill() when none is left; fill() moves the unfinished line to the
 * front and reads more behind it. Each call to next() may therefore move or reallocate the bytes
 * that an earlier view points to. split_fields() cuts a line into fields that are views of the
 * same bytes.
 */
#include "tools/importer/line_reader.h"

#include <cstring>

namespace tev::importer {

namespace {
constexpr std::size_t kBlock = 1 << 18;
}

LineReader::LineReader(const std::string& path)
    : in_(path, std::ios::binary), buf_(kBlock) {
  ok_ = static_cast<bool>(in_);
}

bool LineReader::fill() {
  if (eof_) return false;
  // Keep the unfinished line at the front; grow when it fills the buffer.
  std::size_t left = end_ - begin_;
  if (left > 0 && begin_ > 0) std::memmove(buf_.data(), buf_.data() + begin_, left);
  begin_ = 0;
  end_ = left;
  // The buffer doubles from 256 KiB to 512 KiB to 1 MiB; when it is full at 1 MiB and still holds
  // no LF, the reading ends as a failure.
  if (end_ == buf_.size()) {
    if (buf_.size() >= kMaxLine) {
      too_long_ = failed_ = eof_ = true;
      return false;
    }
    buf_.resize(buf_.size() * 2);
  }
  in_.read(buf_.data() + end_, static_cast<std::streamsize>(buf_.size() - end_));
  std::streamsize got = in_.gcount();
  if (in_.bad()) {
    failed_ = true;
    eof_ = true;
    return false;
  }
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  if (!in_) eof_ = true;  // short read: end of file reached
  end_ += static_cast<std::size_t>(got);
  read_ += static_cast<std::uint64_t>(got);
  return true;
}

std::string LineReader::failure() const {
  if (too_long_)
    return "line " + std::to_string(line_number_ + 1) + " is longer than " +
           std::to_string(kMaxLine) + " bytes: not a file of lines";
  return "read error after line " + std::to_string(line_number_);
}

bool LineReader::next(std::string_view& line) {
  if (!ok_ || failed_) return false;
  std::size_t scan = begin_;
  for (;;) {
    const char* start = buf_.data() + scan;
    const void* nl = std::memchr(start, '\n', end_ - scan);
    if (nl) {
      std::size_t pos = static_cast<const char*>(nl) - buf_.data();
      std::size_t len = pos - begin_;
      if (len > 0 && buf_[pos - 1] == '\r') --len;
      line = std::string_view(buf_.data() + begin_, len);
      begin_ = pos + 1;
      ++line_number_;
      return true;
    }
    std::size_t scanned = end_ - begin_;
    if (!fill()) {
      // What is left without an LF is the last line; an empty rest, as after a final LF, gives no
      // further line.
      if (failed_ || end_ == begin_) return false;
      std::size_t len = end_ - begin_;
      if (buf_[end_ - 1] == '\r') --len;
      line = std::string_view(buf_.data() + begin_, len);
      begin_ = end_;
      ++line_number_;
      return true;
    }
    // fill() may have moved the line to the front, so the search resumes relative to begin_, past
    // the bytes already searched.
    scan = begin_ + scanned;
  }
}

void split_fields(std::string_view line, char delim,
                  std::vector<std::string_view>& out) {
  out.clear();
  std::size_t from = 0;
  for (;;) {
    std::size_t at = line.find(delim, from);
    if (at == std::string_view::npos) {
      out.push_back(line.substr(from));
      return;
    }
    // Empty fields are kept, so column positions hold: "A||B" split at '|' gives three fields.
    out.push_back(line.substr(from, at - from));
    from = at + 1;
  }
}

}  // namespace tev::importer
