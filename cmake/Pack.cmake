# songbox-pack: makes a player of any XM module without a compiler, from
# ready-built template players linked into it, size builds of songbox for
# each system, found in SONGBOX_TINY_DIR:
#
#   songbox-template.exe   the Windows template: its last section ends the
#       file, with the resources, if it has any, at its end
#   songbox-template       the Linux template: the song record in its section
#       (tools/pack/elf_pack.h), the last loaded segment
#   songbox-image-template.exe, songbox-image-stub.exe   the Windows player
#       that songbox-pack compresses whole with its song, and the start-up
#       stub that unpacks it (tools/pack/pe_image_pack.h)
#
# Without all four, songbox-pack and its tests are left out of the build. Included
# after the tools' support library (songbox_tool_support) is defined.
set(SONGBOX_TINY_DIR "" CACHE PATH
    "Directory of the size build's players (songbox-template.exe, songbox-template, ...), the templates of songbox-pack")

set(SONGBOX_PACK_WINDOWS_PLAYER "${SONGBOX_TINY_DIR}/songbox-template.exe")
set(SONGBOX_PACK_LINUX_PLAYER "${SONGBOX_TINY_DIR}/songbox-template")
set(SONGBOX_PACK_WINDOWS_IMAGE_PLAYER "${SONGBOX_TINY_DIR}/songbox-image-template.exe")
set(SONGBOX_PACK_WINDOWS_IMAGE_STUB "${SONGBOX_TINY_DIR}/songbox-image-stub.exe")
set(pack_templates "${SONGBOX_PACK_WINDOWS_PLAYER}" "${SONGBOX_PACK_LINUX_PLAYER}"
    "${SONGBOX_PACK_WINDOWS_IMAGE_PLAYER}" "${SONGBOX_PACK_WINDOWS_IMAGE_STUB}")
if(NOT SONGBOX_TINY_DIR)
  message(STATUS "songbox-pack is not built: SONGBOX_TINY_DIR, the directory of its template players, is not set")
  return()
endif()
foreach(player IN LISTS pack_templates)
  if(NOT EXISTS "${player}" OR IS_DIRECTORY "${player}")
    message(STATUS "songbox-pack is not built: its template player ${player} is missing")
    return()
  endif()
  if(player MATCHES "[\"\\\n]")
    message(FATAL_ERROR "SONGBOX_TINY_DIR: '${SONGBOX_TINY_DIR}': the path must not contain quotes, backslashes or line feeds")
  endif()
endforeach()

# The templates are assembled in as they are: read-only data in the section
# form each assembler takes (MinGW's has PE sections and no stack note).
if(WIN32)
  set(SONGBOX_PACK_SECTION [[.section .rdata, "dr"]])
  set(SONGBOX_PACK_STACK_NOTE "")
else()
  set(SONGBOX_PACK_SECTION [[.section .rodata.songbox_pack_templates, "a"]])
  set(SONGBOX_PACK_STACK_NOTE [[    .section .note.GNU-stack, "", @progbits]])
endif()
set(pack_templates_source "${PROJECT_BINARY_DIR}/pack_templates.S")
configure_file("${PROJECT_SOURCE_DIR}/cmake/pack_templates.S.in" "${pack_templates_source}" @ONLY)
set_source_files_properties("${pack_templates_source}" PROPERTIES
  OBJECT_DEPENDS "${pack_templates}")

# The packing itself, and the templates, in a library the tests link too.
file(GLOB pack_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/pack/*.cpp")
add_library(songbox_pack_library STATIC ${pack_sources} "${pack_templates_source}")
target_include_directories(songbox_pack_library PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(songbox_pack_library PUBLIC songbox_compress)

add_executable(songbox-pack "${PROJECT_SOURCE_DIR}/tools/songbox_pack.cpp")
target_link_libraries(songbox-pack PRIVATE songbox_pack_library songbox_tool_support songbox_core_without_device)

# The compo players with the build's song, beside the templates, each in
# songbox-pack's default form: build/tiny/songbox (Linux) with the song
# compressed, build/tiny/songbox.exe compressed whole.
if(NOT WIN32)
  get_filename_component(pack_song "${SONGBOX_SONG}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  set(tiny_windows_player "${SONGBOX_TINY_DIR}/songbox.exe")
  set(tiny_linux_player "${SONGBOX_TINY_DIR}/songbox")
  add_custom_command(OUTPUT "${tiny_windows_player}"
    COMMAND songbox-pack "${pack_song}" -o "${tiny_windows_player}"
    DEPENDS songbox-pack "${pack_song}"
    COMMENT "Packing ${pack_song} into the Windows compo player"
    VERBATIM)
  add_custom_command(OUTPUT "${tiny_linux_player}"
    COMMAND songbox-pack --linux "${pack_song}" -o "${tiny_linux_player}"
    DEPENDS songbox-pack "${pack_song}"
    COMMENT "Packing ${pack_song} into the Linux compo player"
    VERBATIM)
  add_custom_target(tiny_players ALL DEPENDS "${tiny_windows_player}" "${tiny_linux_player}")
endif()
