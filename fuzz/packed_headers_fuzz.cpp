// The readers of the packed distribution's headers. Byte 0 chooses:
//   0  one manifest line: INSTALL's reader and the packer's reader of the
//      same line; a line INSTALL takes must read alike in both, with a
//      name INSTALL can create in the destination directory;
//   1  the first block of PACKDB.01 through the packer's text-mode reader;
//   2  a split entry: its 36-byte header read and written back unchanged,
//      then the entry unpacked from the bytes as the packed data;
//   3  a packed entry unpacked from the bytes.
// Entries whose counts ask for more than 64 K symbols are skipped: they
// only make the decoder run longer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/manifest.h"
#include "install/packdb_format.h"
#include "tools/mkpackdb/distribution_read.h"
#include "tools/mkpackdb/entry_decode.h"

using namespace tev::install;
using tev::mkpackdb::Bytes;
using tev::mkpackdb::PackedCursor;

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void manifest_line(const std::uint8_t* d, std::size_t n) {
  const std::string line(reinterpret_cast<const char*>(d), n);
  std::string name;
  std::int32_t size = 0;
  const bool taken = parse_manifest_line(line, &name, &size);
  ManifestItem item;
  const ManifestLine kind = decode_manifest_line(line, item);
  if (!taken) return;
  if (kind != ManifestLine::entry || item.name != name || item.size != size) fault("the two manifest readers differ");
  if (name.empty() || name.size() > kManifestNameMax || name == "." || name == "..") fault("bad name taken");
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) < 0x20)
      fault("bad name taken");
  }
}

void unpack(const char* name, const std::uint8_t* d, std::size_t n) {
  ManifestItem entry;
  entry.name = name;
  PackedCursor c;
  c.data = d;
  c.size = n;
  Bytes file;
  std::string error;
  if (tev::mkpackdb::unpack_entry(entry, c, &file, &error) && c.pos > n) fault("the cursor passed the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return -1;
  const std::uint8_t* d = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] % 4) {
    case 0:
      if (n > 200) return -1;
      manifest_line(d, n);
      break;
    case 1: {
      std::vector<ManifestItem> entries;
      std::string error;
      if (tev::mkpackdb::read_manifest_text(Bytes(d, d + n), &entries, &error) &&
          static_cast<int>(entries.size()) > kManifestMaxEntries)
        fault("more entries than the manifest holds");
      break;
    }
    case 2: {
      if (n < kSplitHeaderSize) return -1;
      const SplitHeader h = decode_split_header(d);
      std::uint8_t again[kSplitHeaderSize];
      encode_split_header(h, again);
      if (std::memcmp(again, d, kSplitHeaderSize) != 0) fault("split header does not read back");
      split_installed_size(h.first_count, h.section_count);
      if (h.first_count > 65536) return -1;
      for (std::uint32_t a : h.section_count) {
        if (a > 65536) return -1;
      }
      unpack("TEVDB2.DAZ", d, n);
      break;
    }
    default:
      if (n >= 4 && get_u32le(d) > 65536) return -1;
      unpack("TEVDB1.DAZ", d, n);
      break;
  }
  return 0;
}
