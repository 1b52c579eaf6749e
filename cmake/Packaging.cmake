# cpack -G DEB: one Debian package of everything that cmake --install puts in place.
set(CPACK_PACKAGE_NAME snipview)
set(CPACK_PACKAGE_VENDOR "SnipView developers")
set(CPACK_PACKAGE_CONTACT "SnipView developers <snipview@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Picture-cropping widget for Qt applications, its demo and Designer plugin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The Qt, libjpeg and C++ runtime dependencies, read from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building against the package needs Qt's development files; running the demo does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-base-dev")
include(CPack)
