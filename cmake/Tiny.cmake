# The player alone, built for size: the compo build (make tiny).
#
# Same sources and the same samples as the full player, with one mixing
# kernel (the scalar one), no C++ run-time library, link-time optimisation,
# sections that nothing uses dropped at link time, and the symbols stripped.
#
# Linux: the song is linked in, in a segment of its own at the end of the
# file, where songbox-pack can put another one. Windows: the program has no
# base relocations, uses msvcrt's own printf, starts at an entry point of its
# own instead of the MinGW start-up code, and is laid out in three sections
# (tiny_windows.ld); it is linked without a song, as songbox-template.exe,
# and songbox-pack adds the song as its resource. A second Windows template,
# songbox-image-template.exe, is the player that songbox-pack compresses
# whole with its song, behind the start-up stub songbox-image-stub.bin.

# The player: the replay core with the scalar kernel only, without a device
# watch, which does not fit, at the module's own volumes and with the
# player's own ring (their stand-ins); the system's layer without the lock
# (which only the library takes) and with its device; and the player's own
# sources, without news of a lost device (its stand-in).
songbox_group_sources(tiny_core_sources PATH_ORDER
  replay_core channel_records_none device_watch_none gain_none latency_none song_files kernel_by_environment)
songbox_group_sources(tiny_platform_sources PATH_ORDER platform_common platform_${songbox_system})
songbox_group_sources(tiny_app_sources player_main player_song status_line device_news_none)

# The options that keep the results exact are given again at the link, where
# link-time optimisation compiles the code once more.
set(tiny_exact_options -ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND tiny_exact_options -fno-tree-slp-vectorize)
endif()
set(tiny_size_options -Os -flto -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident)
# An analysis build (bench/tiny_sizes.py) keeps its symbols and debug
# information, to tell which source each byte comes from; -g leaves the code as it is.
option(SONGBOX_TINY_ANALYSIS "Size build with symbols and debug information" OFF)
set(tiny_strip_option -s)
if(SONGBOX_TINY_ANALYSIS)
  list(APPEND tiny_size_options -g)
  set(tiny_strip_option "")
endif()

# Compiled once, as objects that each player below links: the player, and
# the decoder of a compressed song.
songbox_group_sources(tiny_decompress_sources stream_decoder compressed_song)
add_library(tiny_player_objects OBJECT ${tiny_core_sources} ${tiny_platform_sources} ${device_sources} ${tiny_app_sources})
add_library(tiny_decompress_objects OBJECT ${tiny_decompress_sources})
set(tiny_object_libraries tiny_player_objects tiny_decompress_objects)
if(WIN32)
  # The entry (instead of MinGW's start-up code), and msvcrt's printf family
  # for the C++ files.
  add_library(tiny_entry_objects OBJECT ${songbox_windows_entry_sources})
  # The stand-in for the decoder in the whole-image template, whose song is compressed with the image.
  add_library(tiny_stored_song_objects OBJECT ${songbox_compressed_song_none_sources})
  list(APPEND tiny_object_libraries tiny_entry_objects tiny_stored_song_objects)
endif()
# The compilation of every source of the players.
function(songbox_tiny_compile target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE SONGBOX_SCALAR_MIXER_ONLY)
  # Sections of their own let the linker drop what nothing uses of the C files;
  # the link-time compilation of the rest drops that itself, and in one section
  # its functions follow each other without padding (MinGW aligns every section
  # of code to 16 bytes).
  target_compile_options(${target} PRIVATE ${tiny_size_options} -ffunction-sections
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  if(WIN32)
    # msvcrt's printf family for the C files; msvcrt_printf.c serves the C++ ones.
    target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=0)
  else()
    # Data in sections of its own lets the linker drop what nothing uses (not
    # on Windows, where MinGW's compiler then stores zero-filled tables whole).
    # A fixed address saves the relocations of every pointer in a table.
    target_compile_options(${target} PRIVATE -fdata-sections -fno-pie -fno-plt)
  endif()
endfunction()
foreach(objects IN LISTS tiny_object_libraries)
  songbox_tiny_compile(${objects})
endforeach()

# Linked by the C driver: nothing of the C++ library is wanted, and none is linked.
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
function(songbox_tiny_player target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  target_link_options(${target} PRIVATE ${tiny_size_options} ${tiny_exact_options} ${tiny_strip_option}
                      -Wl,--gc-sections)
endfunction()

if(WIN32)
  # Linked with the entry and a layout of their own (tiny_windows.ld), without
  # base relocations.
  function(songbox_tiny_windows_player target script)
    songbox_tiny_player(${target} ${ARGN} $<TARGET_OBJECTS:tiny_entry_objects>)
    target_link_options(${target} PRIVATE
      -nostartfiles -Wl,-e,songboxEntry
      -Wl,--disable-reloc-section -Wl,--no-insert-timestamp
      -T "${PROJECT_SOURCE_DIR}/cmake/${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/${script}")
    target_link_libraries(${target} PRIVATE ${device_libraries})
  endfunction()
  # The template of a player whose song songbox-pack adds as its resource,
  # compressed or not.
  songbox_tiny_windows_player(songbox-template tiny_windows.ld
    $<TARGET_OBJECTS:tiny_player_objects> $<TARGET_OBJECTS:tiny_decompress_objects>)
  # The template of a whole image that songbox-pack compresses with its song
  # (tools/pack/pe_image_pack.h): its song is stored as it is, so it carries
  # no decoder of its own, and its code and read-only data are sections of
  # their own (tiny_windows_image.ld). The stub that unpacks it is built beside it.
  songbox_tiny_windows_player(songbox-image-template tiny_windows_image.ld
    $<TARGET_OBJECTS:tiny_player_objects> $<TARGET_OBJECTS:tiny_stored_song_objects>)
  include(cmake/ImageStub.cmake)
else()
  include(cmake/EmbedSong.cmake)
  add_library(tiny_song_objects OBJECT)
  songbox_embed_song(tiny_song_objects "${SONGBOX_SONG}")
  songbox_tiny_compile(tiny_song_objects)
  songbox_tiny_player(songbox $<TARGET_OBJECTS:tiny_player_objects> $<TARGET_OBJECTS:tiny_decompress_objects>
                      $<TARGET_OBJECTS:tiny_song_objects>)
  # The program's imports are bound at start, so they need no lazy-binding
  # stubs. Without a part made read-only after relocation (norelro), the data
  # need not end that part on a page boundary, which padded the file by 3 KB;
  # the player reads no input but its own song and the keyboard.
  target_link_options(songbox PRIVATE
    -no-pie -Wl,-z,now -Wl,-z,norelro -Wl,-z,noseparate-code -Wl,--build-id=none -Wl,--hash-style=gnu -Wl,--as-needed
    "-Wl,-T,${PROJECT_SOURCE_DIR}/cmake/tiny_song_segment.ld")
  set_property(TARGET songbox APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/tiny_song_segment.ld")
  target_link_libraries(songbox PRIVATE ${device_libraries} Threads::Threads m)
endif()
