# The library as WebAssembly for the browser (make web): songbox.wasm, which
# web/songbox.js loads. Its calls are the public ones a page needs (loading
# from memory, rendering floats, position, seeking, song data) and the C
# allocator's malloc and free, for the bytes and buffers passed across.
#
# The same core as the native library, with the scalar mixing kernel, which
# gives the same samples bit for bit as every other kernel. platform/web/
# stands in for the device, the lock and the thread (there are none), for
# file loading (a page has no files), and for the pieces of the C++ run-time
# library and the C allocator, so that neither library's own is linked.

set(web_left_out mixer/frame_kernel_sse2.cpp mixer/frame_kernel_avx2.cpp mixer/frame_kernel_avx512.cpp
    platform/audio_scripted.cpp  # the vector kernels, the device only tests play on,
    module/file_bytes.cpp        # file loading, which platform/web/file_bytes.cpp replaces,
    mixer/mix_kernel_environment.cpp)  # and the kernel asked for by the environment, which a page has not
foreach(source IN LISTS web_left_out)
  list(REMOVE_ITEM core_sources "${PROJECT_SOURCE_DIR}/${source}")
  list(REMOVE_ITEM platform_sources "${PROJECT_SOURCE_DIR}/${source}")
endforeach()
configure_file(include/songbox/version.h.in include/songbox/version.h @ONLY)
file(GLOB api_sources CONFIGURE_DEPENDS api/*.cpp)

set(web_exports
  songbox_status_text songbox_version songbox_load_memory songbox_free songbox_stop
  songbox_render_start_rate songbox_render_float songbox_set_repeat_count songbox_ended songbox_seek
  songbox_order songbox_row songbox_time_ms songbox_channel_now
  songbox_name songbox_tracker_name songbox_channel_count songbox_default_speed songbox_default_bpm
  songbox_song_length songbox_restart_position songbox_order_pattern songbox_pattern_count
  songbox_pattern_rows songbox_instrument_count songbox_instrument_name
  malloc free)
list(TRANSFORM web_exports PREPEND "-Wl,--export=" OUTPUT_VARIABLE web_export_options)

# The options that keep the results exact are given again at the link, where
# link-time optimisation compiles the code once more.
set(web_exact_options -ffp-contract=off -fno-fast-math)
set(web_size_options -Oz -flto)
# The frame loops are where a render spends its time. Built for size they
# run at half the speed; built for speed they cost some 350 bytes more.
set(web_speed_sources mixer/frame_kernel_scalar.cpp)

add_executable(songbox_wasm ${core_sources} ${platform_sources} ${api_sources})
set_target_properties(songbox_wasm PROPERTIES OUTPUT_NAME songbox SUFFIX .wasm LINKER_LANGUAGE C)
target_include_directories(songbox_wasm PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                           ${PROJECT_BINARY_DIR}/include)
target_compile_definitions(songbox_wasm PRIVATE SONGBOX_SCALAR_MIXER_ONLY)
list(TRANSFORM web_speed_sources PREPEND "${PROJECT_SOURCE_DIR}/")
set_source_files_properties(${web_speed_sources} PROPERTIES COMPILE_OPTIONS -O3)
target_compile_options(songbox_wasm PRIVATE ${web_size_options} -ffunction-sections -fdata-sections
                       $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
# Linked by the C driver: nothing of the C++ library is wanted, and none is
# linked. A library module, not a program: no entry point and no start-up code;
# the page calls the exports. It needs no constructors run (the core has no
# dynamic initialisation).
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
target_link_options(songbox_wasm PRIVATE ${web_size_options} ${web_exact_options}
  -nostartfiles -Wl,--no-entry -Wl,--gc-sections -Wl,--strip-all ${web_export_options})
