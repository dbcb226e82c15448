/*
 * Reads one file in two passes: the first samples its opening lines to settle the field count, the
 * second feeds the lines to a Reader. The Reader holds a record line back until a later line or
 * the end of the file releases it, since a broken text may continue there; it then settles on the
 * joined form or the bare line, checks and repairs it, and hands it on. Records reach the caller
 * before the file as a whole is judged, so a false result can follow records already taken.
 */
#include "tools/importer/record_lines.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "tools/importer/line_reader.h"
#include "tools/importer/summary.h"
#include "tools/importer/text_split.h"

namespace tev::importer {

// The published counts run from small to large with the newest last, which detect_layout takes
// when it finds no usable line.
const RecordType kHdType{"HD", 50, {50, 51, 55, 59}, false};
const RecordType kEnType{"EN", 27, {27, 30}, true};
const RecordType kAmType{"AM", 18, {18}, false};
const RecordType kHsType{"HS", 6, {6}, false};

namespace {

constexpr long kLayoutSample = 2000;
// A record is joined from at most this many lines and bytes: lines without
// a '|' add no field, and a run of them must not pile up without end.
constexpr std::size_t kMaxPieces = 8;
constexpr std::size_t kMaxJoined = LineReader::kMaxLine;

std::size_t count_fields(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) + 1;
}

bool of_type(std::string_view line, const RecordType& type) {
  std::size_t bar = line.find('|');
  if (bar == std::string_view::npos) return false;
  return trim(line.substr(0, bar)) == type.name;
}

// Two capitals and a '|': the beginning of a record of some other type.
bool looks_like_record(std::string_view line) {
  return line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' && line[1] >= 'A' &&
         line[1] <= 'Z' && line[2] == '|';
}

std::string shown(std::string_view line) {
  constexpr std::size_t kShown = 40;
  std::string s(line.substr(0, kShown));
  // The cast keeps bytes from 128 up, which a signed char holds as negative numbers, from being
  // blanked along with the control characters.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return "'" + s + (line.size() > kShown ? "...'" : "'");
}

class Reader {
 public:
  Reader(const RecordType& type, std::size_t layout, const TakeRecord& take, const NoteLine& note,
         RecordFile& file)
      : type_(type), layout_(layout), take_(take), note_(note), file_(file) {}

  void line(std::string_view text, long number) {
    // The pending record is not flushed here, so one broken around an empty line can still be
    // joined.
    if (trim(text).empty()) return;  // empty lines are no records and join nothing
    if (of_type(text, type_)) {
      ++file_.type_lines;
      flush();
      // A copy is needed: the view of the line is valid only until the next line is read.
      pending_.assign(text);
      pending_line_ = number;
      pending_fields_ = count_fields(text);
      has_pending_ = true;
      return;
    }
    std::size_t fields = count_fields(text);
    // Joining merges the last field of one line with the first of the next, hence the - 1: with a
    // layout of 27, lines of 20 and 8 fields make 27. A line without a '|' adds no field. Once the
    // layout is reached nothing more is joined, and a line that would exceed it stands alone.
    if (has_pending_ && pending_fields_ < layout_ && pending_fields_ + fields - 1 <= layout_ &&
        pieces_.size() < kMaxPieces && pending_.size() + text.size() < kMaxJoined) {
      // Keeps the record line as it stood, for flush to fall back on.
      if (pieces_.empty()) base_ = pending_;
      pending_ += ' ';
      pending_.append(text);
      pending_fields_ += fields - 1;
      pieces_.push_back({number, std::string(text)});
      return;
    }
    flush();
    ++file_.units;
    skip(looks_like_record(text) ? std::string(type_.name) + " file line of another record type"
                                 : "broken line that joins no record line",
         number, shown(text));
  }

  void flush() {
    if (!has_pending_) return;
    has_pending_ = false;
    if (pieces_.empty()) {
      record(pending_, pending_line_);
      return;
    }
    // A joined record may stop short of the file's layout and still be good: in an HD file of 59
    // fields one of 55 passes, one of 53 does not.
    if (known(pending_fields_)) {
      for (const Piece& p : pieces_)
        mend("split line joined to the line before it", p.line,
             "to line " + std::to_string(pending_line_));
      record(pending_, pending_line_);
    } else {
      // The joining is undone: the record line is read alone, and is skipped in turn if it has too
      // few fields, while each joined line counts as a skipped unit.
      record(base_, pending_line_);
      for (const Piece& p : pieces_) {
        ++file_.units;
        skip("broken line that joins no record line", p.line, shown(p.text));
      }
    }
    pieces_.clear();
  }

 private:
  struct Piece {
    long line;
    std::string text;
  };

  bool known(std::size_t fields) const {
    return fields == layout_ || std::find(type_.published.begin(), type_.published.end(), fields) !=
                                    type_.published.end();
  }

  void skip(const std::string& reason, long line, const std::string& detail) {
    ++file_.skipped;
    note_({true, reason, line, detail});
  }
  void mend(const std::string& reason, long line, const std::string& detail) {
    note_({false, reason, line, detail});
  }

  void record(const std::string& text, long line) {
    ++file_.units;
    split_fields(text, '|', f_);
    const std::string type = type_.name;
    // A count from read_fields up to the layout passes without a note: a single HD line of 52
    // fields in a file of 59 is handed on with 52.
    if (f_.size() < type_.read_fields) {
      skip(type + " line with too few fields", line,
           std::to_string(f_.size()) + " fields, at least " + std::to_string(type_.read_fields) +
               " needed");
      return;
    }
    if (f_.size() > layout_ && type_.repair_text_split) {
      switch (find_en_text_split(f_, layout_, joins_)) {
        case TextSplit::kNone:
          skip(type + " line with more fields than its layout that no split fits", line,
               std::to_string(f_.size()) + " fields, the file's lines have " +
                   std::to_string(layout_));
          return;
        case TextSplit::kSeveral:
          skip(type + " line with a '|' that more than one split fits", line,
               std::to_string(f_.size()) + " fields, the file's lines have " +
                   std::to_string(layout_));
          return;
        case TextSplit::kOne:
          break;
      }
      if (joins_.empty()) {
        mend(type + " line with more fields than its layout after field 24, read as it is", line,
             std::to_string(f_.size()) + " fields");
      } else {
        // The separators inside a text become blanks.
        mended_.clear();
        // The walk needs joins_ in ascending order; each entry is the index of a field whose
        // following '|' belongs to a text. With joins_ = {7} the sign between f_[7] and f_[8]
        // becomes a blank, and the note says field 8.
        for (std::size_t i = 0, j = 0; i < f_.size(); ++i) {
          if (i > 0) mended_ += j < joins_.size() && joins_[j] == i - 1 ? (++j, ' ') : '|';
          mended_.append(f_[i]);
        }
        mend(type + " line with a '|' inside a text, repaired", line,
             "field " + std::to_string(joins_[0] + 1));
        // From here f_ views mended_, a member, so the fields stay valid through the call of
        // take_.
        split_fields(mended_, '|', f_);
      }
    } else if (f_.size() > layout_) {
      mend(type + " line with more fields than its layout, read as it is", line,
           std::to_string(f_.size()) + " fields, the file's lines have " + std::to_string(layout_));
    }
    ++file_.records;
    take_(f_, line);
  }

  const RecordType& type_;
  const std::size_t layout_;
  const TakeRecord& take_;
  const NoteLine& note_;
  RecordFile& file_;

  bool has_pending_ = false;
  std::string pending_, base_, mended_;
  long pending_line_ = 0;
  std::size_t pending_fields_ = 0;
  std::vector<Piece> pieces_;
  std::vector<std::string_view> f_;
  std::vector<std::size_t> joins_;
};

}  // namespace

std::size_t detect_layout(const std::string& path, const RecordType& type) {
  LineReader in(path);
  std::map<std::size_t, long> counts;
  std::string_view line;
  for (long n = 0; n < kLayoutSample && in.next(line); ++n) {
    if (!of_type(line, type)) continue;
    std::size_t fields = count_fields(line);
    if (fields >= type.read_fields) ++counts[fields];
  }
  std::size_t best = type.published.back();
  long best_n = 0;
  for (const auto& [fields, n] : counts) {
    // The map runs from the smallest count up and the strict comparison keeps the first of equals:
    // 50 and 59 seen ten times each give 50.
    if (n > best_n) {
      best = fields;
      best_n = n;
    }
  }
  return best;
}

bool read_record_file(const std::string& path, const std::string& name, const RecordType& type,
                      const TakeRecord& take, const NoteLine& note, Progress* progress,
                      RecordFile& file, std::string& error) {
  file = RecordFile{};
  LineReader in(path);
  if (!in.ok()) {
    error = "cannot open " + path;
    return false;
  }
  file.layout = detect_layout(path, type);
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (progress) progress->start(name, ec ? 0 : size);
  Reader reader(type, file.layout, take, note, file);
  std::string_view line;
  while (in.next(line)) {
    reader.line(line, in.line_number());
    if (progress && in.line_number() % Progress::kEvery == 0)
      progress->update(in.line_number(), in.offset());
  }
  // The last record has no following line to release it and would be lost without this.
  reader.flush();
  file.lines = in.line_number();
  if (progress) progress->finish(in.line_number());
  if (in.failed()) {
    error = path + ": " + in.failure();
    return false;
  }
  // Exactly half still passes: 5 of 10 units skipped is accepted, 6 of 10 is refused. A file
  // without units is accepted with no records.
  if (file.units > 0 && file.skipped * 2 > file.units) {
    error = path + ": " + std::to_string(file.skipped) + " of " + std::to_string(file.units) +
            " lines are not " + type.name + " records of " + std::to_string(type.read_fields) +
            " fields or more: not a " + type.name + " file of the layouts read here";
    return false;
  }
  return true;
}

}  // namespace tev::importer
