// The read-write DOS file services of the installer (platform/dos_io.h) and
// its directory search (platform/dos_dir.h) on INT 21h, and the
// critical-error handler (INT 24h) behind set_critical_error_hook.
//
// DOS reads the path texts itself. Handles are DOS handles. A handle opened
// in text mode has a small read-ahead of its own here (CR LF made LF, a
// Ctrl-Z ends the text). The INT 24h handler only counts and answers "fail",
// so DOS ends the failing call with an error code; after each call the
// layer hands every event counted meanwhile to the hook.
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos_dir.h"
#include "platform/dos_file.h"
#include "platform/dos_io.h"

extern "C" {
void tev_int24();
}

asm(R"(
  .pushsection .text.tev_int24,"ax"
  .code16
  .globl tev_int24, tev_critical_count
  .balign 2
tev_critical_count:
  .word 0
tev_int24:
  incw %cs:tev_critical_count
  movb $3, %al
  iretw
  .code16gcc
  .popsection
)");

namespace tev::platform {
namespace {

CriticalErrorHook g_hook = nullptr;
std::uint16_t g_seen = 0;

// The handler's count, which lives in the code segment with the handler.
std::uint16_t critical_count() {
  std::uint16_t v;
  asm volatile("movw %%cs:tev_critical_count, %0" : "=r"(v) : : "memory");
  return v;
}

std::uint16_t code_segment() {
  std::uint16_t s;
  asm volatile("movw %%cs, %0" : "=r"(s));
  return s;
}

}  // namespace

// Hands the critical errors counted since the last look to the hook.
void pass_critical_errors() {
  std::uint16_t now = critical_count();
  while (g_seen != now) {
    ++g_seen;
    if (g_hook != nullptr) g_hook(0);
  }
}

namespace {

struct Regs {
  std::uint16_t ax, bx, cx, dx, di;
};

// One INT 21h with the given registers (DS:DX and ES:DI in our segment
// unless ds is given); false when the carry flag came back set.
bool int21(Regs& r, std::uint16_t ds = 0) {
  std::uint16_t carry;
  std::uint32_t dx = r.dx, di = r.di;
  if (ds == 0) {
    asm volatile("int $0x21\n\tsbbw %1, %1"
                 : "+a"(r.ax), "=r"(carry), "+b"(r.bx), "+c"(r.cx), "+d"(dx), "+D"(di)
                 :
                 : "memory", "cc");
  } else {
    asm volatile("pushw %%ds\n\tmovw %w6, %%ds\n\tint $0x21\n\tsbbw %1, %1\n\tpopw %%ds"
                 : "+a"(r.ax), "=r"(carry), "+b"(r.bx), "+c"(r.cx), "+d"(dx), "+D"(di)
                 : "r"(ds)
                 : "memory", "cc");
  }
  r.dx = static_cast<std::uint16_t>(dx);
  r.di = static_cast<std::uint16_t>(di);
  pass_critical_errors();
  return carry == 0;
}

std::uint16_t near(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Text-mode handles: their read-ahead.
struct TextFile {
  int handle = -1;
  char pending[128];
  std::uint16_t used = 0, next = 0;
  bool end = false;
};
TextFile g_text[4];

TextFile* text_file(int handle) {
  for (TextFile& t : g_text) {
    if (t.handle == handle && handle >= 0) return &t;
  }
  return nullptr;
}

int open_handle(const std::string& path, std::uint16_t ax) {
  Regs r{ax, 0, 0, near(path.c_str()), 0};
  if (path.overflowed() || !int21(r)) return -1;
  return r.ax;
}

}  // namespace

void set_critical_error_hook(CriticalErrorHook hook) {
  if (g_hook == nullptr && hook != nullptr) {
    // DOS puts the vector of the PSP back when the program ends.
    g_seen = critical_count();
    dos::set_vector(0x24, {near(reinterpret_cast<const void*>(&tev_int24)), code_segment()});
  }
  g_hook = hook;
}

CriticalErrorHook critical_error_hook() { return g_hook; }

int file_open(const std::string& dos_path, OpenMode mode) {
  int h = open_handle(dos_path, 0x3D00);
  if (h < 0 || mode != OpenMode::read_text) return h;
  for (TextFile& slot : g_text) {
    if (slot.handle < 0) {
      slot = TextFile{};
      slot.handle = h;
      return h;
    }
  }
  // More text files open than the layer keeps read-aheads for.
  dos::close_file(h);
  return -1;
}

int file_create(const std::string& dos_path, unsigned) {
  Regs r{0x3C00, 0, 0, near(dos_path.c_str()), 0};
  if (dos_path.overflowed() || !int21(r)) return -1;
  return r.ax;
}

int file_permissions(int) { return -1; }

long file_read(int handle, void* buf, std::size_t n) {
  if (handle < 0 || n > 0xFFFF) return -1;
  Regs r{0x3F00, static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(n), near(buf), 0};
  return int21(r) ? static_cast<long>(r.ax) : -1;
}

long file_write(int handle, const void* buf, std::size_t n) {
  if (handle < 0 || n > 0xFFFF) return -1;
  if (n == 0) return 0;  // a write of 0 bytes would cut the file at its position
  Regs r{0x4000, static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(n), near(buf), 0};
  return int21(r) ? static_cast<long>(r.ax) : -1;
}

std::int64_t file_seek(int handle, std::int64_t offset, int whence) {
  if (handle < 0 || whence < 0 || whence > 2) return -1;
  auto v = static_cast<std::uint32_t>(offset);
  Regs r{static_cast<std::uint16_t>(0x4200 | whence), static_cast<std::uint16_t>(handle),
         static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v), 0};
  if (!int21(r)) return -1;
  std::uint32_t at = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
  if (TextFile* t = text_file(handle)) *t = TextFile{handle, {}, 0, 0, false};
  return at;
}

std::int64_t file_tell(int handle) {
  if (handle < 0) return -1;
  Regs r{0x4201, static_cast<std::uint16_t>(handle), 0, 0, 0};
  if (!int21(r)) return -1;
  return static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
}

int file_close(int handle) {
  if (handle < 0) return 0;
  if (TextFile* t = text_file(handle)) t->handle = -1;
  Regs r{0x3E00, static_cast<std::uint16_t>(handle), 0, 0, 0};
  return int21(r) ? 0 : -1;
}

bool file_read_line(int handle, std::string* line, std::size_t max_chars) {
  TextFile* t = text_file(handle);
  line->clear();
  if (t == nullptr) return false;
  while (line->size() < max_chars) {
    if (t->next == t->used) {
      if (t->end) break;
      long got = file_read(handle, t->pending, sizeof t->pending);
      if (got <= 0) {
        t->end = true;
        break;
      }
      t->used = static_cast<std::uint16_t>(got);
      t->next = 0;
    }
    char c = t->pending[t->next++];
    if (c == 0x1A) {
      t->end = true;
      t->next = t->used;
      break;
    }
    if (c == '\r') continue;
    line->push_back(c);
    if (c == '\n') break;
  }
  return !line->empty();
}

int file_delete(const std::string& dos_path) {
  Regs r{0x4100, 0, 0, near(dos_path.c_str()), 0};
  return !dos_path.overflowed() && int21(r) ? 0 : -1;
}

int file_read_only(const std::string& dos_path) {
  Regs r{0x4300, 0, 0, near(dos_path.c_str()), 0};
  if (dos_path.overflowed() || !int21(r)) return -1;
  return (r.cx & 1) != 0 ? 1 : 0;
}

int file_set_read_only(const std::string& dos_path, bool read_only) {
  Regs r{0x4300, 0, 0, near(dos_path.c_str()), 0};
  if (dos_path.overflowed() || !int21(r)) return -1;
  std::uint16_t attributes = static_cast<std::uint16_t>((r.cx & 0x26) | (read_only ? 1 : 0));
  Regs w{0x4301, 0, attributes, near(dos_path.c_str()), 0};
  return int21(w) ? 0 : -1;
}

int file_rename(const std::string& from, const std::string& to) {
  if (from.overflowed() || to.overflowed()) return -1;
  // DOS does not replace a file of the new name: it goes first.
  Regs probe{0x4300, 0, 0, near(to.c_str()), 0};
  if (int21(probe) && (probe.cx & 0x10) == 0) file_delete(to);
  Regs r{0x5600, 0, 0, near(from.c_str()), near(to.c_str())};
  return int21(r) ? 0 : -1;
}

std::string hidden_name(const char* name) { return std::string(name); }

int dir_make(const std::string& dos_path) {
  Regs r{0x3900, 0, 0, near(dos_path.c_str()), 0};
  return !dos_path.overflowed() && int21(r) ? 0 : -1;
}

int dir_remove(const std::string& dos_path) {
  Regs r{0x3A00, 0, 0, near(dos_path.c_str()), 0};
  return !dos_path.overflowed() && int21(r) ? 0 : -1;
}

namespace {

// The canonical form DOS gives a path (function 60h), without a final
// backslash; empty on failure.
std::string true_name(const std::string& path) {
  char out[128] = {};
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  Regs r{0x6000, 0, 0, 0, near(out)};
  std::uint32_t si = near(p.c_str());
  std::uint16_t carry;
  std::uint32_t di = r.di;
  asm volatile("int $0x21\n\tsbbw %1, %1" : "+a"(r.ax), "=r"(carry), "+S"(si), "+D"(di) : : "memory", "cc");
  pass_critical_errors();
  if (carry != 0 || p.overflowed()) return std::string();
  std::string t(out);
  while (t.size() > 3 && t.back() == '\\') t.pop_back();
  return t;
}

}  // namespace

bool same_directory(const std::string& a, const std::string& b) {
  std::string ta = true_name(a), tb = true_name(b);
  return !ta.empty() && ta == tb;
}

bool disk_free_space(const std::string& dos_path, FreeSpace* out) {
  std::uint16_t drive = 0;  // the current drive
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char c = dos_path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    drive = static_cast<std::uint16_t>(c - 'A' + 1);
  }
  Regs r{0x3600, 0, 0, drive, 0};
  int21(r);
  if (r.ax == 0xFFFF) return false;
  out->free_units = r.bx;
  out->sectors_per_unit = r.ax;
  out->bytes_per_sector = r.cx;
  return true;
}

void disk_reset() {
  Regs r{0x0D00, 0, 0, 0, 0};
  int21(r);
}

std::string program_dos_path() {
  // After the environment's empty entry: a word (the count of strings
  // that follow, 1) and the program's full path, all within the block.
  std::uint16_t env = dos::far_peek16(dos::psp_environment(dos::psp_segment()));
  if (env == 0) return std::string();
  std::uint32_t size = static_cast<std::uint32_t>(dos::far_peek16(dos::mcb_size(env))) * 16;
  if (size > 0x8000) size = 0x8000;
  auto byte_at = [env](std::uint32_t at) {
    char c = 0;
    dos::far_read({static_cast<std::uint16_t>(at), env}, &c, 1);
    return c;
  };
  // The zero that ends the block: the first byte of an empty one, else the
  // second of two.
  std::uint32_t at = 0;
  while (at < size && !(byte_at(at) == 0 && (at == 0 || byte_at(at - 1) == 0))) ++at;
  at += 1 + 2;  // past it and the count
  std::string path;
  for (; at < size && byte_at(at) != 0; ++at) path.push_back(byte_at(at));
  if (at >= size || path.overflowed()) return std::string();
  return path;
}

// Directory search: function 4Eh and 4Fh with the normal attribute (read-only
// and archive files come too; hidden and system files, directories and the
// label do not), names kept in byte order.
bool dir_find(const std::string& dos_pattern, std::vector<DirEntry>* out) {
  out->clear();
  struct Dta {
    std::uint8_t reserved[21];
    std::uint8_t attribute;
    std::uint16_t time, date;
    std::uint32_t size;
    char name[13];
  } __attribute__((packed)) dta;
  Regs set{0x1A00, 0, 0, near(&dta), 0};
  int21(set);
  Regs r{0x4E00, 0, 0, near(dos_pattern.c_str()), 0};
  if (dos_pattern.overflowed()) return false;
  bool found = int21(r);
  if (!found) {
    // "No more files" (18) and "file not found" (2): a directory without
    // such files, when the directory is there; anything else: it cannot
    // be searched.
    if (r.ax != 18 && r.ax != 2) return false;
    std::string dir = dos_pattern.substr(0, dos_pattern.find_last_of("\\/:") + 1);
    if (dir.size() == 3 && dir[1] == ':') return true;  // a drive's root
    if (dir.size() > 1 && dir.back() != ':') dir.pop_back();
    if (dir.empty()) return true;                           // the current directory
    Regs attributes{0x4300, 0, 0, near(dir.c_str()), 0};
    return int21(attributes) && (attributes.cx & 0x10) != 0;
  }
  while (found) {
    DirEntry e;
    dta.name[12] = '\0';
    e.name = dta.name;
    e.size = dta.size;
    e.read_only = (dta.attribute & 1) != 0;
    // In byte order of the names.
    std::size_t at = out->size();
    if (!out->push_back(e)) return false;  // more files than the list holds
    while (at > 0 && std::strcmp((*out)[at - 1].name.text, e.name.text) > 0) {
      (*out)[at] = (*out)[at - 1];
      --at;
    }
    (*out)[at] = e;
    Regs next{0x4F00, 0, 0, 0, 0};
    found = int21(next);
  }
  return true;
}

}  // namespace tev::platform
