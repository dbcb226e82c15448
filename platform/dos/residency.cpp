// The INT 2Fh entry, the stack and PSP switches around each request, and
// removal; see residency.h.
//
// Layout of the handler's state: the multiplex number and the previous
// handler lie in the code, where the entry reads them through CS before it
// has loaded DS; the rest is ordinary data.
#include "platform/dos/residency.h"

#include <cstring>

#include "platform/dos/dos_calls.h"
#include "platform/call_blocks.h"

extern "C" {
void tev_int2f_handler();
// Records the service's stack (EBX, ESI, EDI, EBP and the return address on
// it) and ends with INT 21h 31h keeping the paragraphs; comes back when the
// first request arrives.
void tev_go_resident(std::uint16_t paragraphs);
// Records the service's stack the same way and returns to the caller of the
// request; comes back when the next request arrives.
void tev_return_to_caller();

extern std::uint8_t tev_mux_id;
extern tev::dos::FarPtr tev_old_int2f;
std::uint32_t tev_service_esp;
std::uint16_t tev_service_psp;
std::uint16_t tev_caller_psp;
std::uint16_t tev_caller_ss;
std::uint32_t tev_caller_esp;
std::uint32_t tev_caller_regs[7];  // EAX EBX ECX EDX ESI EDI EBP
tev::dos::FarPtr tev_request_ptr;
tev::dos::FarPtr tev_reply_ptr;
}

asm(R"(
  .pushsection .text.tev_int2f,"ax"
  .code16
  .globl tev_mux_id, tev_old_int2f, tev_int2f_handler, tev_go_resident, tev_return_to_caller
tev_mux_id:
  .byte 0
  .balign 2
tev_old_int2f:
  .word 0, 0

tev_int2f_handler:
  cmpb %cs:tev_mux_id, %ah
  je 1f
  ljmp *%cs:tev_old_int2f
1:
  sti
  testb %al, %al
  jnz 2f
  movb $1, %al
  iret
2:
  cld
  pushw %ax
  pushw %bx
  pushw %cx
  pushw %dx
  pushw %si
  pushw %di
  pushw %bp
  pushw %ds
  pushw %es
  movl %eax, %cs:tev_caller_regs
  movl %ebx, %cs:tev_caller_regs+4
  movl %ecx, %cs:tev_caller_regs+8
  movl %edx, %cs:tev_caller_regs+12
  movl %esi, %cs:tev_caller_regs+16
  movl %edi, %cs:tev_caller_regs+20
  movl %ebp, %cs:tev_caller_regs+24
  movw %si, %cs:tev_request_ptr
  movw %ds, %cs:tev_request_ptr+2
  movw %di, %cs:tev_reply_ptr
  movw %es, %cs:tev_reply_ptr+2
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ss, tev_caller_ss
  movl %esp, tev_caller_esp
  cli
  movw %ax, %ss
  movl tev_service_esp, %esp
  sti
  movb $0x51, %ah
  int $0x21
  movw %bx, tev_caller_psp
  movb $0x50, %ah
  movw tev_service_psp, %bx
  int $0x21
  popl %ebp
  popl %edi
  popl %esi
  popl %ebx
  retl

tev_go_resident:
  movw 4(%esp), %dx
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl %ebp
  movl %esp, tev_service_esp
  movw $0x3100, %ax
  int $0x21

tev_return_to_caller:
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl %ebp
  movl %esp, tev_service_esp
  movb $0x50, %ah
  movw tev_caller_psp, %bx
  int $0x21
  cli
  movw tev_caller_ss, %ss
  movl tev_caller_esp, %esp
  sti
  movl tev_caller_regs, %eax
  movl tev_caller_regs+4, %ebx
  movl tev_caller_regs+8, %ecx
  movl tev_caller_regs+12, %edx
  movl tev_caller_regs+16, %esi
  movl tev_caller_regs+20, %edi
  movl tev_caller_regs+24, %ebp
  popw %es
  popw %ds
  popw %bp
  popw %di
  popw %si
  popw %dx
  popw %cx
  popw %bx
  popw %ax
  iret
  .code16gcc
  .popsection
)");

namespace tev::dos {
namespace {

ServeFunction serve_function = nullptr;
std::uint8_t request_copy[request_block_size];
std::uint8_t reply_copy[reply_block_size];

// At most n bytes from off on that stay inside the segment.
std::uint16_t within_segment(std::uint16_t off, int n) {
  std::uint32_t room = 0x10000u - off;
  return static_cast<std::uint16_t>(room < static_cast<std::uint32_t>(n) ? room : static_cast<std::uint32_t>(n));
}

// One request: the blocks copied in (the reply as the caller holds it, so
// that what the function leaves alone goes back unchanged), one pass, the
// reply copied out.
void serve_request() {
  std::memset(request_copy, 0, sizeof request_copy);
  far_read(tev_request_ptr, request_copy, within_segment(tev_request_ptr.off, request_block_size));
  const std::uint16_t n = within_segment(tev_reply_ptr.off, reply_length(request_copy[0]));
  std::memset(reply_copy, 0, sizeof reply_copy);
  far_read(tev_reply_ptr, reply_copy, n);
  serve_function(request_copy, reply_copy);
  far_write(tev_reply_ptr, reply_copy, n);
}

FarPtr handler_address() {
  return {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&tev_int2f_handler)), own_segment()};
}

}  // namespace

int reply_length(int function) {
  switch (function) {
    case 0: return 8;
    case 1: return 4;
    case 2: return 8;
    case 3: return 39;
    case 4: case 5: case 6: case 7: return 164;
    case 8: return 8;
    case 21: return 36;
    case 22: return 6;
    case 23: return 11;
    case 24: return 15;
    default: return 4;
  }
}

void run_resident(int multiplex_id, ServeFunction serve) {
  serve_function = serve;
  tev_mux_id = static_cast<std::uint8_t>(multiplex_id);
  tev_old_int2f = get_vector(0x2F);
  set_vector(0x2F, handler_address());
  tev_service_psp = current_psp();
  // The standard handles go: a resident copy keeping a redirected output
  // file open would hold it for its whole life, and what later programs
  // append to that file would be lost. The service writes nothing while
  // it serves.
  for (int handle = 0; handle < 5; ++handle) close_file(handle);
  tev_go_resident(far_peek16(mcb_size(tev_service_psp)));
  for (;;) {
    serve_request();
    tev_return_to_caller();
  }
}

int remove_service() {
  FarPtr now = get_vector(0x2F);
  FarPtr ours = handler_address();
  if (now.seg != ours.seg || now.off != ours.off) return 1;
  far_poke16(mcb_owner(tev_service_psp), tev_caller_psp);
  std::uint16_t env = far_peek16(psp_environment(tev_service_psp));
  if (env != 0) far_poke16(mcb_owner(env), tev_caller_psp);
  set_vector(0x2F, tev_old_int2f);
  return 0;
}

}  // namespace tev::dos
