// Layout helpers of the packed distribution files (format: packdb_format.h).
#include "install/packdb_format.h"

#include <algorithm>
#include <cstdio>

namespace tev::install {

// Two digits are a minimum, not a limit: 1 gives "PACKDB.01", 100 gives "PACKDB.100". The buffer
// holds the longest int.
std::string packdb_file_name(int number) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "PACKDB.%02d", number);
  return buf;
}

// The last letter decides first, so a '2' in sixth place counts only with a final Z: TEVDB2.DAT is
// stored, TEVDB1.DAZ packed, TEVDB2.DAZ split. A lower-case z means stored.
EntryForm entry_form(std::string_view name) {
  if (name.empty() || name.back() != 'Z') return EntryForm::stored;
  if (name.size() >= 6 && name[5] == '2') return EntryForm::split;
  return EntryForm::packed;
}

std::string installed_name(std::string_view name) {
  std::string out(name);
  if (entry_form(name) != EntryForm::stored) out.back() = 'T';
  return out;
}

// Undoes installed_name for packed and split names. Without a final T there is no letter to turn
// into Z, and entry_form would take the name as stored.
std::string packed_name(std::string_view installed) {
  if (installed.empty() || installed.back() != 'T') return {};
  std::string out(installed);
  out.back() = 'Z';
  return out;
}

std::string manifest_name(std::string_view raw) {
  std::string out(raw);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Compared after the upper-casing, so "vorna2.daz" matches too. Both prefixes have five letters,
  // which keeps the sixth character in place for entry_form.
  if (out.compare(0, 5, "VORNA") == 0) out.replace(0, 5, "TEVDB");
  return out;
}

std::string encode_manifest(const std::vector<ManifestItem>& entries) {
  std::string text;
  for (const ManifestItem& e : entries) {
    char buf[64];
    // The width pads but does not cut: a size of more than eight characters would push the blank
    // out of column 9, and decode_manifest_line would refuse the line. Sizes must stay within
    // kManifestMaxSize.
    std::snprintf(buf, sizeof buf, "%8ld ", static_cast<long>(e.size));
    text += buf;
    text += e.name;
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

std::vector<std::uint8_t> manifest_block(const std::vector<ManifestItem>& entries) {
  const std::string text = encode_manifest(entries);
  // The extra one is the Ctrl-Z: 511 characters and the mark just fill the block.
  if (text.size() + 1 > kPackBlock) return {};
  std::vector<std::uint8_t> block(kPackBlock, 0);
  std::copy(text.begin(), text.end(), block.begin());
  // Ctrl-Z is the DOS end-of-text mark, which keeps the zero filling out of the text.
  block[text.size()] = 0x1A;
  return block;
}

// Writes to out only for an entry line. The length test comes first because it makes reading
// column 9 valid.
ManifestLine decode_manifest_line(std::string_view line, ManifestItem& out) {
  if (line == "\n") return ManifestLine::end;
  if (line.size() < kManifestMinLine || line[8] != ' ') return ManifestLine::bad_format;
  // The size: columns 1-8 only (as INSTALL reads them), leading blanks, a
  // sign, digits up to the first other character.
  std::size_t i = 0;
  while (i < 8 && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < 8 && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  std::uint32_t value = 0;
  for (; i < 8 && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(line[i] - '0');
  }
  // Negating as unsigned wraps by rule: "-12" gives 4294967284, which becomes -12 in the signed
  // size. Eight columns cannot overflow value.
  if (negative) value = 0u - value;
  out.size = static_cast<std::int32_t>(value);
  std::size_t end = 9;
  while (end < line.size()) {
    const auto c = static_cast<unsigned char>(line[end]);
    if (c < 0x20 || c >= 0x80) break;
    ++end;
  }
  out.name = manifest_name(line.substr(9, end - 9));
  return ManifestLine::entry;
}

// The counts lie together at bytes 4 to 19 and the offsets at 20 to 35, not in pairs.
// decode_split_header must keep the same layout.
void encode_split_header(const SplitHeader& h, std::uint8_t out[kSplitHeaderSize]) {
  put_u32le(out, h.first_count);
  for (int k = 0; k < kSplitSections; ++k) {
    put_u32le(out + 4 + 4 * k, h.section_count[k]);
    put_u32le(out + 20 + 4 * k, h.section_offset[k]);
  }
}

SplitHeader decode_split_header(const std::uint8_t in[kSplitHeaderSize]) {
  SplitHeader h;
  h.first_count = get_u32le(in);
  for (int k = 0; k < kSplitSections; ++k) {
    h.section_count[k] = get_u32le(in + 4 + 4 * k);
    h.section_offset[k] = get_u32le(in + 20 + 4 * k);
  }
  return h;
}

// Needs s below 64, or its high bits would spill into the next symbol's place. Symbols 1, 2, 3, 4
// give the bytes 129, 48, 16. Until the fourth symbol out is untouched, so a last partial group
// comes out only if the caller adds zero symbols.
bool put_six_bit(SixBitGroup& g, std::uint8_t s, std::uint8_t out[3]) {
  switch (g.position) {
    case 0:
      g.b[0] = s;
      g.position = 1;
      return false;
    case 1:
      // The low two bits of s fill the top of the first byte, the other four start the second: 45
      // adds 64 here and leaves 11.
      g.b[0] = static_cast<std::uint8_t>(g.b[0] | ((s * 64) & 0xFF));
      g.b[1] = static_cast<std::uint8_t>(s / 4);
      g.position = 2;
      return false;
    case 2:
      g.b[1] = static_cast<std::uint8_t>(g.b[1] | ((s * 16) & 0xFF));
      g.b[2] = static_cast<std::uint8_t>(s / 16);
      g.position = 3;
      return false;
    default:
      g.b[2] = static_cast<std::uint8_t>(g.b[2] | ((s * 4) & 0xFF));
      out[0] = g.b[0];
      out[1] = g.b[1];
      out[2] = g.b[2];
      g.position = 0;
      return true;
  }
}

// Each sum joins the pieces of a symbol from two bytes, and % 64 drops the bits of its neighbour.
// The bytes 129, 48, 16 give back 1, 2, 3, 4.
void split_six_bit(const std::uint8_t b[3], std::uint8_t s[4]) {
  s[0] = static_cast<std::uint8_t>(b[0] % 64);
  s[1] = static_cast<std::uint8_t>((b[0] / 64 + b[1] * 4) % 64);
  s[2] = static_cast<std::uint8_t>((b[1] / 16 + b[2] * 16) % 64);
  s[3] = static_cast<std::uint8_t>(b[2] / 4);
}

SectionAlign align_section(std::uint64_t position) {
  SectionAlign a;
  const auto r = static_cast<std::uint32_t>(position % kPackBlock);
  // Position 1000 is 488 into its block and gets 24 zeros, up to 1024; 700 is 188 in and steps
  // back to 512. Exactly 256 steps back, and on a boundary both stay 0.
  if (r > kPackBlock / 2) {
    a.pad_zeros = static_cast<std::uint32_t>(kPackBlock) - r;
  } else {
    a.step_back = r;
  }
  return a;
}

// Follows the write position through the sections and keeps the furthest point reached, because
// stepping back does not shorten a file. With 1000 first bytes and 100 symbols in section 0 alone,
// that section's 75 bytes end at 1075; the position returns to 1024, but the result is 1075.
std::uint64_t split_installed_size(std::uint32_t first_count,
                                   const std::uint32_t section_count[kSplitSections]) {
  std::uint64_t position = first_count;
  std::uint64_t length = position;
  for (int k = 0; k < kSplitSections; ++k) {
    position += section_bytes(section_count[k]);
    length = std::max(length, position);
    const SectionAlign a = align_section(position);
    position += a.pad_zeros;
    position -= a.step_back;
    // Taken again because padding may have moved the position past the section's end.
    length = std::max(length, position);
  }
  return length;
}

}  // namespace tev::install
