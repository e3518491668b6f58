/* The layout of the Windows player that songbox-pack compresses whole with
   its song (tools/pack/pe_image_pack.h): that of tiny_windows.ld, but for the
   code and the read-only data, each a section of its own, so that the
   compressor filters the code's branches and nothing else.

   - .idata: the import tables with the initialised data, left uncompressed
     (the loader writes the one, the program the other);
   - .bss: the zero-filled tables;
   - .text: the code alone;
   - .rdata: read-only data, last, where songbox-pack puts the song's
     resources before it compresses .text and .rdata together. */
OUTPUT_FORMAT(pei-x86-64)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .idata __image_base__ + __section_alignment__ :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);  /* the end of the import directory */
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    __data_start__ = .;
    *(.data) *(.data2) *(SORT(.data$*))
    __data_end__ = .;
  }
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = .;
    *(.bss) *(SORT(.bss$*)) *(COMMON)
    __bss_end__ = .;
  }
  .text BLOCK(__section_alignment__) :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
  }
  .rdata BLOCK(__section_alignment__) :
  {
    /* The constructor and destructor lists that __main runs, as the MinGW
       run-time library expects them: -1, the entries, 0. */
    ___CTOR_LIST__ = .; __CTOR_LIST__ = .;
    LONG (-1); LONG (-1); KEEP (*(.ctors)) KEEP (*(.ctor)) KEEP (*(SORT_BY_NAME(.ctors.*))) LONG (0); LONG (0);
    ___DTOR_LIST__ = .; __DTOR_LIST__ = .;
    LONG (-1); LONG (-1); KEEP (*(.dtors)) KEEP (*(.dtor)) KEEP (*(SORT_BY_NAME(.dtors.*))) LONG (0); LONG (0);
    *(.rdata) *(SORT(.rdata$*))
  }
  /* The unwind tables of the few library functions (.pdata, and .xdata,
     which only .pdata refers to) are left out: the player raises no
     exceptions and catches none. */
  /DISCARD/ :
  {
    *(.pdata*) *(.xdata*) *(.rsrc*) *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
