# The Debian package: cpack -G DEB in the build folder makes orva_<version>_<arch>.deb, installed
# with "sudo apt install ./orva_<version>_<arch>.deb" (or dpkg -i). Its dependencies are worked
# out by dpkg-shlibdeps from the libraries the programs link, so they are Debian's own packages.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orva)
set(CPACK_PACKAGE_VENDOR "Orva")
# The maintainer comes from the cache setting ORVA_MAINTAINER (packaging/CMakeLists.txt).
set(CPACK_PACKAGE_CONTACT "${ORVA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Data recorder for SDI-12 field sensors")
# Lines of at most 80 characters, as Debian shows them; every program by name.
set(CPACK_PACKAGE_DESCRIPTION
    "Orva scans an SDI-12 bus (through a serial adapter, an RS485 converter or a
network converter), binds each sensor to a description file and logs its
readings into dated CSV files on a fixed time grid, with formula columns,
alarm levels, live tables and LCD panels.
.
The package holds: orva_recorder, the recorder with its window;
orva_recorderd, the recorder without a display, as a systemd service that
resumes after a power loss; orva_plot, the chart viewer that follows the
log; orva_collect, the office collector that receives the records the
stations forward through an MQTT broker and writes each station's log and,
when asked, PostgreSQL; sdi12_sim and modem_sim, simulators of a sensor bus
and of a modem with a remote logger, for trying the recorder without
hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help > Contents opens the guide through the desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/prerm
    ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Packages are made in package/ of the build folder, away from the build's own files.
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

include(CPack)
