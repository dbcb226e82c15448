// The entry of an .EXE program (small model: the code in one segment, data,
// bss and stack in the next, dos/exe.ld). DOS enters at CS:0 with DS = ES =
// the PSP and SS:SP as the header gives them, SS the data segment: DS and
// ES are set to it (the compiled code takes DS = ES = SS), the stack moves
// to the runtime's own, the bss is zeroed and the PSP noted before
// runtime_start runs.

asm(R"(
  .pushsection .text.start,"ax"
  .code16
  .globl start
start:
  movw %ds, %bx
  movw %ss, %ax
  movw %ax, %ds
  movw %ax, %es
  cli
  movl $tev_stack+24576, %esp
  sti
  cld
  xorl %ebp, %ebp
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorw %ax, %ax
  rep stosb
  movw %bx, tev_psp_segment
  calll tev_runtime_start
  .code16gcc
  .popsection
)");

// The stack (24 KB), at the end of the bss.
__attribute__((section(".bss.zz_stack"), used)) char tev_stack[24576];
