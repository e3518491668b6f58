# `make package`: a Debian package of what `cmake --install` installs, under
# /usr, with its manual pages, changelog and copyright. Its library
# dependencies come from dpkg-shlibdeps; programs linking the static library
# also need ALSA's development files.
#
# The programs are built with debugging information (RelWithDebInfo); CPack
# moves it into a package of its own, as Debian does with its -dbgsym
# packages: each program in songbox_VERSION_amd64.deb is stripped and names
# its debug file, which songbox-dbgsym_VERSION_amd64.ddeb beside it holds as
# usr/lib/debug/.build-id/NN/REST.debug, where gdb looks for it by the
# program's build ID.
#
# The maintainer's address has a reserved top-level domain that never
# resolves, until the project has an address of its own to give here.
set(SONGBOX_DEBIAN_MAINTAINER "songbox maintainers <maintainers@songbox.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME songbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SONGBOX_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XM module player and replay library")
set(CPACK_PACKAGE_DESCRIPTION "songbox plays XM modules on the sound device, exactly and
without clicks. This package holds the programs and the replay library with
its headers, a CMake package (find_package(songbox)) and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-dev, pkg-config")
include(CPack)
