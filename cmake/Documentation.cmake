# The documents installed beside the programs on Linux, as Debian keeps them
# (cmake/Package.cmake ships them):
#   - a manual page for each installed program, written once in man/PROGRAM.1.scd,
#     and the library's, man/songbox.3.scd, each turned into roff by scdoc,
#     with the project's version in its footer;
#   - the changelog, packaging/changelog, in Debian's format: the history of
#     the releases, whose latest entry is this version;
#   - the copyright, packaging/copyright, in Debian's machine-readable form.
# Changelog and copyright go into the documents folder of each package
# (share/doc/PACKAGE), as Debian wants them in every one.
# Manual pages and changelog are gzipped with -9n, which leaves out the file's
# name and time, so the same sources give the same bytes.
# Needs SONGBOX_INSTALLED_PROGRAMS and the components with their packages
# (cmake/Install.cmake).

find_program(SONGBOX_SCDOC scdoc REQUIRED)  # scripts/setup installs it
find_program(SONGBOX_GZIP gzip REQUIRED)
find_program(SONGBOX_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)

set(songbox_changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${songbox_changelog}")
execute_process(COMMAND ${SONGBOX_DPKG_PARSECHANGELOG} -l "${songbox_changelog}" -S Timestamp
                OUTPUT_VARIABLE songbox_release_timestamp OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Each page dated as the latest changelog entry, which scdoc takes from
# SOURCE_DATE_EPOCH: a rebuild does not change the page.
# A page is PAGE.SECTION, installed with the component named after it.
set(songbox_man_pages "")
foreach(program IN LISTS SONGBOX_INSTALLED_PROGRAMS)
  list(APPEND songbox_man_pages "${program}.1:programs")
endforeach()
list(APPEND songbox_man_pages "songbox.3:development")
set(songbox_man_outputs "")
foreach(entry IN LISTS songbox_man_pages)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 component)
  string(REGEX REPLACE ".*\\." "" section "${page}")
  set(versioned "${PROJECT_BINARY_DIR}/man/${page}.scd")
  set(roff "${PROJECT_BINARY_DIR}/man/${page}")
  configure_file("${PROJECT_SOURCE_DIR}/man/${page}.scd" "${versioned}" @ONLY)
  add_custom_command(OUTPUT "${roff}.gz"
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${songbox_release_timestamp}
            sh -c "\"$0\" < \"$1\" > \"$2\"" ${SONGBOX_SCDOC} "${versioned}" "${roff}"
    COMMAND ${SONGBOX_GZIP} -9nf "${roff}"
    DEPENDS "${versioned}"
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND songbox_man_outputs "${roff}.gz")
  install(FILES "${roff}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()

set(songbox_changelog_gz "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${songbox_changelog_gz}"
  COMMAND sh -c "\"$0\" -9nc < \"$1\" > \"$2\"" ${SONGBOX_GZIP} "${songbox_changelog}" "${songbox_changelog_gz}"
  DEPENDS "${songbox_changelog}"
  VERBATIM)
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging")

add_custom_target(songbox_documents ALL DEPENDS ${songbox_man_outputs} "${songbox_changelog_gz}")
foreach(component IN LISTS SONGBOX_COMPONENTS)
  install(FILES "${songbox_changelog_gz}" "${PROJECT_SOURCE_DIR}/packaging/copyright"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SONGBOX_PACKAGE_${component}} COMPONENT ${component})
endforeach()
