// ADIF tagged-form reader: one pass over the bytes, tag by tag.
#include "tevcmd/adif.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tev::adif {

namespace {

// Turns the bytes of a log into fields, records and an optional header in a single forward pass.
// parse looks for the next '<' and lets read_tag measure the tag. A tag with a length joins the
// current record, <EOR> closes that record, and <EOH> turns the fields gathered so far into the
// header. The first error ends the pass and discards what was read. Names, types and values are
// views into the input, so nothing is copied and the input must stay alive.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

struct Tag {
  std::string_view name;
  bool has_length = false;
  std::size_t wanted_end = 0;  // a value cut by the end: where it would end
  Field field;  // when has_length
  std::size_t end = 0;
};

// Reads the tag at bytes[at] == '<'. Returns false with the message set;
// cut is set when the fault is that the bytes end within the tag or its
// value (more input may mend it).
bool read_tag(std::string_view b, std::size_t at, Tag& tag, std::string& message, bool& cut) {
  const std::size_t n = b.size();
  cut = false;
  std::size_t j = at + 1;
  while (j < n && b[j] != ':' && b[j] != '>' && b[j] != '<') ++j;
  if (j == n || b[j] == '<') {
    cut = j == n;
    message = "tag without its '>'";
    return false;
  }
  tag.name = b.substr(at + 1, j - at - 1);
  if (tag.name.empty()) {
    message = "tag without a field name";
    return false;
  }
  if (b[j] == '>') {
    tag.end = j + 1;
    return true;
  }
  // LENGTH: digits up to ':' or '>'.
  std::size_t k = j + 1;
  std::size_t length = 0;
  bool too_long = false;
  while (k < n && digit(b[k])) {
    if (length > (SIZE_MAX - 9) / 10) too_long = true;  // longer than any input; stop growing
    else length = length * 10 + static_cast<std::size_t>(b[k] - '0');
    ++k;
  }
  std::size_t digits = k - (j + 1);
  std::size_t close = k;
  while (close < n && b[close] != '>' && b[close] != '<') ++close;
  if (close == n || b[close] == '<') {
    cut = close == n;
    message = "tag <" + std::string(tag.name) + "> without its '>'";
    return false;
  }
  if (digits == 0 || (k < close && b[k] != ':')) {
    message = "length of <" + std::string(tag.name) + "> is not a number";
    return false;
  }
  Field& f = tag.field;
  f.tag_begin = at;
  f.name = tag.name;
  if (k < close) f.type = b.substr(k + 1, close - k - 1);
  f.value_begin = close + 1;
  if (too_long || length > n - f.value_begin) {
    cut = true;
    tag.wanted_end = too_long ? SIZE_MAX : f.value_begin + length;
    message = "length of <" + std::string(tag.name) + "> runs past the end of the file";
    return false;
  }
  f.value_end = f.value_begin + length;
  f.value = b.substr(f.value_begin, length);
  tag.has_length = true;
  tag.end = f.value_end;
  return true;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The pointer refers into r.fields and is valid only while that vector is unchanged. With
// duplicate names the first one wins.
const Field* find_field(const Record& r, std::string_view name) {
  for (const Field& f : r.fields)
    if (same_name(f.name, name)) return &f;
  return nullptr;
}

namespace {

// What parse_part knows of the input before b.
struct Before {
  bool header_seen = false;
  bool text_first = false;  // the input begins with text, not a tag
  std::size_t records = 0;
  std::size_t offset = 0;        // of b[0] in the input
  std::size_t left = SIZE_MAX;   // bytes of the input from b[0] on, when known
};

enum class Part { COMPLETE, MORE, FAILED };

// Parses the whole records (and the header) at the start of b into log.
// consumed: the bytes they span; at the end of the input (at_end) all of b.
// Without at_end, a tag cut by the end of b ends the part before its
// record: MORE when no record was complete.
Part parse_part(std::string_view b, bool at_end, const Before& before, Log& log, std::size_t& consumed,
                Error& error) {
  log = Log{};
  consumed = 0;
  Record current;
  std::size_t pos = 0;
  auto fail = [&](std::size_t offset, std::string message) {
    bool in_header = !before.header_seen && !log.has_header && before.records == 0 && log.records.empty() &&
                     before.text_first;
    error = Error{in_header ? 0 : before.records + log.records.size() + 1, before.offset + offset, std::move(message)};
    log = Log{};
    return Part::FAILED;
  };
  for (;;) {
    std::size_t at = b.find('<', pos);
    if (at == std::string_view::npos) break;
    Tag tag;
    std::string message;
    bool cut = false;
    if (!read_tag(b, at, tag, message, cut)) {
      // More input may complete the tag, unless its value would run past
      // the input's known end.
      if (cut && !at_end && tag.wanted_end <= before.left) return consumed == 0 ? Part::MORE : Part::COMPLETE;
      return fail(at, message);
    }
    pos = tag.end;
    if (tag.has_length) {
      current.fields.push_back(tag.field);
      continue;
    }
    if (same_name(tag.name, "EOR")) {
      current.eor_begin = at;
      current.eor_end = tag.end;
      log.records.push_back(std::move(current));
      current = Record{};
      consumed = tag.end;
    } else if (same_name(tag.name, "EOH")) {
      if (before.header_seen || before.records > 0 || log.has_header || !log.records.empty())
        return fail(at, "<EOH> after the header");
      // Everything before it was the header.
      log.has_header = true;
      log.header_end = tag.end;
      log.header_fields = std::move(current.fields);
      current = Record{};
      consumed = tag.end;
    } else {
      return fail(at, "field <" + std::string(tag.name) + "> without a length");
    }
  }
  if (!at_end) return consumed == 0 ? Part::MORE : Part::COMPLETE;
  if (!current.fields.empty())
    return fail(current.fields.front().tag_begin, "record without <EOR> at the end of the file");
  consumed = b.size();
  return Part::COMPLETE;
}

}  // namespace

bool is_adx(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  while (!head.empty() && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n'))
    head.remove_prefix(1);
  auto starts = [&](std::string_view w) { return head.size() >= w.size() && same_name(head.substr(0, w.size()), w); };
  if (starts("<?xml")) return true;
  if (!starts("<adx")) return false;
  // <ADX> or <ADX with attributes; not a field named ADX...
  return head.size() > 4 && (head[4] == '>' || head[4] == ' ' || head[4] == '\t' || head[4] == '\r' || head[4] == '\n');
}

ParseResult parse(std::string_view b) {
  ParseResult res;
  Before before;
  before.text_first = !b.empty() && b[0] != '<';
  std::size_t consumed = 0;
  res.ok = parse_part(b, true, before, res.log, consumed, res.error) == Part::COMPLETE;
  return res;
}

Reader::Reader(Source source, std::size_t block, std::size_t input_size)
    : source_(std::move(source)), block_(block == 0 ? 1 : block), input_size_(input_size) {}

bool Reader::read_more(std::size_t want) {
  // Keeps the bytes from start_ on, with room for want more.
  if (start_ > 0) {
    std::memmove(buf_.get(), buf_.get() + start_, length_ - start_);
    length_ -= start_;
    start_ = 0;
  }
  if (capacity_ - length_ < want) {
    std::size_t size = length_ + want;
    std::unique_ptr<char[]> grown(new char[size]);
    if (length_ > 0) std::memcpy(grown.get(), buf_.get(), length_);
    buf_ = std::move(grown);
    capacity_ = size;
    if (size > peak_) peak_ = size;
  }
  std::size_t goal = length_ + want;
  while (length_ < goal && !eof_) {
    long long r = source_(buf_.get() + length_, goal - length_);
    if (r < 0) {
      read_errno_ = errno;
      return false;
    }
    if (r == 0) eof_ = true;
    length_ += static_cast<std::size_t>(r);
  }
  if (!first_read_ && length_ > 0) {
    first_read_ = true;
    text_first_ = buf_[0] != '<';
  }
  return true;
}

Reader::Status Reader::next(Piece& piece) {
  // One block ahead of what is left; when that holds no whole record, as
  // much again as is held, so that a long record is read in few rounds.
  std::size_t want = length_ - start_ < block_ ? block_ : 0;
  for (;;) {
    if (want > 0 && !eof_ && !read_more(want)) return Status::READ_FAILED;
    std::string_view b(buf_.get() + start_, length_ - start_);
    if (eof_ && b.empty()) return Status::END;
    Before before{header_seen_, text_first_, records_, offset_,
                  input_size_ == SIZE_MAX || input_size_ < offset_ ? SIZE_MAX : input_size_ - offset_};
    std::size_t consumed = 0;
    Part p = parse_part(b, eof_, before, piece.log, consumed, error_);
    if (p == Part::FAILED) return Status::MALFORMED;
    if (p == Part::MORE) {
      want = b.size() > block_ ? b.size() : block_;
      continue;
    }
    piece.bytes = b.substr(0, consumed);
    piece.offset = offset_;
    piece.first_record = records_;
    header_seen_ = header_seen_ || piece.log.has_header;
    records_ += piece.log.records.size();
    offset_ += consumed;
    start_ += consumed;
    return Status::PIECE;
  }
}

}  // namespace tev::adif
