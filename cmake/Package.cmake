# `make package`: a Debian package of what `cmake --install` installs, under
# /usr. Its library dependencies come from dpkg-shlibdeps; programs linking
# the static library also need ALSA's development files.
set(SONGBOX_PACKAGE_MAINTAINER "songbox maintainers <songbox@localhost>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME songbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SONGBOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XM module player and replay library")
set(CPACK_PACKAGE_DESCRIPTION "songbox plays XM modules on the sound device, exactly and
without clicks. This package holds the programs and the replay library with
its headers, a CMake package (find_package(songbox)) and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-dev, pkg-config")
include(CPack)
