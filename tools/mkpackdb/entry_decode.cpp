// Reading side of the packed data entries (see entry_decode.h).
#include "tools/mkpackdb/entry_decode.h"

#include <algorithm>

#include "install/lz_unpack.h"

namespace tev::mkpackdb {

using namespace tev::install;

namespace {

// The installed file as INSTALL writes it: bytes go to the file position,
// which may be moved back over bytes written before.
struct OutputFile {
  Bytes bytes;
  std::size_t pos = 0;
  // pos never lies beyond the end of bytes, so the append always lands at pos. After a step back,
  // bytes are replaced until pos reaches the end again, and only then does the file grow.
  void put(std::uint8_t b) {
    if (pos < bytes.size()) {
      bytes[pos] = b;
    } else {
      bytes.push_back(b);
    }
    ++pos;
  }
  // Moves to a block boundary by zeros or by a step back. Stepping back removes nothing: the bytes
  // beyond pos stay until something overwrites them, which is how a file can end inside a block.
  void align() {
    const SectionAlign a = align_section(pos);
    for (std::uint32_t i = 0; i < a.pad_zeros; ++i) put(0);
    pos -= a.step_back;
  }
};

// Bytes come out only when a group of four symbols is full, so a last partial group is filled up
// with zero symbols: five symbols give six bytes.
void put_section(OutputFile& out, const std::uint8_t* symbols, std::size_t n) {
  SixBitGroup g;
  std::uint8_t three[3];
  for (std::size_t i = 0; i < n; ++i) {
    if (put_six_bit(g, symbols[i], three)) {
      for (std::uint8_t b : three) out.put(b);
    }
  }
  while (g.position != 0) {
    if (put_six_bit(g, 0, three)) {
      for (std::uint8_t b : three) out.put(b);
    }
  }
}

// pos moves on even past the end, without touching data, so that later reads also see the end as
// passed.
std::uint8_t next_byte(PackedCursor& c) {
  if (c.pos >= c.size) {
    c.overrun = true;
    ++c.pos;
    return 0;
  }
  return c.data[c.pos++];
}

// The most symbols one byte of a stream can give: a code takes at least one
// bit, and a match, of at most 60 symbols, its code and 12 position bits,
// so 60 * 8 / 13 (a little under 37).
constexpr std::uint64_t kMaxSymbolsPerByte = 37;

// A count of a damaged distribution is refused before anything is decoded
// (or allocated): more than the manifest's size for the entry, or more
// than the bytes of packed data left from `from` can hold. "" when it fits.
// Four symbols install as bytes_per_four bytes (4 for a byte stream, 3 for
// a six-bit section).
std::string count_beyond(std::uint64_t count, std::uint64_t bytes_per_four, std::int32_t size,
                         const PackedCursor& c, std::size_t from) {
  const std::uint64_t installed = count * bytes_per_four / 4;  // at least this many bytes
  if (installed > static_cast<std::uint64_t>(size < 0 ? 0 : size)) {
    return "count " + std::to_string(count) + " beyond the manifest's size " + std::to_string(size);
  }
  const std::uint64_t left = from < c.size ? c.size - from : 0;
  if (count > left * kMaxSymbolsPerByte) {
    return "count " + std::to_string(count) + " more than the " + std::to_string(left) + " bytes left can hold";
  }
  return "";
}

// Decodes one stream of `count` symbols from the cursor, taking bytes only
// as the bit reader needs them.
Bytes decode_stream(PackedCursor& c, std::uint32_t count, LzParams p) {
  // The whole output is allocated at once, so callers compare count with kMaxCount first.
  Bytes out(count);
  // A vector of one element keeps the decoder state on the heap instead of the stack.
  std::vector<LzDecoder> state(1);
  LzDecoder& d = state[0];
  lz_unpack_start(d, count, p.literal_count, p.threshold);
  static const std::uint8_t kZeros[64] = {};
  std::size_t made = 0;
  for (;;) {
    const bool past_end = c.pos >= c.size;
    const std::uint8_t* in = past_end ? kZeros : c.data + c.pos;
    const std::size_t in_size = past_end ? sizeof kZeros : c.size - c.pos;
    const LzStep s = lz_unpack_some(d, in, in_size, out.data() + made, count - made);
    // Standing at the end is no error in itself, since the decoder may finish without more input.
    // Only zeros it really consumed count as an overrun.
    if (past_end && s.input_used != 0) c.overrun = true;
    c.pos += s.input_used;
    made += s.output_made;
    if (s.status != LzStatus::need_input) break;
  }
  return out;
}

std::uint32_t read_u32(PackedCursor& c) {
  std::uint8_t b[4];
  for (auto& x : b) x = next_byte(c);
  return get_u32le(b);
}

}  // namespace

// Every section is followed by align, so the next one starts on a block boundary and may write
// over the last bytes of the one before. After the last section nothing does, and the bytes
// stepped over remain as the end of the file.
Bytes install_split(const Bytes& first_part, const Bytes sections[kSplitSections]) {
  OutputFile out;
  for (std::uint8_t b : first_part) out.put(b);
  for (int k = 0; k < kSplitSections; ++k) {
    put_section(out, sections[k].data(), sections[k].size());
    out.align();
  }
  return out.bytes;
}

bool unpack_entry(const ManifestItem& entry, PackedCursor& c, Bytes* file, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = entry.name + ": " + why;
    return false;
  };
  if (c.pos % kPackBlock != 0) return fail("entry does not start on a block boundary");
  const std::size_t start = c.pos;
  Bytes out;
  switch (entry_form(entry.name)) {
    case EntryForm::stored: {
      if (entry.size < 0) return fail("negative size");
      const auto n = static_cast<std::size_t>(entry.size);
      if (c.size - start < n) return fail("the packed data end inside the entry");
      out.assign(c.data + start, c.data + start + n);
      c.pos = start + round_to_block(n);
      break;
    }
    case EntryForm::packed: {
      const std::uint32_t n = read_u32(c);
      const std::string beyond = count_beyond(n, 4, entry.size, c, c.pos);
      if (!beyond.empty()) return fail(beyond);
      out = decode_stream(c, n, kLzByteStream);
      break;
    }
    case EntryForm::split: {
      std::uint8_t header[kSplitHeaderSize];
      for (auto& b : header) b = next_byte(c);
      const SplitHeader h = decode_split_header(header);
      // A section's symbols install as three bytes per four.
      std::string beyond = count_beyond(h.first_count, 4, entry.size, c, c.pos);
      for (int k = 0; k < kSplitSections && beyond.empty(); ++k) {
        beyond = count_beyond(h.section_count[k], 3, entry.size, c, start + h.section_offset[k]);
      }
      if (!beyond.empty()) return fail(beyond);
      const Bytes first = decode_stream(c, h.first_count, kLzByteStream);
      Bytes sections[kSplitSections];
      for (int k = 0; k < kSplitSections; ++k) {
        const std::size_t consumed = c.pos - start;
        if (consumed > h.section_offset[k]) {
          return fail("section " + std::to_string(k) + " begins before the reader gets there");
        }
        c.pos = start + h.section_offset[k];
        if (c.pos > c.size) c.overrun = true;
        sections[k] = decode_stream(c, h.section_count[k], kLzSixBitStream);
      }
      out = install_split(first, sections);
      break;
    }
  }
  if (c.overrun) return fail("the packed data end inside the entry");
  c.pos = static_cast<std::size_t>(round_to_block(c.pos));
  if (c.pos > c.size) return fail("the packed data end inside the entry");
  if (file) *file = std::move(out);
  return true;
}

}  // namespace tev::mkpackdb
