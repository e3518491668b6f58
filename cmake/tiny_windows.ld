/* The compo player's layout on Windows: three sections instead of eight, so
   that the headers fit in 512 bytes and little of the file is padding to the
   512-byte file alignment.

   - .idata: the import tables with the initialised data (both written to:
     the one by the loader, the other by the program);
   - .bss: the zero-filled tables, which take no room in the file;
   - .text: code and read-only data, last, so that songbox-pack can put the
     song's resource directory at its end and grow it there without moving
     anything the code refers to.

   The unwind tables of the few library functions (.pdata) are left out: the
   player raises no exceptions and catches none. */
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
    /* The constructor and destructor lists that __main runs, as the MinGW
       run-time library expects them: -1, the entries, 0. */
    . = ALIGN(8);
    ___CTOR_LIST__ = .; __CTOR_LIST__ = .;
    LONG (-1); LONG (-1); KEEP (*(.ctors)) KEEP (*(.ctor)) KEEP (*(SORT_BY_NAME(.ctors.*))) LONG (0); LONG (0);
    ___DTOR_LIST__ = .; __DTOR_LIST__ = .;
    LONG (-1); LONG (-1); KEEP (*(.dtors)) KEEP (*(.dtor)) KEEP (*(SORT_BY_NAME(.dtors.*))) LONG (0); LONG (0);
    *(.rdata) *(SORT(.rdata$*))
    KEEP (*(.xdata*))
  }
  /DISCARD/ :
  {
    *(.pdata*) *(.rsrc*) *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
