# The sources of the library, the player and its stand-ins, in named groups.
# Every build composes its programs by adding the groups it wants (and, in
# place of a group it leaves out, that group's stand-in, which sits beside the
# file it stands in for, named *_none): the full build in CMakeLists.txt, the
# compo players in cmake/Tiny.cmake, the browser's module in cmake/Web.cmake,
# the tests in tests/.
#
# Each group names its files one by one. A file renamed or removed without
# its group being told stops the configuration, naming it; so does a source
# in these folders that no group names, which no build would compile.
# songbox_<group>_sources holds a group's files as absolute paths.

set(songbox_grouped_folders engine module sequencer mixer output platform app api compress)

# Defines the group NAME as the files given, relative to the source folder.
function(songbox_source_group name)
  set(paths "")
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${path}" OR IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${path}")
      message(FATAL_ERROR "Source group ${name} (cmake/SourceGroups.cmake): ${path} does not exist; "
                          "was it renamed or removed?")
    endif()
    get_property(owner GLOBAL PROPERTY "songbox_group_of_${path}")
    if(owner)
      message(FATAL_ERROR "Source group ${name} (cmake/SourceGroups.cmake): ${path} is in group ${owner} already")
    endif()
    set_property(GLOBAL PROPERTY "songbox_group_of_${path}" ${name})
    list(APPEND paths "${PROJECT_SOURCE_DIR}/${path}")
  endforeach()
  set(songbox_${name}_sources ${paths} PARENT_SCOPE)
endfunction()

# Sets OUT to the sources of the groups named, in the order named; with
# PATH_ORDER, in the order of their paths instead. A group not defined here
# stops the configuration (its variable, misspelt, would be empty).
#
# The core and the system layer are each composed of groups that cut across
# their folders: they are given in path order, as a glob of the folders would
# give them. Link-time optimisation lays the code out in the order of the
# objects, so the compo players' bytes, and their size, follow that order; in
# path order they do not depend on the order the groups are named in.
function(songbox_group_sources out)
  cmake_parse_arguments(PARSE_ARGV 1 compose "PATH_ORDER" "" "")
  set(sources "")
  foreach(group IN LISTS compose_UNPARSED_ARGUMENTS)
    if(NOT DEFINED songbox_${group}_sources)
      message(FATAL_ERROR "No source group ${group} in cmake/SourceGroups.cmake")
    endif()
    list(APPEND sources ${songbox_${group}_sources})
  endforeach()
  if(compose_PATH_ORDER)
    list(SORT sources)
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# ---- The replay core: the same source for every system and every build ----

# Loading, replay, mixing with the scalar kernel, rendering and playing out.
songbox_source_group(replay_core
  engine/engine.cpp
  module/byte_range.cpp module/limits.cpp module/loader.cpp module/module_reader.cpp module/sample_loader.cpp
  module/silent.cpp module/song_free.cpp module/song_release.cpp module/stream.cpp
  sequencer/channel.cpp sequencer/envelope.cpp sequencer/modulators.cpp sequencer/row.cpp
  sequencer/row_effects.cpp sequencer/sequencer.cpp sequencer/song_pass.cpp sequencer/tick.cpp
  sequencer/tick_effects.cpp sequencer/volume_column.cpp
  mixer/frame_kernel_scalar.cpp mixer/mix_kernel.cpp mixer/mix_rate.cpp mixer/mixer.cpp mixer/sample_loop.cpp
  mixer/voice.cpp mixer/voice_frequency.cpp mixer/volume_ramp.cpp
  output/offline.cpp output/pcm.cpp output/play.cpp output/play_state.cpp output/render.cpp
  output/render_cursor.cpp output/ring.cpp output/settings.cpp)

# Songs read from files, on the systems that have them; a page has none.
songbox_source_group(song_files module/file_bytes.cpp)
songbox_source_group(song_files_none module/file_bytes_none.cpp)

# The kernel the user asks for through SONGBOX_MIXER, which the programs
# honour; a page has no environment.
songbox_source_group(kernel_by_environment mixer/mix_kernel_environment.cpp)

# The mixing kernels in vector instructions, each giving the scalar kernel's
# samples bit for bit: x86-64's (each compiles to nothing elsewhere) and
# WebAssembly's (likewise elsewhere than WebAssembly).
songbox_source_group(x86_kernels mixer/frame_kernel_sse2.cpp mixer/frame_kernel_avx2.cpp mixer/frame_kernel_avx512.cpp)
songbox_source_group(wasm_kernel mixer/frame_kernel_simd128.cpp)

# What each channel sounds like in each block, for the library's visualisers;
# the compo players never ask.
songbox_source_group(channel_records output/channel_records.cpp)
songbox_source_group(channel_records_none output/channel_records_none.cpp)

# The song's volume and each channel's mute and volume, which the library's
# callers set; the compo players play at the module's own.
songbox_source_group(gain output/gain.cpp mixer/channel_gain.cpp output/channel_controls.cpp)
songbox_source_group(gain_none output/gain_none.cpp mixer/channel_gain_none.cpp output/channel_controls_none.cpp)

# The ring a caller's latency asks for, and the one-block ring of the render
# calls; the compo players play with the player's own ring.
songbox_source_group(latency output/latency.cpp)
songbox_source_group(latency_none output/latency_none.cpp)

# Watching the device for a loss while it plays, and opening it again; the
# compo players, short of room, play on the device they opened at start.
songbox_source_group(device_watch output/device_watch.cpp)
songbox_source_group(device_watch_none output/device_watch_none.cpp)

# ---- The platform layer ----

# What every system shares: the choice of the device to play on.
songbox_source_group(platform_common platform/audio.cpp)
# Each system's own, but for its lock (which only the library and the test
# device take) and its sound device (which the programs that play nothing
# leave out).
songbox_source_group(platform_linux
  platform/linux/audio_realtime.cpp platform/linux/console.cpp platform/linux/files.cpp
  platform/linux/resource.cpp platform/linux/stop_signals.cpp platform/linux/thread.cpp)
songbox_source_group(lock_linux platform/linux/lock.cpp)
songbox_source_group(device_linux platform/linux/audio_alsa.cpp)
songbox_source_group(platform_windows
  platform/windows/console.cpp platform/windows/files.cpp platform/windows/resource.cpp
  platform/windows/stop_signals.cpp platform/windows/thread.cpp)
songbox_source_group(lock_windows platform/windows/lock.cpp)
songbox_source_group(device_windows platform/windows/audio_waveout.cpp)
# The terminal drawn on whole, for songbox-play's view of the pattern.
songbox_source_group(screen_linux platform/linux/screen.cpp)
songbox_source_group(screen_windows platform/windows/screen.cpp)
# WebAssembly in a page: one thread, no files, and the pieces of the C++
# run-time library and the C allocator that the module would otherwise link.
songbox_source_group(platform_wasm platform/wasm/cxx_runtime.cpp platform/wasm/heap.cpp platform/wasm/thread.cpp)
songbox_source_group(lock_wasm platform/wasm/lock.cpp)
# A device that never opens: for the programs that play nothing, and for a page.
songbox_source_group(no_device platform/no_device/audio_none.cpp)
# The compo players' own entry point on Windows, with msvcrt's printf family
# for the C++ files, instead of MinGW's start-up code.
songbox_source_group(windows_entry platform/windows/entry/process_entry.c platform/windows/entry/msvcrt_printf.c)
# The start of a Windows player compressed whole, which unpacks it.
songbox_source_group(image_start platform/windows/entry/image_start.c)
# The device that plays without hardware as a test scripts it: for the tests
# and their programs only.
songbox_source_group(test_device platform/audio_scripted.cpp)

# ---- The library's public calls (include/songbox) ----
songbox_source_group(api api/song_data.cpp api/songbox.cpp)

# ---- The player ----
songbox_source_group(player_main app/main.cpp)
# Its song, linked in, as a stream.
songbox_source_group(player_song app/resource_stream.cpp)
# The status line, which songbox-play shows too.
songbox_source_group(status_line app/status_line.cpp)
# What the player tells of a lost device and its return, and of dropouts.
songbox_source_group(device_news app/device_news.cpp)
songbox_source_group(device_news_none app/device_news_none.cpp)

# ---- The compressed form of a song (compress/) ----
# The stream's decoder and the x86 branch filter, which the players and the
# start-up stub of a player compressed whole carry.
songbox_source_group(stream_decoder compress/decompress.c compress/branch_filter.c)
# A song compressed in that stream, recognised and unpacked.
songbox_source_group(compressed_song compress/compressed_song.cpp)
songbox_source_group(compressed_song_none compress/compressed_song_none.cpp)
# The encoder, for songbox-pack and the tests.
songbox_source_group(stream_encoder compress/compress.cpp compress/match_finder.cpp)

# Every source in the grouped folders must be in a group.
foreach(folder IN LISTS songbox_grouped_folders)
  file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
       "${PROJECT_SOURCE_DIR}/${folder}/*.c" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  foreach(path IN LISTS folder_sources)
    get_property(owner GLOBAL PROPERTY "songbox_group_of_${path}")
    if(NOT owner)
      message(FATAL_ERROR "${path} is in no source group of cmake/SourceGroups.cmake: no build would compile it")
    endif()
  endforeach()
endforeach()
