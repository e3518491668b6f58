/* The start-up stub of a compressed Windows image
   (platform/windows/entry/image_start.c): one section, its plan first, then
   the code and its constants. songbox-pack copies that section to wherever
   the compressed image puts it, so nothing in it may be written to, and
   nothing may hold an absolute address. */
OUTPUT_FORMAT(pei-x86-64)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* struct ImageStartPlan: imageStartPlanMarker, then zeros. */
    songboxImagePlan = .;
    QUAD (0x5452415453474d49); QUAD (0); QUAD (0); QUAD (0); QUAD (0); QUAD (0); QUAD (0);
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
  }
  /* Writable data would not be: the stub's section is read-only. */
  .data BLOCK(__section_alignment__) : { *(.data) *(SORT(.data$*)) *(.bss) *(SORT(.bss$*)) *(COMMON) }
  ASSERT (SIZEOF (.data) == 0, "the start-up stub must keep no data it writes")
  /* Linked with base relocations, so that an absolute address shows as one:
     songbox-pack refuses a stub that has any. */
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ :
  {
    *(.pdata*) *(.xdata*) *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
