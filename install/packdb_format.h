// Layout of the packed distribution files PACKDB.01, PACKDB.02, ...: pure
// helpers shared by the packer and the installer, no I/O.
//
// PACKDB.01 begins with the manifest, a text within its first 512-byte block:
// one line per entry, "%8ld %s" and CR LF (size in columns 1-8, a blank,
// the name from column 10), closed by an empty line; at most five entries.
// The packed data are PACKDB.01 from byte 512 followed by every later file
// from byte 0; every file is whole 512-byte blocks. Entries follow in
// manifest order, each starting on a block boundary:
//   stored  (name not ending in Z): the file's bytes, padded to a block;
//   packed  (name ending in Z, installed with T for that Z): 32-bit count N,
//           one (256, 2) stream of N bytes, padding;
//   split   (like packed, and the sixth character '2'): a 36-byte header
//           {N0, A0..A3, B0..B3}, a (256, 2) stream of N0 bytes from entry
//           offset 36, then for k = 0..3 a (64, 3) stream of Ak six-bit
//           symbols starting at entry offset Bk, padding.
// Numbers are little-endian. At least one byte after every stream is left
// unused (before the next section's offset, and before the end of the
// entry's last block), since the bit reader may take one byte beyond it.
//
// A split entry installs as: the N0 bytes, then each section as
// ceil(Ak / 4) * 3 bytes (four symbols s0..s3 make the bytes of
// s0 + s1*2^6 + s2*2^12 + s3*2^18, lowest first; a last partial group is
// completed with zero symbols), each section's end brought to a 512-byte
// boundary of the file: ending r = p mod 512 bytes into a block, r > 256 is
// padded with zeros to the block's end, 0 < r <= 256 steps back r bytes (the
// next section overwrites them; after the last one the file keeps the
// length it had reached).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tev::install {

inline constexpr std::size_t kPackBlock = 512;
inline constexpr std::size_t kPackOutputPiece = 61440;  // unpacked bytes per write
inline constexpr int kManifestMaxEntries = 5;
inline constexpr std::size_t kManifestMaxLine = 99;     // characters, line feed included
inline constexpr std::size_t kManifestMinLine = 11;     // of an entry line, line feed included
inline constexpr std::size_t kManifestNameMax = 19;
inline constexpr std::int64_t kManifestMaxSize = 99999999;  // what 8 columns hold
inline constexpr std::size_t kSplitHeaderSize = 36;
inline constexpr int kSplitSections = 4;

// "PACKDB.01" for 1, built with the pattern "PACKDB.%02d".
std::string packdb_file_name(int number);

inline std::uint64_t round_to_block(std::uint64_t n) {
  return (n + kPackBlock - 1) / kPackBlock * kPackBlock;
}

enum class EntryForm { stored, packed, split };

// The form of an entry, decided from its (upper-case) manifest name.
EntryForm entry_form(std::string_view name);
// The name the entry is installed as: a last "Z" of a packed or split entry
// becomes "T"; a stored name stays.
std::string installed_name(std::string_view name);
// The manifest name of a file to be carried packed (or split): its last
// character, which must be "T", becomes "Z". Empty when it does not end in T.
std::string packed_name(std::string_view installed);

struct ManifestItem {
  std::string name;      // upper case, at most kManifestNameMax characters
  std::int32_t size = 0; // installed size (for a stored entry the bytes to copy)
};

// A manifest name as the installer stores it: upper case, and a leading
// "VORNA" becomes "TEVDB".
std::string manifest_name(std::string_view raw);

// The manifest text: one "%8ld %s\r\n" line per entry and the empty line.
std::string encode_manifest(const std::vector<ManifestItem>& entries);

// The first block of PACKDB.01: the manifest text, a Ctrl-Z, zeros to 512
// bytes. Empty when the text does not fit (more than 511 characters).
std::vector<std::uint8_t> manifest_block(const std::vector<ManifestItem>& entries);

enum class ManifestLine { entry, end, bad_format };

// One manifest line as text mode reads it (CR LF already made LF, the line
// feed included, at most kManifestMaxLine characters). An entry line gives
// the size (columns 1-8: a signed number up to the first non-digit, leading
// blanks and a sign allowed) and the name (from column 10 up to the first
// character below 0x20 or from 0x80), through manifest_name. A line that is
// only its line feed ends the manifest; one shorter than 11 characters or
// without a blank in column 9 is a bad format.
ManifestLine decode_manifest_line(std::string_view line, ManifestItem& out);

// The 36-byte header of a split entry.
struct SplitHeader {
  std::uint32_t first_count = 0;                    // N0
  std::uint32_t section_count[kSplitSections] = {}; // A0..A3: six-bit symbols
  std::uint32_t section_offset[kSplitSections] = {};// B0..B3: from the header's first byte
};
void encode_split_header(const SplitHeader& h, std::uint8_t out[kSplitHeaderSize]);
SplitHeader decode_split_header(const std::uint8_t in[kSplitHeaderSize]);

// Gathering of six-bit symbols into bytes, four symbols to three bytes.
struct SixBitGroup {
  int position = 0;  // 0..3 in the current group
  std::uint8_t b[3] = {0, 0, 0};
};
// Adds symbol s (0..63); at the fourth of a group returns true with the
// three bytes, lowest first, in out.
bool put_six_bit(SixBitGroup& g, std::uint8_t s, std::uint8_t out[3]);
// The reverse split of three bytes into four symbols.
void split_six_bit(const std::uint8_t b[3], std::uint8_t s[4]);

// Bytes a section of `symbols` six-bit symbols installs as.
inline std::uint64_t section_bytes(std::uint32_t symbols) {
  return (static_cast<std::uint64_t>(symbols) + 3) / 4 * 3;
}

// What the installer does at the end of a section written up to file
// position p: pad with zeros or step back; at most one of them is not 0.
struct SectionAlign {
  std::uint32_t pad_zeros = 0;
  std::uint32_t step_back = 0;
};
SectionAlign align_section(std::uint64_t position);

// The length of the file a split entry installs as, from N0 and A0..A3.
std::uint64_t split_installed_size(std::uint32_t first_count,
                                   const std::uint32_t section_count[kSplitSections]);

// Little-endian 32-bit helpers.
inline std::uint32_t get_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put_u32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace tev::install
