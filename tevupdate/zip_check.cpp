/*
 * Reads zips through libzip and reports each failure as a text, with "" for success. open_zip
 * gives an owned handle, each_member walks the entries of a zip until its visitor says stop, and
 * read_member streams one entry to a sink. The extraction and lookup functions are visitors on top
 * of these, while check_zip reads every entry and throws the bytes away. A visitor's own error
 * travels in a captured string, so callers look first at whether the zip opened and then at that
 * string.
 */
#include "tevupdate/zip_check.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace tev::update {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
  // zip_discard closes the archive without writing anything back, which suits handles opened only
  // for reading. unique_ptr does not call it for a null handle.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr open_zip(const fs::path& path, std::string& error) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) {
    // A failed zip_open leaves no archive to ask, only a code, so a zip_error_t is made from it
    // for the text and released again. The pointer returned is then null.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = std::string("not a whole zip file (") + zip_error_strerror(&e) + ")";
    zip_error_fini(&e);
  }
  return ZipPtr(z);
}

std::string base_name(const char* name) {
  std::string s = name;
  // Both kinds of slash end a directory part: "a/b\\HD.dat" gives "HD.dat". A directory entry such
  // as "a/" gives an empty name.
  std::size_t slash = s.find_last_of("/\\");
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts are needed because tolower is undefined for negative values, which a plain char
  // above 127 may be.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads member index to its end, handing each piece to sink; "" when whole.
template <typename Sink>
std::string read_member(zip_t* z, zip_uint64_t index, Sink&& sink) {
  const char* name = zip_get_name(z, index, 0);
  std::string label = name ? name : "?";
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) return "member " + label + ": " + zip_strerror(z);
  char buf[1 << 16];
  std::string error;
  // Reading goes on until zip_fread returns 0, since libzip can compare the CRC only once the last
  // byte has been read. A sink that returns false ends the loop early.
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      error = "member " + label + " is damaged (" + zip_file_strerror(f) + ")";
      break;
    }
    if (n == 0) break;
    if (!sink(buf, static_cast<std::size_t>(n))) {
      error = "cannot write member " + label;
      break;
    }
  }
  // The entry is closed on every path, and a failure found at the close does not replace an
  // earlier, more exact reason.
  if (zip_fclose(f) != 0 && error.empty()) error = "member " + label + " is damaged";
  return error;
}

// Opens zip and hands each member's index and base name to visit until it
// returns true (stop). "" when the zip opened, else why not.
template <typename Visit>
std::string each_member(const fs::path& zip, Visit&& visit) {
  std::string error;
  ZipPtr z = open_zip(zip, error);
  if (!z) return error;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    // Entries without a name are passed over. visit may read the entry through the handle but must
    // not keep it, as z is closed on return.
    if (name && visit(z.get(), static_cast<zip_uint64_t>(i), base_name(name))) break;
  }
  return "";
}

}  // namespace

std::string check_zip(const fs::path& zip) {
  std::string error;
  ZipPtr z = open_zip(zip, error);
  if (!z) return error;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  if (n <= 0) return "the zip holds no file";
  for (zip_int64_t i = 0; i < n; ++i) {
    std::string e = read_member(z.get(), static_cast<zip_uint64_t>(i),
                                [](const char*, std::size_t) { return true; });
    if (!e.empty()) return e;
  }
  return "";
}

std::string extract_members(const fs::path& zip, const std::vector<std::string>& wanted,
                            const fs::path& dir, std::map<std::string, fs::path>& found) {
  std::string e;
  std::string opened = each_member(zip, [&](zip_t* z, zip_uint64_t i, const std::string& base) {
    for (const std::string& w : wanted) {
      // The first member that matches a wanted name wins; later ones with the same base name, in
      // another directory for instance, are skipped.
      if (!same_nocase(base, w) || found.count(w)) continue;
      fs::path out_path = dir / w;
      std::FILE* out = std::fopen(out_path.c_str(), "wb");
      if (!out) {
        e = "cannot write " + out_path.string();
        return true;
      }
      e = read_member(z, i, [&](const char* p, std::size_t len) {
        return std::fwrite(p, 1, len, out) == len;
      });
      // fclose writes out what is still buffered, so its result counts as part of the writing.
      // found gets its entry only after that, and so names only files written in full; a partial
      // file is left in dir for the caller to clear.
      if (std::fclose(out) != 0 && e.empty()) e = "cannot write " + out_path.string();
      if (!e.empty()) return true;
      found[w] = out_path;
    }
    return false;
  });
  return opened.empty() ? e : opened;
}

std::string find_member(const fs::path& zip, const std::string& suffix, std::string& name) {
  name.clear();
  return each_member(zip, [&](zip_t*, zip_uint64_t, const std::string& base) {
    // The name must be longer than the suffix: with ".txt", "zones.TXT" matches and a bare ".txt"
    // does not. The test also keeps the subtraction from going below zero.
    if (base.size() <= suffix.size() || !same_nocase(base.substr(base.size() - suffix.size()), suffix))
      return false;
    name = base;
    return true;
  });
}

std::string read_small_member(const fs::path& zip, const std::string& name, std::size_t max,
                              std::string& text, bool& found) {
  found = false;
  text.clear();
  std::string e;
  std::string opened = each_member(zip, [&](zip_t* z, zip_uint64_t i, const std::string& base) {
    if (!same_nocase(base, name)) return false;
    found = true;
    e = read_member(z, i, [&](const char* p, std::size_t len) {
      // Tested before the append, so text never grows beyond max. With a limit of 65,536, a member
      // arriving as 65,536 and then 4,464 bytes is refused at the second piece.
      if (text.size() + len > max) return false;
      text.append(p, len);
      return true;
    });
    return true;
  });
  return opened.empty() ? e : opened;
}

}  // namespace tev::update
