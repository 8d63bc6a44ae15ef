# `make deb`: the Debian package, built by CPack from the install rules above.
set(FOLIATOR_MAINTAINER "FOLIATOR developers <maintainers@users.noreply.c-seed-bb717bd3.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foliator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FOLIATOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "split a paginated text file into odd and even pages for duplex printing")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "FOLIATOR prepares a paginated text file for printing on both sides of the
paper. It copies every byte of one input file, unchanged, into an odd-page file
and an even-page file; a page ends at a form feed, which stays with its page.
It runs in a terminal as a full-screen 80 x 25 text dialogue, and also in batch
use with standard input and output redirected. foliator --print prints a file
on both sides of the paper through CUPS, every page on a sheet of its own.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # foliator_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FOLIATOR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the libraries the program is linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcups and ALSA are loaded only when the program prints or sounds, so the
# linker's list does not name them (as in debian/control).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 1.7.0), libasound2 (>= 1.0.16)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/strip-package-comment.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the install rules above: nothing of the test framework's own rules.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
