# `make package`: the Debian packages of what `cmake --install` installs,
# under /usr, one for each install component (cmake/Install.cmake), as Debian
# lays out a library:
#   songbox_VERSION_amd64.deb         the programs, their manual pages
#   libsongbox0_VERSION_amd64.deb     libsongbox.so.0 in the multiarch folder,
#                                     with its shlibs and ldconfig trigger
#   libsongbox-dev_VERSION_amd64.deb  headers, static library, the link name
#                                     libsongbox.so, songbox.pc, the CMake
#                                     package and songbox(3); it depends on
#                                     libsongbox0 of the same version and on
#                                     ALSA's development files, which the
#                                     static library needs
# The programs' and the shared library's dependencies come from
# dpkg-shlibdeps.
#
# The programs and the library are built with debugging information
# (RelWithDebInfo); CPack moves it into packages of their own, as Debian does
# with its -dbgsym packages: each binary is stripped and names its debug
# file, which PACKAGE-dbgsym_VERSION_amd64.ddeb beside it holds as
# usr/lib/debug/.build-id/NN/REST.debug, where gdb looks for it by the
# binary's build ID.
#
# The maintainer's address has a reserved top-level domain that never
# resolves, until the project has an address of its own to give here.
set(SONGBOX_DEBIAN_MAINTAINER "songbox maintainers <maintainers@songbox.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME songbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SONGBOX_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${SONGBOX_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
foreach(component IN LISTS SONGBOX_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${SONGBOX_PACKAGE_${component}})
endforeach()

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "XM module player and tools
songbox plays XM modules on the sound device, exactly and without clicks.
This package holds the programs: songbox-play plays module files,
songbox-render renders them into WAV, FLAC or raw files, songbox-info
describes them, and songbox plays the song it carries.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Its shlibs (the programs' packages depending on it ask for this version or
# later), and ldconfig run by a trigger once dpkg has installed everything,
# as Debian's libraries do it (CPack's own postinst runs ldconfig too).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the library package has one to give
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/libsongbox0/triggers")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "XM module replay library
songbox replays XM modules exactly and without clicks, on the sound device
or into a program's own buffers, any number of songs at once. This package
holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${SONGBOX_PACKAGE_library} (= ${PROJECT_VERSION}), libasound2-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "XM module replay library - development files
songbox replays XM modules exactly and without clicks, on the sound device
or into a program's own buffers, any number of songs at once. This package
holds the C header, the static library, the pkg-config file, the CMake
package (find_package(songbox)) and the manual page songbox(3).")
include(CPack)
