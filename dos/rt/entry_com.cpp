// The entry of a .COM program (tiny model). DOS enters at offset 100h with
// CS = DS = ES = SS = the PSP and the whole largest memory block given to
// the program: the stack moves to the runtime's own, the bss is zeroed and
// the PSP (our own segment) noted before runtime_start runs.

asm(R"(
  .pushsection .text.start,"ax"
  .code16
  .globl start
start:
  cli
  movl $tev_stack+6144, %esp
  sti
  cld
  xorl %ebp, %ebp
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorw %ax, %ax
  rep stosb
  movw %ds, tev_psp_segment
  calll tev_runtime_start
  .code16gcc
  .popsection
)");

// The stack (6 KB), at the end of the bss.
__attribute__((section(".bss.zz_stack"), used)) char tev_stack[6144];
