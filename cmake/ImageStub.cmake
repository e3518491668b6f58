# The start-up stub of a Windows player compressed whole
# (platform/windows/entry/image_start.c, tools/pack/pe_image_pack.h): the
# decoder and the branch filter of compress/, with a few lines that call
# them, linked alone as songbox-image-stub.exe. songbox-pack takes its one
# section of code as it is, with the plan that begins it filled in.
#
# Freestanding: no library at all is linked, and the compiler is kept from
# turning loops into calls of memset or memcpy. Link-time optimisation makes
# one function of the three files.
set(image_stub_options -Os -flto -ffreestanding -fno-tree-loop-distribute-patterns -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident -mcmodel=small)
songbox_group_sources(image_stub_sources image_start stream_decoder)
add_executable(songbox-image-stub ${image_stub_sources})
target_include_directories(songbox-image-stub PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(songbox-image-stub PRIVATE ${image_stub_options})
set_target_properties(songbox-image-stub PROPERTIES LINKER_LANGUAGE C)
target_link_options(songbox-image-stub PRIVATE ${image_stub_options} -nostdlib -nostartfiles -s
  -Wl,-e,songboxImageStart -Wl,--enable-reloc-section -Wl,--no-insert-timestamp
  -T "${PROJECT_SOURCE_DIR}/cmake/tiny_windows_stub.ld")
set_property(TARGET songbox-image-stub APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/tiny_windows_stub.ld")
