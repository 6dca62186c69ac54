# `cpack -G DEB` in the build directory: qz7rv-decoder_<version>_<arch>.deb
# holding what the install rules install, below /usr.

set(QZ7RV_PACKAGE_MAINTAINER "qz7rv-decoder developers <maintainers@users.noreply.c-seed-83fe4fe5.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz7rv-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QZ7RV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telemetry decoder for the amateur satellite QZ7RV")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Reads the satellite's AX.25 telemetry frames from recorded KISS files,\n"
    "from a receiving server's hex logs, or live from a KISS server over TCP;\n"
    "decodes the 13 telemetry channels of every frame, shows and charts them,\n"
    "and writes a CSV table, a TLM report and a screenshot. A headless\n"
    "recorder keeps every frame a KISS server sends in daily capture files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the packages of the shared libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
