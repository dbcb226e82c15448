// load_data_files and close_data_files: opening and checking the data file
// set in the data directory.
//
// TEVDB1.DAT to TEVDB4.DAT begin with the same 144-byte data-set header
// (+0 label[9], +128 u32 record count, +132 version 1 or 2, +134 second-part
// flag). TEVDB1.DAT: +144 record length, +148 five code-field descriptors
// (byte, bit, width, unused). TEVDB2.DAT: +144 five (start, extent)
// dictionary entries, or with the second-part flag the offset of an 80-byte
// directory of both parts in the first start. Date files: the 9-byte label
// must match TEVDB1.DAT's. TEVDBZ.DAT: a 104-byte header, +98 s16 at most
// 600, +102 s16 at most 31. TEVDBVE.DAT: +0 label and text, +128 count,
// +132 version, +144 record length, +148 dictionary base, +152 call index
// base, +156 name index base, +160 code fields, +180 five dictionary entries.
// TEVDBL.DAT and TEVDBT.DAT (Linux only): service/positions.h,
// service/trustees.h.
#include <cstdio>
#include <cstring>
#ifndef TEV_DOS
#include <utility>
#endif

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "service/context.h"
#include "service/page_cache.h"
#include "service/positions.h"
#include "service/dict.h"
#include "service/dict_marks.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/state.h"
#include "service/store.h"
#include "service/trustees.h"
#include "service/zip.h"

namespace tev {

int birth_fd = -1;
int expire_fd = -1;
int first_lic_fd = -1;
int zip_fd = -1;
int positions_fd = -1;
int trustees_fd = -1;
std::uint8_t zip_header[104];
char p_file_path[path_buffer_size];
char pr_file_path[path_buffer_size];
char p_host_path[path_buffer_size];
char pr_host_path[path_buffer_size];
std::uint16_t p_file_present = 0;
std::uint16_t pr_file_present = 0;
char stale_option_list[64];

namespace {

// The shared buffer for full path names and the one for the message.
char path_buffer[path_buffer_size];
char message[path_buffer_size + 128];

const char* build_path(const char* dir, const char* name) {
  std::snprintf(path_buffer, sizeof path_buffer, "%s\\%s", dir, name);
  return path_buffer;
}

int open_in(const char* dir, const char* name) { return platform::dos_open_read(build_path(dir, name)); }

// Closes the set and returns the message, with the directory text in the
// place of the placeholder.
const char* fail(const char* format, const char* arg) {
  close_data_files();
  std::snprintf(message, sizeof message, format, arg);
  return message;
}

const char* fail(const char* text) {
  close_data_files();
  std::snprintf(message, sizeof message, "%s", text);
  return message;
}

// Reads the first n bytes of fd into a zero-filled 256-byte buffer.
bool read_header(int fd, std::uint8_t* buf, long n) {
  std::memset(buf, 0, 256);
  return platform::dos_pread(fd, buf, static_cast<std::size_t>(n), 0) >= n;
}

// The description line: after the first line feed found from offset 11 on
// (unless a zero byte comes first), up to 24 bytes from 0x20 to 0x7F.
void take_description(const std::uint8_t* h, char* out) {
  std::memset(out, 0, 25);
  int k = 11;
  while (k < 256 && h[k] != 0 && h[k] != 0x0A) ++k;
  if (k >= 256 || h[k] != 0x0A) return;
  ++k;
  for (int n = 0; n < 24 && k < 256 && h[k] >= 0x20 && h[k] <= 0x7F; ++n, ++k) out[n] = static_cast<char>(h[k]);
}

void take_label(const std::uint8_t* h, DbContext& ctx) {
  std::memcpy(ctx.data_set_label, h, 9);
  ctx.data_set_label[9] = '\0';
  take_description(h, ctx.description);
}

// Record length, and five code fields (byte, bit, width) at desc.
void take_layout(const std::uint8_t* h, int desc, DbContext& ctx) {
  ctx.record_count = get_le32(h + 128);
  ctx.record_length = h[144];
  for (int i = 0; i < 5; ++i) {
    ctx.code_byte[i] = h[desc + 4 * i];
    ctx.code_shift[i] = h[desc + 4 * i + 1];
    ctx.code_bits[i] = h[desc + 4 * i + 2];
  }
}

// A record the readers can serve: 6 to 20 bytes, every code field inside
// the record and at most 32 bits wide.
bool layout_ok(const DbContext& ctx) {
  if (ctx.record_length < 6 || ctx.record_length > 20) return false;
  for (int i = 0; i < 5; ++i) {
    if (ctx.code_shift[i] > 7 || ctx.code_bits[i] > 32) return false;
    if (ctx.code_byte[i] * 8u + ctx.code_shift[i] + ctx.code_bits[i] > ctx.record_length * 8u) return false;
  }
  return true;
}

// Five (start, extent) entries; false when a start plus the base passes
// the 32-bit offsets of the files.
bool take_dicts(const std::uint8_t* p, std::uint32_t* start, std::uint32_t* extent, std::uint32_t base) {
  bool ok = true;
  for (int i = 0; i < 5; ++i) {
    std::uint64_t s = static_cast<std::uint64_t>(get_le32(p + 8 * i)) + base;
    if (s > 0xFFFFFFFFu) ok = false;
    start[i] = static_cast<std::uint32_t>(s);
    extent[i] = get_le32(p + 8 * i + 4);
  }
  return ok;
}

// What the counts of the headers ask of the files. The index entries are
// 20 bits wide, so no data base holds more records than they address.
constexpr std::uint32_t max_records = 1048575;
constexpr std::uint64_t call_index_entries = 7021;

std::uint64_t packed20_bytes(std::uint64_t entries) { return (20 * entries + 7) / 8; }
std::uint64_t dict_part_bytes(std::uint32_t extent) { return (6 * static_cast<std::uint64_t>(extent) + 7) / 8; }

// True when the file holds every byte before end; one byte is read, so a
// file that claims more than it has is found without reading it through.
bool file_holds(int fd, std::uint64_t end) {
  if (end == 0) return true;
  std::uint8_t last;
  return platform::dos_pread(fd, &last, 1, end - 1) == 1;
}

bool dicts_held(const DbContext& ctx) {
  for (int i = 0; i < 5; ++i) {
    if (ctx.dict_extent[i] != 0 && !file_holds(ctx.dict_fd, ctx.dict_start[i] + dict_part_bytes(ctx.dict_extent[i])))
      return false;
    if (ctx.has_dict_part2 && ctx.dict2_extent[i] != 0 &&
        !file_holds(ctx.dict_fd, ctx.dict2_start[i] + dict_part_bytes(ctx.dict2_extent[i])))
      return false;
  }
  return true;
}

bool records_held(const DbContext& ctx) {
  return file_holds(ctx.record_fd, ctx.record_base + static_cast<std::uint64_t>(ctx.record_count) * ctx.record_length);
}
bool call_index_held(const DbContext& ctx) {
  return file_holds(ctx.call_index_fd, ctx.call_index_base + packed20_bytes(call_index_entries));
}
bool name_index_held(const DbContext& ctx) {
  return file_holds(ctx.name_index_fd, ctx.name_index_base + packed20_bytes(ctx.record_count));
}

// A cross-reference file found at load: its entry count (+144) must fit the
// file, 8 bytes per entry from +148.
bool xref_file_sound(const char* host_path) {
  int fd = platform::host_open_read(host_path);
  if (fd < 0) return false;
  std::uint8_t b[4];
  bool ok = platform::dos_pread(fd, b, 4, 144) == 4 && file_holds(fd, 148 + 8 * static_cast<std::uint64_t>(get_le32(b)));
  platform::dos_close(fd);
  return ok;
}

void probe_xref(const char* dir, const char* name, char* dos_path, char* host_path,
                std::uint16_t* present, std::uint16_t bit) {
  std::snprintf(dos_path, path_buffer_size, "%s\\%s", dir, name);
  *present = 0;
  if (!resolve_into(dos_path, host_path)) {
    host_path[0] = '\0';
    return;
  }
  int fd = platform::host_open_read(host_path);
  if (fd < 0) return;
  *present = 1;
  option_mask |= bit;
  platform::dos_close(fd);
}

void close_fd(int& fd) {
  platform::dos_close(fd);
  fd = -1;
}

}  // namespace

bool resolve_into(const char* dos_path, char* host) {
  platform::HostPath hp = platform::resolve_dos_path(dos_path);
  if (hp.status != platform::PathStatus::ok || hp.path.size() >= static_cast<std::size_t>(path_buffer_size))
    return false;
  std::memcpy(host, hp.path.c_str(), hp.path.size() + 1);
  return true;
}

void close_data_files() {
  drop_walk_marks();
  store_release_files();
  store_hold_named(NamedFile::pairs, nullptr);
  store_hold_named(NamedFile::pairs_reverse, nullptr);
  close_fd(main_context.record_fd);
  close_fd(main_context.dict_fd);
  close_fd(main_context.call_index_fd);
  close_fd(main_context.name_index_fd);
  close_fd(canada_context.record_fd);
  canada_context.dict_fd = -1;
  canada_context.call_index_fd = -1;
  canada_context.name_index_fd = -1;
  close_fd(zip_fd);
  close_fd(positions_fd);
  close_fd(trustees_fd);
  close_fd(birth_fd);
  close_fd(expire_fd);
  close_fd(first_lic_fd);
  forget_set_caches();
}

void forget_set_caches() {
  current_context = &main_context;
  clear_record_caches();
  clear_dict_caches();
  forget_dict_window();
  forget_cached_pages();
  zip_reset();
}

#ifndef TEV_DOS
namespace {

// What the loader leaves for the look-ups, as one block: the spare set of
// swap_loaded_files. It starts closed, as a fresh process's set.
struct LoadedFiles {
  LoadedFiles() {
    clear_context(main);
    clear_context(canada);
  }
  DbContext main;
  DbContext canada;
  int birth = -1, expire = -1, first_lic = -1, zip = -1, positions = -1, trustees = -1;
  std::uint8_t zip_head[104] = {};
  char p_path[path_buffer_size] = {}, pr_path[path_buffer_size] = {};
  char p_host[path_buffer_size] = {}, pr_host[path_buffer_size] = {};
  std::uint16_t p_present = 0, pr_present = 0, options = 0;
  char stale[sizeof stale_option_list] = {};
};
LoadedFiles spare_files;

template <typename T>
void swap_bytes(T& a, T& b) {
  T t;
  std::memcpy(&t, &a, sizeof t);
  std::memcpy(&a, &b, sizeof t);
  std::memcpy(&b, &t, sizeof t);
}

}  // namespace

void swap_loaded_files() {
  LoadedFiles& s = spare_files;
  std::swap(main_context, s.main);
  std::swap(canada_context, s.canada);
  std::swap(birth_fd, s.birth);
  std::swap(expire_fd, s.expire);
  std::swap(first_lic_fd, s.first_lic);
  std::swap(zip_fd, s.zip);
  std::swap(positions_fd, s.positions);
  positions_swap_spare();
  std::swap(trustees_fd, s.trustees);
  trustees_swap_spare();
  swap_bytes(zip_header, s.zip_head);
  swap_bytes(p_file_path, s.p_path);
  swap_bytes(pr_file_path, s.pr_path);
  swap_bytes(p_host_path, s.p_host);
  swap_bytes(pr_host_path, s.pr_host);
  std::swap(p_file_present, s.p_present);
  std::swap(pr_file_present, s.pr_present);
  std::swap(option_mask, s.options);
  swap_bytes(stale_option_list, s.stale);
  forget_set_caches();
}
#endif

const char* load_data_files(const char* dir) {
  close_data_files();
  option_mask = 0;
  p_file_present = 0;
  pr_file_present = 0;
  p_file_path[0] = pr_file_path[0] = '\0';
  p_host_path[0] = pr_host_path[0] = '\0';
  std::memset(stale_option_list, 0, sizeof stale_option_list);
  std::memset(zip_header, 0, sizeof zip_header);
  zip_reset();

  // Full names are the directory, a backslash and up to 11 characters.
  if (std::strlen(dir) + 12 > platform::host_path_limit()) return fail("Data directory name too long");

  clear_context(main_context);
  main_context.name_index_base = 144;
  main_context.call_index_base = 144;
  main_context.record_base = 168;
  canada_context = main_context;
  canada_context.record_base = 220;
  current_context = &main_context;

  DbContext& m = main_context;
  static const char* const main_names[4] = {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT"};
  int* main_fds[4] = {&m.record_fd, &m.dict_fd, &m.call_index_fd, &m.name_index_fd};
  for (int k = 0; k < 4; ++k) {
    *main_fds[k] = open_in(dir, main_names[k]);
    if (*main_fds[k] < 0) {
      std::snprintf(message, sizeof message, "Cannot open file %s\n", path_buffer);
      close_data_files();
      return message;
    }
  }

  if (opt_birth) birth_fd = open_in(dir, "TEVDBB.DAT");
  if (opt_expire) expire_fd = open_in(dir, "TEVDBX.DAT");
  if (opt_first_lic) first_lic_fd = open_in(dir, "TEVDBI.DAT");
  if (opt_pairs) {
    probe_xref(dir, "TEVDBP.DAT", p_file_path, p_host_path, &p_file_present, 0x08);
    probe_xref(dir, "TEVDBPR.DAT", pr_file_path, pr_host_path, &pr_file_present, 0x10);
  }

  std::uint8_t h1[256], h[256];
  if (!read_header(m.record_fd, h1, 168)) return fail("Cannot read file %s\\TEVDB1.DAT", dir);
  take_layout(h1, 148, m);
  if (h1[132] > 2) return fail("Newer version of TEV software required");
  if (h1[132] == 0) return fail("Newer version of TEV database required");
  if (!layout_ok(m)) return fail("Bad record layout in %s\\TEVDB1.DAT", dir);
  if (m.record_count > max_records) return fail("Too many records in %s\\TEVDB1.DAT", dir);

  if (!read_header(m.dict_fd, h, 184)) return fail("Cannot read file %s\\TEVDB2.DAT", dir);
  if (std::memcmp(h, h1, 144) != 0) return fail("TEVDB1.DAT and TEVDB2.DAT part of different data sets");
  take_dicts(h + 144, m.dict_start, m.dict_extent, 0);
  m.has_dict_part2 = h[134] != 0 ? 1 : 0;
  if (m.has_dict_part2) {
    std::uint8_t dir80[80];
    if (platform::dos_pread(m.dict_fd, dir80, 80, m.dict_start[0]) < 80)
      return fail("Cannot read file %s\\TEVDB2.DAT", dir);
    take_dicts(dir80, m.dict_start, m.dict_extent, 0);
    take_dicts(dir80 + 40, m.dict2_start, m.dict2_extent, 0);
  }

  if (!read_header(m.call_index_fd, h, 144)) return fail("Cannot read file %s\\TEVDB3.DAT", dir);
  if (std::memcmp(h, h1, 144) != 0) return fail("TEVDB1.DAT and TEVDB3.DAT part of different data sets");
  if (!read_header(m.name_index_fd, h, 144)) return fail("Cannot read file %s\\TEVDB4.DAT", dir);
  if (std::memcmp(h, h1, 144) != 0) return fail("TEVDB1.DAT and TEVDB4.DAT part of different data sets");

  // Every area the headers describe lies within its file: a file cut short
  // or a count that was damaged is refused here rather than met by the
  // requests.
  if (!records_held(m)) return fail("Cannot read file %s\\TEVDB1.DAT", dir);
  if (!dicts_held(m)) return fail("Cannot read file %s\\TEVDB2.DAT", dir);
  if (!call_index_held(m)) return fail("Cannot read file %s\\TEVDB3.DAT", dir);
  if (!name_index_held(m)) return fail("Cannot read file %s\\TEVDB4.DAT", dir);

  struct DateFile {
    int* fd;
    const char* read_error;
    const char* stale_name;
    std::uint16_t bit;
    std::uint64_t value_bytes;  // after the header, for every record
  };
  const std::uint64_t n = m.record_count;
  const DateFile dates[3] = {
      {&birth_fd, "Cannot read file %s\\TEVDBB.DAT", "BIRTHDATE ", 0x01, (9 * n + 7) / 8},
      {&expire_fd, "Cannot read file %s\\TEVDBX.DAT", "EXPIRATION ", 0x04, 2 * n},
      {&first_lic_fd, "Cannot read file %s\\TEVDBI.DAT", "FIRST-LICENSED ", 0x02, 2 * n},
  };
  for (const DateFile& d : dates) {
    if (*d.fd < 0) continue;
    if (!read_header(*d.fd, h, 144)) return fail(d.read_error, dir);
    if (std::memcmp(h, h1, 9) != 0) {
      close_fd(*d.fd);
      if (stale_option_list[0] == 0) stale_option_list[0] = 1;
      std::strcat(stale_option_list, d.stale_name);
    } else {
      if (!file_holds(*d.fd, 144 + d.value_bytes)) return fail(d.read_error, dir);
      option_mask |= d.bit;
    }
  }

  take_label(h1, m);

  zip_fd = open_in(dir, "TEVDBZ.DAT");
  if (zip_fd >= 0) {
    option_mask |= 0x20;
    if (platform::dos_pread(zip_fd, zip_header, sizeof zip_header, 0) < static_cast<long>(sizeof zip_header))
      return fail("Cannot read file %s\\TEVDBZ.DAT", dir);
    if (static_cast<std::int16_t>(get_le16(zip_header + 102)) > 31 ||
        static_cast<std::int16_t>(get_le16(zip_header + 98)) > 600)
      return fail("Bad data in TEVDBZ.DAT (or newer TEV version required)");
    // The index: 5 bytes per entry where the header says.
    if (!file_holds(zip_fd, get_le32(zip_header + 90) + 5 * static_cast<std::uint64_t>(get_le16(zip_header + 94))))
      return fail("Cannot read file %s\\TEVDBZ.DAT", dir);
  }
#ifndef TEV_DOS
  positions_open(dir, h1);
  trustees_open(dir, h1);
#endif
  if (p_file_present && !xref_file_sound(p_host_path)) return fail("Cannot read file %s\\TEVDBP.DAT", dir);
  if (pr_file_present && !xref_file_sound(pr_host_path)) return fail("Cannot read file %s\\TEVDBPR.DAT", dir);

  DbContext& c = canada_context;
  c.record_fd = open_in(dir, "TEVDBVE.DAT");
  if (c.record_fd >= 0) {
    if (!read_header(c.record_fd, h, 220)) return fail("Cannot read file %s\\TEVDBVE.DAT", dir);
    take_layout(h, 160, c);
    if (h[132] > 2) return fail("Newer version of TEV software required for VE calls");
    if (h[132] == 0) return fail("Newer version of TEV database required for VE calls");
    if (!layout_ok(c)) return fail("Bad record layout in %s\\TEVDBVE.DAT", dir);
    if (c.record_count > max_records) return fail("Too many records in %s\\TEVDBVE.DAT", dir);
    bool starts_ok = take_dicts(h + 180, c.dict_start, c.dict_extent, get_le32(h + 148));
    take_label(h, c);
    c.dict_fd = c.call_index_fd = c.name_index_fd = c.record_fd;
    c.name_index_base = get_le32(h + 156);
    c.call_index_base = get_le32(h + 152);
    if (!starts_ok || !records_held(c) || !dicts_held(c) || !call_index_held(c) || !name_index_held(c))
      return fail("Cannot read file %s\\TEVDBVE.DAT", dir);
  } else {
    c.record_fd = -1;
  }

  // The set is sound: its files are answered from memory from here on.
  const int held[] = {m.record_fd, m.dict_fd, m.call_index_fd, m.name_index_fd, c.record_fd,
                      birth_fd,    expire_fd, first_lic_fd,    zip_fd,    positions_fd, trustees_fd};
  store_hold_files(held, static_cast<int>(sizeof held / sizeof held[0]));
  make_walk_marks(m, 0);
  if (c.record_fd >= 0) make_walk_marks(c, 1);
  if (p_file_present) store_hold_named(NamedFile::pairs, p_host_path);
  if (pr_file_present) store_hold_named(NamedFile::pairs_reverse, pr_host_path);
  return stale_option_list[0] == 1 ? stale_option_list : nullptr;
}

}  // namespace tev
