# What `cmake --install` puts under the prefix: the programs, the library with
# its headers, a CMake package (songbox::songbox), the README with the song's
# licence and, on Linux, songbox.pc, the manual pages, the changelog and the
# copyright (cmake/Documentation.cmake). Packaging (cmake/Package.cmake) ships
# the same. On Windows the package holds both libraries: songbox::songbox
# the static one, songbox::songbox_shared the DLL (bin/songbox.dll, with its
# import library in lib/).
include(CMakePackageConfigHelpers)

# Every program installed; programs added later join this list.
set(SONGBOX_INSTALLED_PROGRAMS songbox songbox-play songbox-render songbox-info)
# songbox-pack is built only where its template players are (cmake/Pack.cmake).
if(TARGET songbox-pack)
  list(APPEND SONGBOX_INSTALLED_PROGRAMS songbox-pack)
endif()
install(TARGETS ${SONGBOX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS ${songbox_library_targets} EXPORT songboxTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/songbox/songbox.h include/songbox/export.h
              "${PROJECT_BINARY_DIR}/include/songbox/version.h"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/songbox)

# The packages a program of the static library needs for what its core
# links (on Windows also winmm, a system library needing no package).
get_target_property(songbox_library_type songbox_lib TYPE)
if(songbox_library_type STREQUAL "SHARED_LIBRARY")
  set(songbox_static_dependencies "")
elseif(WIN32)
  set(songbox_static_dependencies Threads)
else()
  set(songbox_static_dependencies Threads ALSA)
endif()
set(songbox_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/songbox)
install(EXPORT songboxTargets NAMESPACE songbox:: DESTINATION ${songbox_cmake_dir})
configure_package_config_file(cmake/songboxConfig.cmake.in
  "${PROJECT_BINARY_DIR}/songboxConfig.cmake" INSTALL_DESTINATION ${songbox_cmake_dir})
# Before 1.0 every minor version may change the calls.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/songboxConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/songboxConfig.cmake" "${PROJECT_BINARY_DIR}/songboxConfigVersion.cmake"
        DESTINATION ${songbox_cmake_dir})

install(FILES README.md assets/finalman-quickie.copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# pkg-config and the documents, on Linux: a flag that depends on static or
# shared linking (SONGBOX_STATIC, on Windows) is beyond what a .pc file can
# say, and a manual page is for a system with man.
if(WIN32)
  return()
endif()
include(cmake/Documentation.cmake)
# pkg-config: static linking adds the C++ runtime and threads; ALSA comes
# through Requires.private.
set(songbox_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH songbox_pc_prefix_from_pcdir "/root/${songbox_pc_dir}" "/root")
string(REGEX REPLACE "/$" "" songbox_pc_prefix_from_pcdir "${songbox_pc_prefix_from_pcdir}")
set(songbox_pc_libs_private "-lstdc++ -lm")
if(CMAKE_USE_PTHREADS_INIT)
  string(APPEND songbox_pc_libs_private " -pthread")
endif()
configure_file(cmake/songbox.pc.in "${PROJECT_BINARY_DIR}/songbox.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/songbox.pc" DESTINATION ${songbox_pc_dir})
