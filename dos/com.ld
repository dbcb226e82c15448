/* A .COM program: one segment, loaded at offset 100h behind the PSP, the
   start-up code first. The bytes of the file are text, rodata and data; bss
   and the stack follow in memory and are zeroed by the start-up code. */
OUTPUT_FORMAT(binary)
ENTRY(start)
SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*) .init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss) *(SORT(.bss.*)) *(COMMON)  /* .bss.zz_stack last */
    . = ALIGN(16);
    __bss_end = .;
  }
  __memory_end = .;
  __program_paragraphs = (__memory_end + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) }
}
ASSERT(__memory_end <= 0x10000, "program, data and stack do not fit one 64 KB segment")
