// setjmp and longjmp for the 32-bit registers that -m16 code uses. The
// buffer: EBX, ESI, EDI, EBP, the stack pointer after the return, and the
// return address (a near call of this code pushes 32 bits).
asm(R"(
  .pushsection .text.setjmp,"ax"
  .code16
  .globl setjmp
setjmp:
  movl 4(%esp), %eax
  movl %ebx, 0(%eax)
  movl %esi, 4(%eax)
  movl %edi, 8(%eax)
  movl %ebp, 12(%eax)
  leal 4(%esp), %ecx
  movl %ecx, 16(%eax)
  movl (%esp), %ecx
  movl %ecx, 20(%eax)
  xorl %eax, %eax
  retl

  .globl longjmp
longjmp:
  movl 4(%esp), %edx
  movl 8(%esp), %eax
  testl %eax, %eax
  jnz 1f
  incl %eax
1:
  movl 0(%edx), %ebx
  movl 4(%edx), %esi
  movl 8(%edx), %edi
  movl 12(%edx), %ebp
  movl 16(%edx), %esp
  jmpl *20(%edx)
  .code16gcc
  .popsection
)");
