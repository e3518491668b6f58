/* Linked after the default script (INSERT): pads the end of .bss, in memory
   only, so that the song's segment (its section, named in
   tools/pack/elf_pack.h, placed next, at the same offset within a page as
   the address before it) starts in the file right where the data before it
   ends, instead of up to a page further on. Nothing of it is stored in the
   file. */
SECTIONS
{
  .songbox_song_pad (NOLOAD) : { . = . + ((ADDR(.data) + SIZEOF(.data) - .) & 0xfff); }
}
INSERT AFTER .bss;
