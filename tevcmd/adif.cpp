// ADIF tagged-form reader: one pass over the bytes, tag by tag.
#include "tevcmd/adif.h"

namespace tev::adif {

namespace {

// Turns the bytes of a log into fields, records and an optional header in a single forward pass.
// parse looks for the next '<' and lets read_tag measure the tag. A tag with a length joins the
// current record, <EOR> closes that record, and <EOH> turns the fields gathered so far into the
// header. The first error ends the pass and discards what was read. Names, types and values are
// views into the input, so nothing is copied and the input must stay alive.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// end is where the search for the next tag resumes: after the value when there is a length,
// otherwise after the '>'.
struct Tag {
  std::string_view name;
  bool has_length = false;
  Field field;  // when has_length
  std::size_t end = 0;
};

// Reads the tag at bytes[at] == '<'. Returns false with the message set.
bool read_tag(std::string_view b, std::size_t at, Tag& tag, std::string& message) {
  const std::size_t n = b.size();
  std::size_t j = at + 1;
  while (j < n && b[j] != ':' && b[j] != '>' && b[j] != '<') ++j;
  // A second '<' before the '>' means the first tag was never closed.
  if (j == n || b[j] == '<') {
    message = "tag without its '>'";
    return false;
  }
  tag.name = b.substr(at + 1, j - at - 1);
  if (tag.name.empty()) {
    message = "tag without a field name";
    return false;
  }
  // No colon, so this is a bare tag. parse decides whether the name is allowed without a length.
  if (b[j] == '>') {
    tag.end = j + 1;
    return true;
  }
  // LENGTH: digits up to ':' or '>'.
  std::size_t k = j + 1;
  std::size_t length = 0;
  bool too_long = false;
  while (k < n && digit(b[k])) {
    // Stopping here keeps a long run of digits from overflowing. With 50 bytes of input, '99999'
    // stops growing at 99, already past any possible value.
    if (length > n) too_long = true;  // longer than the input anyway; stop growing
    else length = length * 10 + static_cast<std::size_t>(b[k] - '0');
    ++k;
  }
  std::size_t digits = k - (j + 1);
  std::size_t close = k;
  while (close < n && b[close] != '>' && b[close] != '<') ++close;
  if (close == n || b[close] == '<') {
    message = "tag <" + std::string(tag.name) + "> without its '>'";
    return false;
  }
  // Digits must be present and must run up to the '>' or a second ':'. <CALL:> and <CALL:4x> fail,
  // while <CALL:4:S> passes with type S.
  if (digits == 0 || (k < close && b[k] != ':')) {
    message = "length of <" + std::string(tag.name) + "> is not a number";
    return false;
  }
  Field& f = tag.field;
  f.tag_begin = at;
  f.name = tag.name;
  if (k < close) f.type = b.substr(k + 1, close - k - 1);
  f.value_begin = close + 1;
  // close is inside the input, so value_begin is at most n and the subtraction cannot wrap. Adding
  // length to value_begin instead could overflow.
  if (too_long || length > n - f.value_begin) {
    message = "length of <" + std::string(tag.name) + "> runs past the end of the file";
    return false;
  }
  f.value_end = f.value_begin + length;
  f.value = b.substr(f.value_begin, length);
  tag.has_length = true;
  // Resuming after the value means a '<' inside it is never taken for a tag. For <CALL:4>W1AW at 0
  // the value starts at 8 and the end is 12.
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

ParseResult parse(std::string_view b) {
  ParseResult res;
  Log& log = res.log;
  Record current;
  std::size_t pos = 0;
  auto fail = [&](std::size_t offset, std::string message) {
    // Text before the first tag makes a header.
    bool in_header = !log.has_header && log.records.empty() && !b.empty() && b[0] != '<';
    // The record number has to be taken before the log is cleared below, since log refers to
    // res.log. A file that opens with '<' counts its first record as 1 even if an <EOH> would
    // follow.
    res.error = Error{in_header ? 0 : log.records.size() + 1, offset, std::move(message)};
    res.ok = false;
    res.log = Log{};
    return res;
  };
  for (;;) {
    std::size_t at = b.find('<', pos);
    if (at == std::string_view::npos) break;
    Tag tag;
    std::string message;
    if (!read_tag(b, at, tag, message)) return fail(at, message);
    pos = tag.end;
    if (tag.has_length) {
      current.fields.push_back(tag.field);
      continue;
    }
    if (same_name(tag.name, "EOR")) {
      current.eor_begin = at;
      current.eor_end = tag.end;
      log.records.push_back(std::move(current));
      // A moved-from record has no guaranteed contents, so it is replaced before more fields are
      // added.
      current = Record{};
    } else if (same_name(tag.name, "EOH")) {
      // Refuses a second <EOH> as well as one that comes after a finished record.
      if (log.has_header || !log.records.empty())
        return fail(at, "<EOH> after the header");
      // Everything before it was the header.
      log.has_header = true;
      log.header_end = tag.end;
      log.header_fields = std::move(current.fields);
      current = Record{};
    } else {
      return fail(at, "field <" + std::string(tag.name) + "> without a length");
    }
  }
  // Only fields left without an <EOR> are an error. Free text at the end is accepted, and empty
  // input gives a valid log with no records.
  if (!current.fields.empty())
    return fail(current.fields.front().tag_begin, "record without <EOR> at the end of the file");
  res.ok = true;
  return res;
}

}  // namespace tev::adif
