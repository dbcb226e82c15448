// INT 21h, INT 16h and far memory, as dos_calls.h lists them. Each call is
// one inline assembly statement: the register values in, the carry flag
// (set on failure) and the result registers out. ES is given back as it was
// wherever it is changed, since the compiler's string instructions rely on
// ES = DS.
#include "platform/dos/dos_calls.h"

#include <cstddef>

namespace tev::dos {

std::uint16_t own_segment() {
  std::uint16_t s;
  asm volatile("movw %%ds, %0" : "=r"(s));
  return s;
}

void far_read(FarPtr from, void* to, std::uint16_t n) {
  std::uint32_t si = from.off, di = reinterpret_cast<std::uintptr_t>(to), cx = n;
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"(from.seg)
               : "memory");
}

void far_write(FarPtr to, const void* from, std::uint16_t n) {
  std::uint32_t si = reinterpret_cast<std::uintptr_t>(from), di = to.off, cx = n;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tcld\n\trep movsb\n\tpopw %%es"
               : "+S"(si), "+D"(di), "+c"(cx)
               : "r"(to.seg)
               : "memory");
}

std::uint16_t far_peek16(FarPtr at) {
  std::uint16_t v;
  far_read(at, &v, 2);
  return v;
}

void far_poke16(FarPtr at, std::uint16_t value) { far_write(at, &value, 2); }

namespace {

// One INT 21h with AX, BX, CX and DX; returns AX, or -1 when the carry
// flag came back set. *dx_out (when given) receives DX.
long int21(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint32_t dx,
           std::uint16_t* dx_out = nullptr) {
  std::uint16_t carry;
  std::uint32_t d = dx;
  asm volatile("int $0x21\n\tsbbw %1, %1" : "+a"(ax), "=r"(carry), "+b"(bx), "+c"(cx), "+d"(d) : : "memory", "cc");
  if (dx_out != nullptr) *dx_out = static_cast<std::uint16_t>(d);
  return carry ? -1 : static_cast<long>(ax);
}

}  // namespace

int open_file(const char* path, int mode) {
  long r = int21(static_cast<std::uint16_t>(0x3D00 | (mode & 3)), 0, 0, reinterpret_cast<std::uintptr_t>(path));
  return r < 0 ? -1 : static_cast<int>(r);
}

int create_file(const char* path) {
  long r = int21(0x3C00, 0, 0, reinterpret_cast<std::uintptr_t>(path));
  return r < 0 ? -1 : static_cast<int>(r);
}

int close_file(int handle) {
  return int21(0x3E00, static_cast<std::uint16_t>(handle), 0, 0) < 0 ? -1 : 0;
}

long read_file(int handle, void* buf, std::uint16_t n) {
  return int21(0x3F00, static_cast<std::uint16_t>(handle), n, reinterpret_cast<std::uintptr_t>(buf));
}

long write_file(int handle, const void* buf, std::uint16_t n) {
  return int21(0x4000, static_cast<std::uint16_t>(handle), n, reinterpret_cast<std::uintptr_t>(buf));
}

bool seek_file(int handle, std::uint32_t offset) {
  return int21(0x4200, static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(offset >> 16),
               offset & 0xFFFFu) >= 0;
}

bool force_duplicate(int source, int copy) {
  return int21(0x4600, static_cast<std::uint16_t>(source), static_cast<std::uint16_t>(copy), 0) >= 0;
}

namespace {

// The EXEC parameter block: environment (0: the caller's), the command
// tail and the two FCBs, as far addresses.
struct ExecBlock {
  std::uint16_t environment;
  FarPtr tail;
  FarPtr fcb1;
  FarPtr fcb2;
} __attribute__((packed));

ExecBlock exec_block;
char exec_tail[128];

}  // namespace

// DOS keeps no register but CS:IP across EXEC in every version: the stack
// pointer and the registers the compiler keeps live go to the code segment
// and come back from there.
extern "C" std::uint32_t tev_exec_esp;
asm(R"(
  .pushsection .text.tev_exec,"ax"
  .code16
  .globl tev_exec_esp, tev_exec
  .balign 4
tev_exec_esp:
  .long 0
tev_exec:
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl %ebp
  movl 20(%esp), %edx
  movl 24(%esp), %ebx
  movl %esp, %cs:tev_exec_esp
  movw $0x4B00, %ax
  int $0x21
  cli
  movw %cs, %bx
  movw %bx, %ss
  movl %cs:tev_exec_esp, %esp
  sti
  movw %bx, %ds
  movw %bx, %es
  sbbl %ecx, %ecx
  movzwl %ax, %eax
  orl %ecx, %eax
  popl %ebp
  popl %edi
  popl %esi
  popl %ebx
  retl
  .code16gcc
  .popsection
)");
extern "C" long tev_exec(const char* path, ExecBlock* block);

int run_program(const char* path, const char* tail) {
  std::size_t n = 0;
  while (tail[n] != '\0' && n < 126) {
    exec_tail[1 + n] = tail[n];
    ++n;
  }
  exec_tail[0] = static_cast<char>(n);
  exec_tail[1 + n] = '\r';
  const std::uint16_t seg = own_segment();
  exec_block = {0, {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(exec_tail)), seg}, {0x5C, seg}, {0x6C, seg}};
  if (tev_exec(path, &exec_block) < 0) return -1;
  std::uint16_t ax = 0x4D00;
  asm volatile("int $0x21" : "+a"(ax) : : "memory");
  return ax & 0xFF;
}

void terminate(int code) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  asm volatile("int $0x21" : : "a"(ax));
  __builtin_unreachable();
}

std::uint16_t current_psp() {
  std::uint16_t ax = 0x5100, bx;
  asm volatile("int $0x21" : "+a"(ax), "=b"(bx) : : "memory");
  return bx;
}

void set_current_psp(std::uint16_t psp) {
  std::uint16_t ax = 0x5000;
  asm volatile("int $0x21" : "+a"(ax) : "b"(psp) : "memory");
}

FarPtr get_vector(int number) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x3500 | (number & 0xFF)), bx, es;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w2\n\tpopw %%es" : "+a"(ax), "=b"(bx), "=r"(es) : : "memory");
  return {bx, es};
}

void set_vector(int number, FarPtr handler) {
  std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | (number & 0xFF));
  std::uint32_t dx = handler.off;
  asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds" : "+a"(ax), "+d"(dx) : "r"(handler.seg) : "memory");
}

bool resize_block(std::uint16_t seg, std::uint16_t paragraphs) {
  std::uint16_t ax = 0x4A00, carry;
  std::uint16_t bx = paragraphs;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tint $0x21\n\tsbbw %1, %1\n\tpopw %%es"
               : "+a"(ax), "=r"(carry), "+b"(bx)
               : "r"(seg)
               : "memory", "cc");
  return carry == 0;
}

std::uint16_t allocate_block(std::uint16_t paragraphs, std::uint16_t* largest) {
  std::uint16_t ax = 0x4800, carry, bx = paragraphs;
  asm volatile("int $0x21\n\tsbbw %1, %1" : "+a"(ax), "=r"(carry), "+b"(bx) : : "memory", "cc");
  if (carry) {
    if (largest != nullptr) *largest = bx;
    return 0;
  }
  if (largest != nullptr) *largest = paragraphs;
  return ax;
}

bool free_block(std::uint16_t seg) {
  std::uint16_t ax = 0x4900, carry;
  asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tsbbw %1, %1\n\tpopw %%es"
               : "+a"(ax), "=r"(carry)
               : "r"(seg)
               : "memory", "cc");
  return carry == 0;
}

bool key_waiting() {
  std::uint16_t ax = 0x0100, zero;
  asm volatile("int $0x16\n\tsetz %b1" : "+a"(ax), "=q"(zero) : : "cc");
  return (zero & 0xFF) == 0;
}

int read_key() {
  std::uint16_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc");
  int ascii = ax & 0xFF;
  return ascii != 0 && ascii != 0xE0 ? ascii : 256 + (ax >> 8);
}

bool store_key(int ascii) {
  std::uint16_t ax = 0x0500;
  std::uint16_t cx = static_cast<std::uint16_t>(ascii & 0xFF);
  asm volatile("int $0x16" : "+a"(ax) : "c"(cx) : "cc");
  return (ax & 0xFF) == 0;
}

}  // namespace tev::dos
