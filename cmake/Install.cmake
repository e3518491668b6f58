# What `cmake --install` puts under the prefix: the programs, the library with
# its headers, a CMake package, the README with the song's licence and, on
# Linux, songbox.pc, the manual pages, the changelog and the copyright
# (cmake/Documentation.cmake).
#
# Each file belongs to one component, which packaging (cmake/Package.cmake)
# turns into one Debian package as Debian lays out a library:
#   programs     songbox          the programs and their manual pages
#   library      libsongbox0      the shared library, by its SONAME
#   development  libsongbox-dev   headers, static library, the shared one's
#                                 link name, songbox.pc, the CMake package,
#                                 songbox(3)
#
# The CMake package (find_package(songbox)) has both libraries on every
# system: songbox::songbox_shared and songbox::songbox_static, and
# songbox::songbox the one a program of that system links unless it says
# otherwise: the shared library on Linux, the static one on Windows (where
# the DLL would have to travel beside the program).
include(CMakePackageConfigHelpers)

# The Debian package of each component; the library's is named by its SONAME.
set(SONGBOX_COMPONENTS programs library development)
set(SONGBOX_PACKAGE_programs songbox)
set(SONGBOX_PACKAGE_library libsongbox${PROJECT_VERSION_MAJOR})
set(SONGBOX_PACKAGE_development libsongbox-dev)

# Every program installed; programs added later join this list.
set(SONGBOX_INSTALLED_PROGRAMS songbox songbox-play songbox-render songbox-info)
# songbox-pack is built only where its template players are (cmake/Pack.cmake).
if(TARGET songbox-pack)
  list(APPEND SONGBOX_INSTALLED_PROGRAMS songbox-pack)
endif()
install(TARGETS ${SONGBOX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# Of the three names, the one the export does not hold (songboxConfig.cmake
# makes it an alias of songbox::songbox).
if(WIN32)
  set_target_properties(songbox_lib PROPERTIES EXPORT_NAME songbox)
  set_target_properties(songbox_dll PROPERTIES EXPORT_NAME songbox_shared)
  set(songbox_alias_target songbox::songbox_static)
else()
  set_target_properties(songbox_shared PROPERTIES EXPORT_NAME songbox)
  set_target_properties(songbox_lib PROPERTIES EXPORT_NAME songbox_static)
  set(songbox_alias_target songbox::songbox_shared)
  # A program of LANGUAGES C links the static library with the C compiler,
  # which leaves out the C++ run-time: the target names what a C++ link adds.
  set(songbox_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  list(REMOVE_ITEM songbox_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
  target_link_libraries(songbox_lib PRIVATE ${songbox_cxx_runtime})
endif()
install(TARGETS ${songbox_library_targets} EXPORT songboxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES include/songbox/songbox.h include/songbox/export.h
              "${PROJECT_BINARY_DIR}/include/songbox/version.h"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/songbox COMPONENT development)

# The packages a program of the static library needs for what its core
# links (on Windows also winmm, a system library needing no package).
if(WIN32)
  set(songbox_static_dependencies Threads)
else()
  set(songbox_static_dependencies Threads ALSA)
endif()
set(songbox_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/songbox)
install(EXPORT songboxTargets NAMESPACE songbox:: DESTINATION ${songbox_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/songboxConfig.cmake.in
  "${PROJECT_BINARY_DIR}/songboxConfig.cmake" INSTALL_DESTINATION ${songbox_cmake_dir})
# Before 1.0 every minor version may change the calls.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/songboxConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/songboxConfig.cmake" "${PROJECT_BINARY_DIR}/songboxConfigVersion.cmake"
        DESTINATION ${songbox_cmake_dir} COMPONENT development)

install(FILES README.md assets/finalman-quickie.copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)

# pkg-config and the documents, on Linux: a flag that depends on static or
# shared linking (SONGBOX_STATIC, on Windows) is beyond what a .pc file can
# say, and a manual page is for a system with man.
if(WIN32)
  return()
endif()
include(cmake/Documentation.cmake)
# pkg-config: -lsongbox links the shared library, which needs nothing else;
# --static adds what the static one needs, the C++ run-time and threads, and
# ALSA through Requires.private.
set(songbox_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH songbox_pc_prefix_from_pcdir "/root/${songbox_pc_dir}" "/root")
string(REGEX REPLACE "/$" "" songbox_pc_prefix_from_pcdir "${songbox_pc_prefix_from_pcdir}")
set(songbox_pc_libs_private "-lstdc++ -lm")
if(CMAKE_USE_PTHREADS_INIT)
  string(APPEND songbox_pc_libs_private " -pthread")
endif()
configure_file(cmake/songbox.pc.in "${PROJECT_BINARY_DIR}/songbox.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/songbox.pc" DESTINATION ${songbox_pc_dir} COMPONENT development)
