# The Debian package: `cpack -G DEB` in the build tree (scripts/package.sh does it all).
# dpkg-shlibdeps works out the library dependencies; the ones it cannot see (plugins that Qt
# loads at run time) are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <maintainers@morvane.org>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ROM, EPROM and flash image tool: byte order, chips, checksums, Intel HEX")
# The extended description as Debian shows it: lines under 80 columns, "." for an empty line.
set(CPACK_PACKAGE_DESCRIPTION [=[
Morvane makes changed copies of ROM, EPROM and flash images and never writes
the source. It applies 16-bit word operations (Bit #15, Swap, Negate, Reverse,
Logic, Shift, Replace) to a block given by hexadecimal byte offsets; splits an
image into the EPROMs of a bus, interleaves dumped chips and fits an image to a
part; computes, stamps and fixes checksums (CRCs, sums, console headers);
reads and writes Intel HEX, Motorola S-records and TI-TXT; undoes swapped
address and data lines; tells a dump's byte order; explains how a dump differs
from a known-good image; identifies dumps against DAT files; applies and makes
IPS, UPS, BPS, PPF and VCDIFF patches; and puts several images in one chip.
.
This package contains the window, morvane, and the command-line tool for
batches, morvane-cli.]=])
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvane.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MORVANE_BUILD_APP)
    # The window's icon is an SVG drawn by Qt's SVG icon engine plugin.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
    # Wine's metric-compatible Tahoma, which the window loads when no Tahoma is installed.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
endif()
include(CPack)
