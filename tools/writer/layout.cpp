// Records, index tables and the dictionary area of a data base.
#include "tools/writer/layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "tools/writer/text_form.h"

namespace tev::writer {
namespace {

// Sorted distinct texts of a table and, by id, each text's sorted index.
std::vector<std::string> sorted_texts(const TextTable& t, std::vector<std::uint32_t>& rank) {
  // Sorts ids instead of texts so that rank can lead from an id to its sorted place: texts SMITH,
  // ADAMS give the ranks 1, 0.
  std::vector<std::uint32_t> ids(t.texts.size());
  std::iota(ids.begin(), ids.end(), 0u);
  std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return t.texts[a] < t.texts[b]; });
  std::vector<std::string> out;
  out.reserve(ids.size());
  rank.assign(ids.size(), 0);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    rank[ids[k]] = static_cast<std::uint32_t>(k);
    out.push_back(t.texts[ids[k]]);
  }
  return out;
}

// Ranks of strings among the distinct values of a list.
std::vector<std::uint32_t> ranks_of(const std::vector<std::string>& values) {
  // Equal strings must share a rank, which sorting positions alone would not give: B, A, B yields
  // 1, 0, 1.
  std::vector<std::string> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::uint32_t> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[i] = static_cast<std::uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), values[i]) -
                                        distinct.begin());
  }
  return out;
}

// Pads with zeros up to the next multiple of to; a size that is already a multiple stays as it is.
// With 512, a size of 513 becomes 1024.
void align(Bytes& file, std::size_t to) {
  file.resize((file.size() + to - 1) / to * to, 0);
}

// start is a byte position in the file, but extent counts 6-bit characters, not the packed bytes.
void append_part(Bytes& file, const DictPart& part, std::uint32_t& start, std::uint32_t& extent) {
  start = static_cast<std::uint32_t>(file.size());
  extent = static_cast<std::uint32_t>(part.chars.size());
  Bytes packed = pack_6bit(part.chars);
  file.insert(file.end(), packed.begin(), packed.end());
}

// Fills the first 36 bytes at most. h must be longer than that and zeroed beforehand, because the
// description is copied without a terminator.
void write_header_text(const DataSet& set, Bytes& h) {
  std::string label = set.label.substr(0, 9);
  label.resize(9, ' ');
  std::memcpy(h.data(), label.data(), 9);
  h[9] = ' ';
  h[10] = ' ';
  h[11] = '\n';
  std::string d = set.description.substr(0, 24);
  std::memcpy(h.data() + 12, d.data(), d.size());
  // A zero byte ends the description line.
}

}  // namespace

// Works in a fixed order: dictionaries give the codes, the largest codes give the field widths,
// the widths give the record length, and only then can records be laid out. in.records must
// already be in ascending sort_key order, as the call index is built in one sweep. On an error
// message, out is only partly filled.
std::string build_base(const PreparedBase& in, bool canada, bool part2, BuiltBase& out) {
  const char* kind = canada ? "Canada data base" : "main data base";
  out.count = static_cast<std::uint32_t>(in.records.size());
  if (in.dict[4].texts.size() > max_states) {
    return std::string(kind) + ": state: " + std::to_string(in.dict[4].texts.size()) +
           " different states or provinces, more than " + std::to_string(max_states);
  }
  std::vector<std::uint32_t> code_of[5];  // by text id
  std::vector<std::uint32_t> rank_of[5];  // by text id: sorted index
  std::vector<std::string> sorted[5];
  for (int i = 0; i < 5; ++i) {
    sorted[i] = sorted_texts(in.dict[i], rank_of[i]);
    out.dict[i] = i == 4 ? build_state_dictionary(sorted[i], part2) : build_text_dictionary(sorted[i], part2);
    code_of[i].resize(rank_of[i].size());
    // The builder numbers its codes by sorted position while records hold text ids, so the rank
    // links the two.
    for (std::size_t id = 0; id < rank_of[i].size(); ++id) code_of[i][id] = out.dict[i].code[rank_of[i][id]];
  }

  // Record layout: the code fields follow the six fixed bytes.
  std::uint32_t bit = 48;
  for (int i = 0; i < 5; ++i) {
    // A dictionary whose largest code is 0 would get a width of 0, hence the minimum of one bit.
    // With a largest code of 1000 the first field takes 10 bits at byte 6, shift 0, and the next
    // starts at bit 58: byte 7, shift 2.
    int width = std::max(1, static_cast<int>(std::bit_width(out.dict[i].max_code)));
    out.field[i].byte = static_cast<std::uint8_t>(bit / 8);
    out.field[i].shift = static_cast<std::uint8_t>(bit % 8);
    out.field[i].width = static_cast<std::uint8_t>(width);
    bit += static_cast<std::uint32_t>(width);
  }
  std::uint32_t length = (bit + 7) / 8;
  if (length > max_record_length) {
    return std::string(kind) + ": the dictionaries are too large: records would be " + std::to_string(length) +
           " bytes long, more than " + std::to_string(max_record_length);
  }
  out.record_length = static_cast<std::uint8_t>(length);

  // Records, in call sign order.
  out.records.assign(static_cast<std::size_t>(out.count) * length, 0);
  for (std::size_t n = 0; n < in.records.size(); ++n) {
    const PreparedRecord& r = in.records[n];
    std::uint8_t* b = out.records.data() + n * length;
    std::uint32_t w = letter_code(r.form[1]) | (letter_code(r.form[0]) << 5) | (letter_code(r.form[5]) << 10);
    b[0] = static_cast<std::uint8_t>(w);
    b[1] = static_cast<std::uint8_t>(w >> 8);
    b[2] = static_cast<std::uint8_t>(r.postal);
    b[3] = static_cast<std::uint8_t>(r.postal >> 8);
    // A Canada postal value takes 27 bits, ending in the low three bits of byte 5. A main one
    // takes 17, which leaves seven bits of byte 4 for the birth year and the low bits of byte 5
    // for the class.
    if (canada) {
      b[4] = static_cast<std::uint8_t>(r.postal >> 16);
      b[5] = static_cast<std::uint8_t>((r.postal >> 24) & 7);
    } else {
      b[4] = static_cast<std::uint8_t>(((r.postal >> 16) & 1) | (r.birth_year << 1));
      b[5] = static_cast<std::uint8_t>(r.class_index & 7);
    }
    // Both branches assign byte 5 outright, so the initial has to be merged in after them, into
    // the upper five bits.
    b[5] = static_cast<std::uint8_t>(b[5] | (r.initial_code << 3));
  }
  for (int i = 0; i < 5; ++i) {
    std::uint64_t at = std::uint64_t{out.field[i].byte} * 8 + out.field[i].shift;
    for (std::size_t n = 0; n < in.records.size(); ++n) {
      // The records are one long bit string here: n * length * 8 is the first bit of record n, and
      // fields may cross byte borders.
      put_bits(out.records, n * length * 8 + at, out.field[i].width, code_of[i][in.records[n].text_id[i]]);
    }
  }

  // Call index: E[b] = the first record whose bucket is b or above.
  std::vector<std::uint32_t> e(bucket_count + 1, 0);
  std::size_t n = 0;
  // n never moves back, which is why the records must be sorted. Buckets 0, 0, 2 give E = 0, 2, 2,
  // 3: bucket b covers E[b] up to but not including E[b + 1], equal neighbours mean an empty
  // bucket, and the extra last entry closes the final one.
  for (int b = 0; b <= bucket_count; ++b) {
    while (n < in.records.size() && in.records[n].sort_key / 32768 < static_cast<std::uint32_t>(b)) ++n;
    e[b] = static_cast<std::uint32_t>(n);
  }
  out.call_index = pack_20bit(e);

  // Name order: surname without suffix, given name, initial, suffix.
  std::vector<std::string> bases(in.dict[0].texts.size()), suffixes(in.dict[0].texts.size());
  // Split once per distinct surname, not per record; both lists stay indexed by text id.
  for (std::size_t id = 0; id < bases.size(); ++id) {
    SplitName s = split_suffix(in.dict[0].texts[id]);
    bases[id] = std::move(s.base);
    suffixes[id] = std::move(s.suffix);
  }
  std::vector<std::uint32_t> base_rank = ranks_of(bases);
  std::vector<std::uint32_t> suffix_rank = ranks_of(suffixes);
  struct NameKey {
    std::uint32_t base, given, initial, suffix, record;
    bool operator<(const NameKey& o) const {
      if (base != o.base) return base < o.base;
      if (given != o.given) return given < o.given;
      if (initial != o.initial) return initial < o.initial;
      if (suffix != o.suffix) return suffix < o.suffix;
      // The record number breaks the last ties, so namesakes stay in call sign order and the
      // result does not depend on how std::sort treats equal keys.
      return record < o.record;
    }
  };
  std::vector<NameKey> keys(in.records.size());
  for (std::size_t k = 0; k < in.records.size(); ++k) {
    const PreparedRecord& r = in.records[k];
    // Surnames that differ only in their suffix share a base rank, so given name and initial
    // decide before the suffix does. Given names need no such step, and their sorted index serves
    // directly.
    keys[k] = {base_rank[r.text_id[0]], rank_of[1][r.text_id[1]], r.initial_code, suffix_rank[r.text_id[0]],
               static_cast<std::uint32_t>(k)};
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].record;
  out.name_index = pack_20bit(order);
  // The last entry is read as three whole bytes.
  if (!order.empty()) out.name_index.resize(std::max(out.name_index.size(), (order.size() - 1) * 5 / 2 + 3), 0);
  return "";
}

// File order is state part 1, then with part2 all second parts, then part 1 of dictionaries 0 to
// 3. where receives positions from the start of file, so anything that goes before the
// dictionaries must already be in it.
void place_dictionaries(Bytes& file, const BuiltBase& base, bool part2, DictPlacement& where) {
  align(file, 512);
  append_part(file, base.dict[4].part[0], where.start[0][4], where.extent[0][4]);
  if (part2) {
    align(file, 512);
    append_part(file, base.dict[4].part[1], where.start[1][4], where.extent[1][4]);
    for (int i = 0; i < 4; ++i) append_part(file, base.dict[i].part[1], where.start[1][i], where.extent[1][i]);
  }
  for (int i = 0; i < 4; ++i) {
    // Dictionary 0 follows the preceding part directly; only 1 to 3 are moved to a 512-byte
    // border.
    if (i > 0) align(file, 512);
    append_part(file, base.dict[i].part[0], where.start[0][i], where.extent[0][i]);
  }
  // Adding 1536 before rounding up leaves at least that many zero bytes after dictionary 3. If it
  // takes 2000 bytes, 3536 rounds up to 4608.
  std::size_t from3 = file.size() - where.start[0][3] + 1536;
  file.resize(where.start[0][3] + (from3 + 1535) / 1536 * 1536, 0);
}

// Bytes not set here stay zero, and callers append their own fields or data from byte 144 on.
Bytes common_header(const DataSet& set, std::uint32_t count) {
  Bytes h(144, 0);
  write_header_text(set, h);
  put_u32(h, 128, count);
  h[132] = static_cast<std::uint8_t>(set.version);
  h[134] = set.part2 ? 1 : 0;
  return h;
}

Bytes record_file(const DataSet& set, const BuiltBase& base) {
  Bytes f = common_header(set, base.count);
  f.resize(168, 0);
  f[144] = base.record_length;
  // Each field has a four-byte descriptor whose last byte stays zero; five of them from byte 148
  // end at 168, where the records begin.
  for (int i = 0; i < 5; ++i) {
    f[148 + 4 * i] = base.field[i].byte;
    f[149 + 4 * i] = base.field[i].shift;
    f[150 + 4 * i] = base.field[i].width;
  }
  f.insert(f.end(), base.records.begin(), base.records.end());
  return f;
}

Bytes dictionary_file(const DataSet& set, const BuiltBase& base) {
  Bytes f = common_header(set, base.count);
  f.resize(184, 0);
  std::size_t directory = 0;
  // The directory, two parts of five start and extent pairs, must be reserved before the
  // dictionaries are placed, or every start would be off by 80 bytes.
  if (set.part2) {
    directory = f.size();
    f.resize(directory + 80, 0);
  }
  DictPlacement where;
  place_dictionaries(f, base, set.part2, where);
  for (int i = 0; i < 5; ++i) {
    put_u32(f, 144 + 8 * i, where.start[0][i]);
    put_u32(f, 148 + 8 * i, where.extent[0][i]);
  }
  if (set.part2) {
    // The first header entry points at the directory of both parts.
    put_u32(f, 144, static_cast<std::uint32_t>(directory));
    // Part 1 fills the first 40 bytes of the directory and part 2 the next 40. In the header, only
    // the start of entry 0 was replaced; the other entries still describe part 1.
    for (int w = 0; w < 2; ++w) {
      for (int i = 0; i < 5; ++i) {
        put_u32(f, directory + 40 * w + 8 * i, where.start[w][i]);
        put_u32(f, directory + 40 * w + 8 * i + 4, where.extent[w][i]);
      }
    }
  }
  return f;
}

Bytes call_index_file(const DataSet& set, const BuiltBase& base) {
  Bytes f = common_header(set, base.count);
  f.insert(f.end(), base.call_index.begin(), base.call_index.end());
  return f;
}

Bytes name_index_file(const DataSet& set, const BuiltBase& base) {
  Bytes f = common_header(set, base.count);
  f.insert(f.end(), base.name_index.begin(), base.name_index.end());
  return f;
}

// Puts records, both indexes and the dictionaries into one file, noting each section's position as
// it is appended. The base must have been built without second parts, since none are placed here.
Bytes canada_file(const DataSet& set, const BuiltBase& base) {
  Bytes f(220, 0);
  write_header_text(set, f);
  put_u32(f, 128, base.count);
  f[132] = static_cast<std::uint8_t>(set.version);
  f[144] = base.record_length;
  for (int i = 0; i < 5; ++i) {
    f[160 + 4 * i] = base.field[i].byte;
    f[161 + 4 * i] = base.field[i].shift;
    f[162 + 4 * i] = base.field[i].width;
  }
  f.insert(f.end(), base.records.begin(), base.records.end());
  // The size before appending is the position of the section that follows, so each of these lines
  // must stay ahead of its insert.
  put_u32(f, 152, static_cast<std::uint32_t>(f.size()));
  f.insert(f.end(), base.call_index.begin(), base.call_index.end());
  put_u32(f, 156, static_cast<std::uint32_t>(f.size()));
  f.insert(f.end(), base.name_index.begin(), base.name_index.end());
  std::uint32_t dict_base = static_cast<std::uint32_t>(f.size());
  put_u32(f, 148, dict_base);
  DictPlacement where;
  place_dictionaries(f, base, false, where);
  for (int i = 0; i < 5; ++i) {
    // Starts are stored relative to dict_base, unlike those in dictionary_file. The first need not
    // be 0, because placement aligns to the file: a dict_base of 1000 puts the states at 1024 and
    // stores 24.
    put_u32(f, 180 + 8 * i, where.start[0][i] - dict_base);
    put_u32(f, 184 + 8 * i, where.extent[0][i]);
  }
  return f;
}

}  // namespace tev::writer
