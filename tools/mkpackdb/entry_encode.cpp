// Writing side of the packed data entries (see entry_encode.h).
#include "tools/mkpackdb/entry_encode.h"

#include <cstdlib>

#include "install/lz_pack.h"
#include "install/lz_tree.h"
#include "tools/mkpackdb/entry_decode.h"

namespace tev::mkpackdb {

using namespace tev::install;

namespace {

// Turns whole files into entries for the packed data, in stored, packed or split form, each filled
// with zeros to a block boundary. For the split form plan_split must come first: it works out the
// sections and proves, with install_split from the reading side, that they give the file back.
// encode_split_entry then relies on that plan without checking it again. Both take their symbols
// from section_symbols, so what was proved is what gets packed.
void pad_to_block(Bytes& b) { b.resize(static_cast<std::size_t>(round_to_block(b.size())), 0); }

Bytes pack_stream(const Bytes& symbols, LzParams p) {
  Bytes out;
  // There is no error path for callers: a refusal by lz_pack ends the process.
  if (!lz_pack(symbols.data(), symbols.size(), p.literal_count, p.threshold, out)) std::abort();
  return out;
}

constexpr std::size_t kHeaderSize = 144;
constexpr std::size_t kDictionaryTable = 144;
constexpr std::size_t kSecondPartFlag = 134;
constexpr std::size_t kDirectorySize = 80;

}  // namespace

Bytes encode_stored_entry(const Bytes& file) {
  Bytes e = file;
  pad_to_block(e);
  return e;
}

// The entry is the file's size in four bytes, the stream, one spare byte and the padding. A stream
// of 600 bytes thus makes 4 + 600 + 1 = 605 bytes, padded to 1024.
Bytes encode_packed_entry(const Bytes& file) {
  Bytes e(4);
  put_u32le(e.data(), static_cast<std::uint32_t>(file.size()));
  const Bytes stream = pack_stream(file, kLzByteStream);
  e.insert(e.end(), stream.begin(), stream.end());
  e.push_back(0);  // the byte the bit reader may take beyond the stream
  pad_to_block(e);
  return e;
}

Bytes section_symbols(const Bytes& file, std::uint32_t start, std::uint32_t symbols) {
  Bytes out;
  out.reserve(symbols);
  std::uint8_t three[3];
  std::uint8_t four[4];
  // The position has 64 bits, so reading on past the end of a file near 4 GiB does not wrap around
  // to its beginning.
  for (std::uint64_t at = start; out.size() < symbols; at += 3) {
    for (int i = 0; i < 3; ++i) three[i] = at + i < file.size() ? file[at + i] : 0;
    split_six_bit(three, four);
    for (std::uint8_t s : four) {
      if (out.size() < symbols) out.push_back(s);
    }
  }
  return out;
}

bool plan_split(const Bytes& file, SplitPlan* plan, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  // Makes the flag and the four table entries at 144 to 175 readable before anything is taken from
  // them.
  if (file.size() < kDictionaryTable + 40) return fail("too short for its header");
  if (file.size() > 0xFFFFFFFFu) return fail("too large");
  std::size_t table = kDictionaryTable;
  if (file[kSecondPartFlag] != 0) {
    table = get_u32le(&file[kDictionaryTable]);
    if (table < kHeaderSize || table + kDirectorySize > file.size()) {
      return fail("its dictionary directory lies outside the file");
    }
  }
  const auto end = static_cast<std::uint32_t>(file.size());
  std::uint32_t start[kSplitSections];
  for (int k = 0; k < kSplitSections; ++k) start[k] = get_u32le(&file[table + 8 * k]);
  if (start[0] < kHeaderSize) return fail("dictionary 0 starts inside the header");
  for (int k = 0; k < kSplitSections; ++k) {
    const std::uint32_t next = k + 1 < kSplitSections ? start[k + 1] : end;
    // With every start at or before the next and the last at or before the end, all of them lie
    // inside the file. The subtractions below rely on this.
    if (next < start[k]) {
      return fail("the dictionaries 0 to 3 do not lie in that order at the end of the file");
    }
    // install_split aligns after each section, so the next can begin nowhere else.
    if (k > 0 && start[k] % kPackBlock != 0) {
      return fail("dictionary " + std::to_string(k) + " does not start on a 512-byte boundary");
    }
  }
  // No later section would overwrite the spare zeros of a last incomplete group, so they would
  // stay as extra bytes at the end of the file.
  if ((end - start[3]) % 3 != 0) {
    return fail("the length from dictionary 3 to the end (" + std::to_string(end - start[3]) +
                " bytes) is not a multiple of 3");
  }
  if (end % kPackBlock > kPackBlock / 2) {
    return fail("the file ends " + std::to_string(end % kPackBlock) +
                " bytes into a 512-byte block (INSTALL would pad it to the block's end)");
  }
  SplitPlan p;
  for (int k = 0; k < kSplitSections; ++k) {
    const std::uint32_t next = k + 1 < kSplitSections ? start[k + 1] : end;
    // Whole groups of three bytes up to the next section; the one or two
    // bytes over are stepped back over and written again by the next one.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(next - start[k]) + 2) / 3 * 3;
    // The byte count fits 32 bits, but there are a third more symbols. For example, a section of
    // 512 bytes is taken as 513 bytes or 684 symbols, and its extra byte is the first one of the
    // next section.
    if (bytes / 3 * 4 > 0xFFFFFFFFu) return fail("too large");
    p.start[k] = start[k];
    p.symbols[k] = static_cast<std::uint32_t>(bytes / 3 * 4);
  }
  // Check the plan the way INSTALL will rebuild the file.
  Bytes sections[kSplitSections];
  for (int k = 0; k < kSplitSections; ++k) {
    sections[k] = section_symbols(file, p.start[k], p.symbols[k]);
  }
  const Bytes first(file.begin(), file.begin() + start[0]);
  // The checks above give precise reasons; this comparison is what finally decides whether the
  // plan holds.
  if (install_split(first, sections) != file) {
    return fail("INSTALL would not rebuild it byte for byte from the split form");
  }
  if (plan) *plan = p;
  return true;
}

// The header's space is reserved first and filled last, because the section offsets are known only
// once the streams before them are packed. They count from the start of the entry, header
// included.
Bytes encode_split_entry(const Bytes& file, const SplitPlan& plan) {
  Bytes e(kSplitHeaderSize);
  SplitHeader h;
  h.first_count = plan.start[0];
  const Bytes first(file.begin(), file.begin() + plan.start[0]);
  const Bytes s0 = pack_stream(first, kLzByteStream);
  e.insert(e.end(), s0.begin(), s0.end());
  for (int k = 0; k < kSplitSections; ++k) {
    e.push_back(0);  // one unused byte after the stream before
    h.section_count[k] = plan.symbols[k];
    h.section_offset[k] = static_cast<std::uint32_t>(e.size());
    const Bytes s = pack_stream(section_symbols(file, plan.start[k], plan.symbols[k]),
                                kLzSixBitStream);
    e.insert(e.end(), s.begin(), s.end());
  }
  e.push_back(0);
  encode_split_header(h, e.data());
  pad_to_block(e);
  return e;
}

}  // namespace tev::mkpackdb
