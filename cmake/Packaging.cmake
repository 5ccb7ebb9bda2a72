# `make package`: a Debian package of what the install rules lay out, made by CPack. The libraries
# the executable links come from dpkg-shlibdeps; the QML modules, the SVG icon plugins and the
# trust store it loads at run time are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR Quillmark)
set(QUILLMARK_PACKAGE_MAINTAINER "Quillmark developers" CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${QUILLMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Forward the notifications this computer shows to your phone")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quillmark lives in the tray and forwards the notifications the desktop shows\n"
  "to a secret topic on an ntfy server, which the phone's ntfy app subscribes to.\n"
  "It redacts them by a privacy mode and a list of blocked apps, and keeps them\n"
  "in a durable local outbox until the server has accepted them.")
# The same prefix the program was configured with, so the paths built into it hold.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${QUILLMARK_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(QUILLMARK_SITE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMARK_SITE_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtqml-workerscript, libqt6svg6, ca-certificates, default-dbus-session-bus | dbus-session-bus")
# A Secret Service for the topic and the credentials, and the icon theme the symbols come from.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin, adwaita-icon-theme")
set(CPACK_STRIP_FILES ON)
include(CPack)
