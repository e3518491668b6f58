# Links an XM module into a target as the resource "XMFILE" of type "XM".
#
#   songbox_embed_song(TARGET PATH)
#
# Fails the configure step when PATH is missing or is not an XM module. On
# Windows the song becomes a resource of the executable through a resource
# script; elsewhere its bytes are assembled in, into the section songbox-pack
# finds them in, and registered at start-up.

set(_xm_signature_hex "457874656e646564204d6f64756c653a20")  # "Extended Module: "

function(songbox_embed_song target song)
  get_filename_component(song "${song}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${song}" OR IS_DIRECTORY "${song}")
    message(FATAL_ERROR "SONGBOX_SONG: '${song}' does not exist or is not a file")
  endif()
  file(READ "${song}" signature LIMIT 17 HEX)
  if(NOT signature STREQUAL _xm_signature_hex)
    message(FATAL_ERROR "SONGBOX_SONG: '${song}' is not an XM module (it does not start with \"Extended Module: \")")
  endif()
  songbox_link_song_resource(${target} "${song}")
endfunction()

# Links the file's bytes as the song resource, whatever they are (tests link
# files that are not modules through this).
function(songbox_link_song_resource target song)
  if(song MATCHES "[\"\\\n]")
    message(FATAL_ERROR "SONGBOX_SONG: '${song}': the path must not contain quotes, backslashes or line feeds")
  endif()
  set(SONGBOX_SONG_PATH "${song}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_song")
  if(WIN32)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_song.rc.in" "${out}.rc" @ONLY)
    set_source_files_properties("${out}.rc" PROPERTIES OBJECT_DEPENDS "${song}")
    target_sources(${target} PRIVATE "${out}.rc")
  else()
    songbox_elf_song_section(SONGBOX_ELF_SONG_SECTION)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_song.S.in" "${out}.S" @ONLY)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_song.cpp.in" "${out}.cpp" @ONLY)
    set_source_files_properties("${out}.S" PROPERTIES OBJECT_DEPENDS "${song}")
    target_sources(${target} PRIVATE "${out}.S" "${out}.cpp")
  endif()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${song}")
endfunction()

# The section of the song record, from the one line that names it, where
# songbox-pack finds the record (tools/pack/elf_pack.h).
function(songbox_elf_song_section variable)
  set(header "${PROJECT_SOURCE_DIR}/tools/pack/elf_pack.h")
  file(STRINGS "${header}" line REGEX "^constexpr std::string_view elfSongSection = \"[^\"]+\";$")
  if(NOT line MATCHES "\"([^\"]+)\"")
    message(FATAL_ERROR "${header}: no line naming elfSongSection")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
endfunction()
