/* An .EXE program in the small model: the code in one segment (offsets from
   0), then constants, data, bss and stack in the next (offsets from 16, so
   that no object has the address 0). The file is a 32-byte MZ header with
   no relocations, the code, and the data; DOS loads it behind the PSP and
   enters at CS:0 with SS the data segment (code paragraphs above the load
   segment) and SP at the stack's end; bss and stack follow in memory
   (header's minimum allocation) and are zeroed by the start-up code. */
OUTPUT_FORMAT(binary)
ENTRY(start)
SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_bytes % 512)                       /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)               /* pages */
    SHORT(0)                                        /* relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* minimum allocation */
    SHORT(__extra_paragraphs)                       /* maximum allocation */
    SHORT(__code_paragraphs)                        /* SS */
    SHORT(__memory_end)                             /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(start)                                    /* IP */
    SHORT(0)                                        /* CS */
    SHORT(0x1C)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    . = 32;
  }
  .text 0 : AT(32) {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;
  /* Every section of the data segment lies in the file at the data
     segment's start plus its offset (given, so that no alignment of a
     section moves it in the file alone). */
  __data_file = 32 + SIZEOF(.text);
  .rodata 16 : AT(__data_file + 16) { *(.rodata .rodata.*) }
  .init_array : AT(__data_file + ADDR(.init_array)) {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*) .init_array))
    __init_array_end = .;
  }
  .data : AT(__data_file + ADDR(.data)) { *(.data .data.*) . = ALIGN(16); }
  __image_end = .;
  __file_bytes = __data_file + __image_end;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss) *(SORT(.bss.*)) *(COMMON)  /* .bss.zz_stack last */
    . = ALIGN(16);
    __bss_end = .;
  }
  __memory_end = .;
  __extra_paragraphs = (__memory_end - __image_end) / 16;
  __program_paragraphs = 16 + __code_paragraphs + __memory_end / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) }
}
ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit one 64 KB segment")
ASSERT(__memory_end <= 0x10000, "data, bss and stack do not fit one 64 KB segment")
ASSERT(LOADADDR(.data) == __data_file + ADDR(.data), "the data lie in the file where the header says")
