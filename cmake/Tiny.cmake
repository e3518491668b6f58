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
# and songbox-pack adds the song as its resource.

set(tiny_left_out mixer/frame_kernel_sse2.cpp mixer/frame_kernel_avx2.cpp mixer/frame_kernel_avx512.cpp
    platform/audio_scripted.cpp  # the vector kernels, and the device only tests play on
    platform/linux/lock.cpp platform/windows/lock.cpp  # and the lock only the library takes
    output/device_watch.cpp app/device_news.cpp)  # and the watch for a lost device, which does not fit
foreach(source IN LISTS tiny_left_out)
  list(REMOVE_ITEM core_sources "${PROJECT_SOURCE_DIR}/${source}")
  list(REMOVE_ITEM platform_sources "${PROJECT_SOURCE_DIR}/${source}")
endforeach()
file(GLOB tiny_app_sources CONFIGURE_DEPENDS app/*.cpp)
list(REMOVE_ITEM tiny_app_sources "${PROJECT_SOURCE_DIR}/app/device_news.cpp")
list(APPEND tiny_app_sources app/tiny/device_news_none.cpp output/tiny/device_watch_none.cpp)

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

if(WIN32)
  set(tiny_target songbox-template)
else()
  set(tiny_target songbox)
endif()
add_executable(${tiny_target} ${core_sources} ${platform_sources} ${device_source} ${tiny_app_sources}
               ${decompress_sources})
target_include_directories(${tiny_target} PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(${tiny_target} PRIVATE SONGBOX_SCALAR_MIXER_ONLY)
# Sections of their own let the linker drop what nothing uses of the C files;
# the link-time compilation of the rest drops that itself, and in one section
# its functions follow each other without padding (MinGW aligns every section
# of code to 16 bytes).
target_compile_options(${tiny_target} PRIVATE ${tiny_size_options} -ffunction-sections
                       $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
# Linked by the C driver: nothing of the C++ library is wanted, and none is linked.
set_target_properties(${tiny_target} PROPERTIES LINKER_LANGUAGE C)
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
target_link_options(${tiny_target} PRIVATE ${tiny_size_options} ${tiny_exact_options} ${tiny_strip_option} -Wl,--gc-sections)

if(WIN32)
  target_sources(${tiny_target} PRIVATE platform/windows/entry/process_entry.c
                 platform/windows/entry/msvcrt_printf.c)
  # msvcrt's printf family for the C files; msvcrt_printf.c serves the C++ ones.
  target_compile_definitions(${tiny_target} PRIVATE __USE_MINGW_ANSI_STDIO=0)
  target_link_options(${tiny_target} PRIVATE
    -nostartfiles -Wl,-e,songboxEntry
    -Wl,--disable-reloc-section -Wl,--no-insert-timestamp
    -T "${PROJECT_SOURCE_DIR}/cmake/tiny_windows.ld")
  set_property(TARGET ${tiny_target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/tiny_windows.ld")
  target_link_libraries(${tiny_target} PRIVATE ${device_libraries})
else()
  include(cmake/EmbedSong.cmake)
  songbox_embed_song(${tiny_target} "${SONGBOX_SONG}")
  # Data in sections of its own lets the linker drop what nothing uses (not
  # on Windows, where MinGW's compiler then stores zero-filled tables whole).
  # A fixed address saves the relocations of every pointer in a table; the
  # program's imports are bound at start, so they need no lazy-binding stubs.
  # Without a part made read-only after relocation (norelro), the data need
  # not end that part on a page boundary, which padded the file by 3 KB; the
  # player reads no input but its own song and the keyboard.
  target_compile_options(${tiny_target} PRIVATE -fdata-sections -fno-pie -fno-plt)
  target_link_options(${tiny_target} PRIVATE
    -no-pie -Wl,-z,now -Wl,-z,norelro -Wl,-z,noseparate-code -Wl,--build-id=none -Wl,--hash-style=gnu -Wl,--as-needed
    "-Wl,-T,${PROJECT_SOURCE_DIR}/cmake/tiny_song_segment.ld")
  set_property(TARGET ${tiny_target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/tiny_song_segment.ld")
  target_link_libraries(${tiny_target} PRIVATE ${device_libraries} Threads::Threads m)
endif()
