// KEYS.COM: a resident program of the DOS tests that types a script of
// keys into the program that runs after it and reads back what that
// program shows and sounds.
//
//   KEYS SCRIPT        loads SCRIPT and stays resident
//
// SCRIPT: records of 24 bytes: type (1), count (1), key (2: character code
// in the low byte, scan code in the high byte, as the BIOS keeps a key),
// text (20, zero-padded):
//   0  a key typed when the program waits for one: it has called INT 16h
//      to read a key (function 00h or 10h) and the BIOS buffer is empty;
//   1  a key typed ahead: put into the buffer as soon as it is empty;
//   2  from here on, the next `count` opens (INT 21h 3Dh) of a path that
//      ends in the text fail as a drive that is not ready does: INT 24h is
//      raised (drive A, error 2, fail allowed) and the call fails with
//      error 15h;
//   3  at the next wait, "the next floppy": every file of the directory
//      the text names (such as A:\DISK2) moves into the root of its drive;
//   4  from here on, after `count` reads (INT 21h 3Fh) of 4,096 bytes or
//      more have passed, the next such read fails as a floppy taken out
//      does: INT 24h (a read fault) and error 1Eh;
//   5  from here on, after `count` writes (INT 21h 40h) of fewer than 64
//      bytes have passed, the next such write fails as a write-protected
//      disk does: INT 24h (a write fault) and error 1Dh.
// Keys go into the BIOS buffer on the timer tick, one at a time. The timer
// runs at 1 kHz while KEYS is resident (every 55th tick or so goes on to
// the BIOS, which keeps its 18.2 ticks a second) so that the speaker can be
// watched: each tick notes whether port 61h has the speaker on.
//
// At every wait, before the key for it is typed, the screen is appended to
// C:\SCREENS.DAT: "SCR1", the video mode, the cursor column and row (from
// 0), the number of speaker tones since the last screen (at most 16), their
// lengths in ms (16 words), then the 4,000 bytes of video memory (B800h,
// B000h in mode 7).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "KEYS";

namespace {
constexpr int kRecords = 128;
}

extern "C" {
struct ScriptRecord {
  std::uint8_t type;
  std::uint8_t count;
  std::uint16_t key;
  char text[20];
} __attribute__((packed));

// Shared with the handlers below (reached through CS).
ScriptRecord tsr_script[kRecords];
std::uint16_t tsr_head = 0;   // next record
std::uint16_t tsr_total = 0;  // records loaded
std::uint8_t tsr_pending = 0;  // the program waits for a key of type 0
std::uint8_t tsr_busy = 0;     // our own code runs: INT 21h goes straight on
std::uint16_t tsr_fail_record = 0;  // record of the armed failure
std::uint8_t tsr_fail_left = 0;     // opens still to fail
std::uint8_t tsr_read_armed = 0;    // a large read is to fail
std::uint8_t tsr_read_skip = 0;     // large reads to let pass first
std::uint8_t tsr_write_armed = 0;   // a small write is to fail
std::uint8_t tsr_write_skip = 0;    // small writes to let pass first
std::uint16_t tsr_cur_run = 0;      // ms of the tone sounding now
struct ScreenHeader {
  char magic[4];
  std::uint8_t mode, column, row, tones;
  std::uint16_t tone_ms[16];
} __attribute__((packed));
ScreenHeader tsr_header = {{'S', 'C', 'R', '1'}, 0, 0, 0, 0, {}};
std::uint16_t tsr_arg_off = 0, tsr_arg_seg = 0;  // the path of an open

void tsr_int08();
void tsr_int16();
void tsr_int21();
extern tev::dos::FarPtr tsr_old08, tsr_old16, tsr_old21;
void tsr_at_wait();
int tsr_check_open();
}

// The handlers. INT 08h: the speaker's state, the next key, then the BIOS
// (at its own rate) or the end of interrupt. INT 16h and INT 21h run the
// C++ parts on KEYS's own stack (tsr_call) and go on to the handlers before.
asm(R"(
  .pushsection .text.keys,"ax"
  .code16
  .globl tsr_int08, tsr_int16, tsr_int21, tsr_old08, tsr_old16, tsr_old21
  .balign 2
tsr_old08: .word 0, 0
tsr_old16: .word 0, 0
tsr_old21: .word 0, 0
tsr_acc: .word 0
tsr_saved_ss: .word 0
tsr_saved_esp: .long 0
tsr_target: .long 0
tsr_result: .long 0

tsr_int08:
  pushw %ax
  pushw %bx
  pushw %es
  inb $0x61, %al
  andb $3, %al
  cmpb $3, %al
  jne 1f
  incw %cs:tsr_cur_run
  jmp 2f
1:
  cmpw $0, %cs:tsr_cur_run
  je 2f
  movzbw %cs:tsr_header+7, %bx
  cmpw $16, %bx
  jae 3f
  shlw $1, %bx
  movw %cs:tsr_cur_run, %ax
  movw %ax, %cs:tsr_header+8(%bx)
  incb %cs:tsr_header+7
3:
  movw $0, %cs:tsr_cur_run
2:
  callw tsr_feed
  addw $1193, %cs:tsr_acc
  jc 4f
  movb $0x20, %al
  outb %al, $0x20
  popw %es
  popw %bx
  popw %ax
  iretw
4:
  popw %es
  popw %bx
  popw %ax
  ljmpw *%cs:tsr_old08

# The script's head: failures armed at once; a key of type 1 when the
# buffer is empty, of type 0 when the program also waits; type 3 waits for
# the program.
tsr_feed:
5:
  movw %cs:tsr_head, %bx
  cmpw %cs:tsr_total, %bx
  jae 9f
  imulw $24, %bx, %bx
  movb %cs:tsr_script(%bx), %al
  cmpb $2, %al
  jne 6f
  movw %cs:tsr_head, %ax
  movw %ax, %cs:tsr_fail_record
  movb %cs:tsr_script+1(%bx), %al
  movb %al, %cs:tsr_fail_left
  incw %cs:tsr_head
  jmp 5b
6:
  cmpb $4, %al
  jne 10f
  movb %cs:tsr_script+1(%bx), %al
  movb %al, %cs:tsr_read_skip
  movb $1, %cs:tsr_read_armed
  incw %cs:tsr_head
  jmp 5b
10:
  cmpb $5, %al
  jne 11f
  movb %cs:tsr_script+1(%bx), %al
  movb %al, %cs:tsr_write_skip
  movb $1, %cs:tsr_write_armed
  incw %cs:tsr_head
  jmp 5b
11:
  cmpb $3, %al
  je 9f
  cmpb $0, %al
  jne 7f
  cmpb $0, %cs:tsr_pending
  je 9f
7:
  movw %cs:tsr_script+2(%bx), %ax
  pushw %ax
  movw $0x40, %ax
  movw %ax, %es
  popw %ax
  movw %es:0x1C, %bx
  cmpw %es:0x1A, %bx
  jne 9f
  movw %ax, %es:(%bx)
  addw $2, %bx
  cmpw %es:0x82, %bx
  jb 8f
  movw %es:0x80, %bx
8:
  movw %bx, %es:0x1C
  movb $0, %cs:tsr_pending
  incw %cs:tsr_head
9:
  retw

# Runs the C++ function at tsr_target on KEYS's stack with DS = ES = SS =
# CS, every register of the caller kept; its result in tsr_result.
tsr_call:
  pushal
  pushw %ds
  pushw %es
  movb $1, %cs:tsr_busy
  cli
  movw %ss, %cs:tsr_saved_ss
  movl %esp, %cs:tsr_saved_esp
  movw %cs, %ax
  movw %ax, %ss
  movl $tsr_stack+2048, %esp
  sti
  movw %ax, %ds
  movw %ax, %es
  cld
  calll *tsr_target
  movl %eax, tsr_result
  cli
  movw %cs:tsr_saved_ss, %ss
  movl %cs:tsr_saved_esp, %esp
  sti
  movb $0, %cs:tsr_busy
  popw %es
  popw %ds
  popal
  retw

tsr_int16:
  cmpb $0x00, %ah
  je 1f
  cmpb $0x10, %ah
  je 1f
  ljmpw *%cs:tsr_old16
1:
  cmpb $0, %cs:tsr_pending
  jne 2f
  movl $tsr_at_wait, %cs:tsr_target
  callw tsr_call
2:
  ljmpw *%cs:tsr_old16

tsr_int21:
  cmpb $0x40, %ah
  jne 5f
  cmpb $0, %cs:tsr_busy
  jne 1f
  cmpb $0, %cs:tsr_write_armed
  je 1f
  cmpw $64, %cx
  jae 1f
  cmpb $0, %cs:tsr_write_skip
  je 6f
  decb %cs:tsr_write_skip
  jmp 1f
6:
  # A write fault, as DOS reports one: INT 24h, then the call fails.
  movb $0, %cs:tsr_write_armed
  pushw %bp
  pushw %si
  pushw %di
  movw $0x3900, %ax
  movw $0x000A, %di
  xorw %bp, %bp
  xorw %si, %si
  int $0x24
  popw %di
  popw %si
  movw $0x001D, %ax
  movw %sp, %bp
  orw $1, %ss:6(%bp)
  popw %bp
  iretw
5:
  cmpb $0x3F, %ah
  jne 3f
  cmpb $0, %cs:tsr_read_armed
  je 1f
  cmpw $4096, %cx
  jb 1f
  cmpb $0, %cs:tsr_read_skip
  je 4f
  decb %cs:tsr_read_skip
  jmp 1f
4:
  # A read fault, as DOS reports one: INT 24h, then the call fails.
  movb $0, %cs:tsr_read_armed
  pushw %bp
  pushw %si
  pushw %di
  movw $0x3800, %ax
  movw $0x000B, %di
  xorw %bp, %bp
  xorw %si, %si
  int $0x24
  popw %di
  popw %si
  movw $0x001E, %ax
  movw %sp, %bp
  orw $1, %ss:6(%bp)
  popw %bp
  iretw
3:
  cmpb $0x3D, %ah
  jne 1f
  cmpb $0, %cs:tsr_busy
  jne 1f
  cmpb $0, %cs:tsr_fail_left
  je 1f
  movw %dx, %cs:tsr_arg_off
  movw %ds, %cs:tsr_arg_seg
  movl $tsr_check_open, %cs:tsr_target
  callw tsr_call
  cmpl $0, %cs:tsr_result
  jne 2f
1:
  ljmpw *%cs:tsr_old21
2:
  # As DOS does for a drive that is not ready: INT 24h, then the call fails.
  pushw %bp
  pushw %si
  pushw %di
  movw $0x3800, %ax
  movw $0x0002, %di
  xorw %bp, %bp
  xorw %si, %si
  int $0x24
  popw %di
  popw %si
  movw $0x0015, %ax
  movw %sp, %bp
  orw $1, %ss:6(%bp)
  popw %bp
  iretw
  .code16gcc
  .popsection
)");

// KEYS's own stack for the C++ parts.
__attribute__((section(".bss.keys_stack"), used)) char tsr_stack[2048];

namespace {

using namespace tev::dos;

void append_screen() {
  tsr_header.mode = 0;
  far_read({0x49, 0x40}, &tsr_header.mode, 1);
  far_read({0x50, 0x40}, &tsr_header.column, 1);
  far_read({0x51, 0x40}, &tsr_header.row, 1);
  int h = open_file("C:\\SCREENS.DAT", 1);
  if (h < 0) h = create_file("C:\\SCREENS.DAT");
  if (h < 0) return;
  std::uint16_t ax = 0x4202, bx = static_cast<std::uint16_t>(h), cx = 0, dx = 0;
  asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
  write_file(h, &tsr_header, sizeof tsr_header);
  static char screen[4000];
  far_read({0, static_cast<std::uint16_t>(tsr_header.mode == 7 ? 0xB000 : 0xB800)}, screen, sizeof screen);
  write_file(h, screen, sizeof screen);
  close_file(h);
  tsr_header.tones = 0;
  std::memset(tsr_header.tone_ms, 0, sizeof tsr_header.tone_ms);
}

// Moves every file of dir (such as "A:\DISK2") into the root of its drive.
void next_floppy(const char* dir) {
  struct Dta {
    std::uint8_t reserved[21];
    std::uint8_t attribute;
    std::uint16_t time, date;
    std::uint32_t size;
    char name[13];
  } __attribute__((packed)) dta;
  // The program's own DTA comes back afterwards.
  std::uint16_t ax = 0x2F00, bx = 0, es = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w2\n\tpopw %%es" : "+a"(ax), "+b"(bx), "=r"(es) : : "memory");
  std::uint16_t set = 0x1A00;
  std::uint32_t dx = reinterpret_cast<std::uintptr_t>(&dta);
  asm volatile("int $0x21" : "+a"(set), "+d"(dx) : : "memory");
  char pattern[40];
  std::snprintf(pattern, sizeof pattern, "%s\\*.*", dir);
  char names[32][13];
  int n = 0;
  std::uint16_t fn = 0x4E00, carry;
  std::uint16_t cx = 0;
  dx = reinterpret_cast<std::uintptr_t>(pattern);
  asm volatile("int $0x21\n\tsbbw %1, %1" : "+a"(fn), "=r"(carry), "+c"(cx), "+d"(dx) : : "memory", "cc");
  while (carry == 0 && n < 32) {
    std::memcpy(names[n++], dta.name, 13);
    fn = 0x4F00;
    asm volatile("int $0x21\n\tsbbw %1, %1" : "+a"(fn), "=r"(carry) : : "memory", "cc");
  }
  for (int i = 0; i < n; ++i) {
    char from[48], to[24];
    std::snprintf(from, sizeof from, "%s\\%s", dir, names[i]);
    std::snprintf(to, sizeof to, "%c:\\%s", dir[0], names[i]);
    std::uint16_t r = 0x5600;
    std::uint32_t d = reinterpret_cast<std::uintptr_t>(from), di = reinterpret_cast<std::uintptr_t>(to);
    asm volatile("int $0x21" : "+a"(r), "+d"(d), "+D"(di) : : "memory", "cc");
  }
  // A floppy change: DOS forgets what it buffered of the drive.
  std::uint16_t reset = 0x0D00;
  asm volatile("int $0x21" : "+a"(reset) : : "memory");
  std::uint16_t back = 0x1A00;
  std::uint32_t bdx = bx;
  asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds" : "+a"(back), "+d"(bdx) : "r"(es) : "memory");
}

bool buffer_empty() { return far_peek16({0x1A, 0x40}) == far_peek16({0x1C, 0x40}); }

}  // namespace

extern "C" void tsr_at_wait() {
  if (!buffer_empty()) return;
  append_screen();
  if (tsr_head < tsr_total && tsr_script[tsr_head].type == 3) {
    next_floppy(tsr_script[tsr_head].text);
    ++tsr_head;
  }
  asm volatile("cli");
  if (buffer_empty()) tsr_pending = 1;
  asm volatile("sti");
}

extern "C" int tsr_check_open() {
  const char* name = tsr_script[tsr_fail_record].text;
  std::size_t n = std::strlen(name);
  char path[128];
  far_read({tsr_arg_off, tsr_arg_seg}, path, sizeof path - 1);
  path[sizeof path - 1] = '\0';
  std::size_t len = std::strlen(path);
  if (len < n || std::strcmp(path + len - n, name) != 0) return 0;
  --tsr_fail_left;
  return 1;
}

int dos_main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: KEYS SCRIPT\n", stderr);
    return 1;
  }
  int h = open_file(argv[1], 0);
  if (h < 0) {
    std::fprintf(stderr, "KEYS: cannot open %s\n", argv[1]);
    return 1;
  }
  long got = read_file(h, tsr_script, sizeof tsr_script);
  close_file(h);
  if (got < 0) return 1;
  tsr_total = static_cast<std::uint16_t>(got / static_cast<long>(sizeof(ScriptRecord)));
  std::printf("KEYS: %u records\n", static_cast<unsigned>(tsr_total));
  std::fflush(stdout);
  const std::uint16_t cs = own_segment();
  auto at = [cs](void (*f)()) {
    return FarPtr{static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(f)), cs};
  };
  asm volatile("cli");
  tsr_old08 = get_vector(0x08);
  tsr_old16 = get_vector(0x16);
  tsr_old21 = get_vector(0x21);
  set_vector(0x08, at(&tsr_int08));
  set_vector(0x16, at(&tsr_int16));
  set_vector(0x21, at(&tsr_int21));
  // The timer at 1,000 Hz (1,193,182 / 1,193).
  asm volatile("movb $0x36, %%al\n\toutb %%al, $0x43\n\tmovw $1193, %%ax\n\toutb %%al, $0x40\n\tmovb %%ah, %%al\n\toutb %%al, $0x40"
               : : : "ax");
  asm volatile("sti");
  for (int handle = 0; handle < 5; ++handle) close_file(handle);
  std::uint16_t dx = program_paragraphs();
  std::uint16_t ax = 0x3100;
  asm volatile("int $0x21" : : "a"(ax), "d"(dx));
  return 0;
}
