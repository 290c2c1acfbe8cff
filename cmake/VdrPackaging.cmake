# Installation and packaging of the program (scripts/build-release): the executable, its desktop
# entry and icon, and the licence notices of what it links; CPack makes a .deb and a .tar.gz.
include(GNUInstallDirs)

set(VDR_PACKAGE_MAINTAINER "Vandoria" CACHE STRING "Maintainer field of the .deb")

install(TARGETS vandoria RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/org.vandoria.desktop.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/org.vandoria.desktop.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The notices are taken at install time from the Debian packages of the libraries the executable
# links, plus the fonts built into it.
install(CODE "set(VDR_EXECUTABLE \"$<TARGET_FILE:vandoria>\")
set(VDR_EMBEDDED_FILES \"${VDR_FONT_FILES}\")
set(VDR_NOTICES_DIR \"${CMAKE_INSTALL_DATADIR}/doc/vandoria/third-party\")")
install(SCRIPT cmake/VdrLicenseNotices.cmake)

set(CPACK_PACKAGE_NAME vandoria)
set(CPACK_PACKAGE_VENDOR "Vandoria")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Punto de venta y administración de la tienda, conectado al ERP")
set(CPACK_PACKAGE_DESCRIPTION
    "Cliente de escritorio de punto de venta y back office para tiendas pequeñas: vende en mostrador, "
    "sigue vendiendo sin conexión con el ERP y envía las ventas al reconectar.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VDR_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "vandoria-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VDR_PACKAGE_MAINTAINER}")
# Libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time, so shlibdeps
# cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A credential service keeps the session token; without one the user signs in at every start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, cups")

include(CPack)
