# The library as WebAssembly for the browser (make web): songbox.wasm, which
# web/songbox.js loads. Its calls are the public ones a page needs (loading
# from memory, rendering floats or 16-bit samples, position, seeking, song
# data) and the C allocator's malloc and free, for the bytes and buffers
# passed across.
#
# The same core as the native library, with the mixing kernel for
# WebAssembly's vector instructions (so the module loads wherever those run:
# every current browser), which gives the same samples bit for bit as every
# other kernel. platform/wasm/ is the system layer: the lock and the thread
# (there are none), and the pieces of the C++ run-time library and the C
# allocator, so that neither library's own is linked. A page has no device
# (platform/no_device/ stands in) and no files (module/file_bytes_none.cpp).

# The core of the module: the replay core with the channel records the page
# shows, and the kernel in WebAssembly's vector instructions; without a
# device watch (nothing plays on a device), without songs from files (their
# stand-in fails to open any) and without the kernel chosen through the
# environment, which a page has not.
songbox_group_sources(web_core_sources PATH_ORDER replay_core channel_records gain latency wasm_kernel device_watch_none
  song_files_none)
songbox_group_sources(web_platform_sources PATH_ORDER platform_common platform_wasm lock_wasm)
configure_file(include/songbox/version.h.in include/songbox/version.h @ONLY)
# The npm package's manifest, at the library's version; make web puts it in
# build/web/npm beside songbox.js, songbox.wasm and the rest of npm/.
configure_file(npm/package.json.in npm/package.json @ONLY)

# Each has one wrapper in web/songbox.js: a call added to one is added to both.
set(web_exports
  songbox_status_text songbox_version songbox_load_memory songbox_free
  songbox_render_start_rate songbox_render songbox_render_float songbox_set_repeat_count songbox_ended
  songbox_seek songbox_seek_ms
  songbox_order songbox_row songbox_time_ms songbox_channel_now
  songbox_speed songbox_tempo songbox_loop_count songbox_duration_ms songbox_set_volume songbox_volume
  songbox_set_channel_mute songbox_set_channel_volume songbox_channel_muted songbox_channel_volume
  songbox_name songbox_tracker_name songbox_channel_count songbox_default_speed songbox_default_bpm
  songbox_song_length songbox_restart_position songbox_order_pattern songbox_pattern_count
  songbox_pattern_rows songbox_pattern_cell songbox_instrument_count songbox_instrument_name
  malloc free)

# The options that keep the results exact are given again at the link, where
# link-time optimisation compiles the code once more.
set(web_exact_options -ffp-contract=off -fno-fast-math)
set(web_size_options -Oz -flto)

# Only the vector kernel uses the vector instructions. It is where a render
# spends its time: built at -Os rather than -Oz, it runs a third faster for
# some 300 bytes.
set_source_files_properties(${PROJECT_SOURCE_DIR}/mixer/frame_kernel_simd128.cpp
                            PROPERTIES COMPILE_OPTIONS "-Os;-msimd128")
# Linked by the C driver: nothing of the C++ library is wanted, and none is
# linked. A library module, not a program: no entry point and no start-up code;
# the page calls the exports. It needs no constructors run (the core has no
# dynamic initialisation).
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")

# A WebAssembly module of the core and the given sources, exporting the given calls.
function(songbox_web_module target output_name)
  cmake_parse_arguments(PARSE_ARGV 2 module "" "" "SOURCES;EXPORTS")
  list(TRANSFORM module_EXPORTS PREPEND "-Wl,--export=" OUTPUT_VARIABLE export_options)
  add_executable(${target} ${web_core_sources} ${web_platform_sources} ${device_sources} ${module_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name} SUFFIX .wasm LINKER_LANGUAGE C)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                             ${PROJECT_BINARY_DIR}/include)
  target_compile_options(${target} PRIVATE ${web_size_options} -ffunction-sections -fdata-sections
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_link_options(${target} PRIVATE ${web_size_options} ${web_exact_options}
    -nostartfiles -Wl,--no-entry -Wl,--gc-sections -Wl,--strip-all ${export_options})
endfunction()

songbox_web_module(songbox_wasm songbox SOURCES ${songbox_api_sources} EXPORTS ${web_exports})

# For the tests, beside songbox.wasm in the build and not part of the page:
# the mixing kernel against the scalar one, in the browser.
songbox_web_module(frame_kernel_check_wasm frame_kernel_check
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/frame_kernel_cases.cpp
          ${PROJECT_SOURCE_DIR}/tests/web/frame_kernel_check.cpp
  EXPORTS frame_kernel_check)
