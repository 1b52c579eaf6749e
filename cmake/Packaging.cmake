# cpack -G DEB: the Debian packages, one per install component, split as Debian splits a library:
#   runtime      libsnipview1          the shared library, its shlibs and ldconfig trigger
#   development  libsnipview-dev       header, CMake and pkg-config files, the reference manual
#   demo         snipview-demo         the demo with its desktop entry, icon and manual page
#   designer     libsnipview-designer  the Qt Designer plugin
#   python       python3-snipview      the Python module for PyQt6, its stubs, PyQt6.uic's plugin
#   quick        qml6-module-snipview  the QML module SnipView in Qt's QML folder, with its example
# The package of the library is named for its SONAME, so a new SONAME makes a new package.
set(SNIPVIEW_PACKAGE_CONTACT "SnipView developers <snipview@example.org>" CACHE STRING
  "The Maintainer of the Debian packages")
set(snipview_runtime_package libsnipview${PROJECT_VERSION_MAJOR})
set(snipview_debian ${PROJECT_SOURCE_DIR}/cmake/debian)

# What Debian puts into every package's documentation folder: the copyright file and the
# changelog, compressed (a native package's changelog.gz). Only packages get them.
set(changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${snipview_debian}/changelog ${PROJECT_BINARY_DIR}/debian/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${snipview_debian}/changelog
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${changelog_gz})
set(snipview_components runtime development demo)
if(TARGET snipviewdesigner)
  list(APPEND snipview_components designer)
endif()
if(TARGET python_module)
  list(APPEND snipview_components python)
endif()
if(TARGET snipviewquickplugin)
  list(APPEND snipview_components quick)
endif()
set(package_of_runtime ${snipview_runtime_package})
set(package_of_development libsnipview-dev)
set(package_of_demo snipview-demo)
set(package_of_designer libsnipview-designer)
set(package_of_python python3-snipview)
set(package_of_quick qml6-module-snipview)
foreach(component ${snipview_components})
  install(FILES ${snipview_debian}/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_of_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The manual's entry in the desktop's documentation index (doc-base), where the package puts it.
if(TARGET docs)
  install(FILES ${snipview_debian}/doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base
    RENAME libsnipview-dev.libsnipview-manual COMPONENT development EXCLUDE_FROM_ALL)
endif()

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/shlibs
  CONTENT "libsnipview ${PROJECT_VERSION_MAJOR} ${snipview_runtime_package} (>= ${PROJECT_VERSION})\n")

set(CPACK_PACKAGE_NAME snipview)
set(CPACK_PACKAGE_VENDOR "SnipView developers")
set(CPACK_PACKAGE_CONTACT ${SNIPVIEW_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${snipview_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE snipview)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack's own dpkg-shlibdeps run would also write maintainer scripts that call ldconfig, which
# Debian replaced by the trigger; the dependencies come from DebianDepends.cmake instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Wayland desktops want Qt's Wayland plug-in, and a cursor theme for the resize cursors.
set(snipview_recommends "qt6-wayland, adwaita-icon-theme | dmz-cursor-theme")

set(summary "Qt widget for cropping pictures")
set(about "SnipView shows a picture scaled to fit, never enlarged, with four crop lines
that the user drags with the mouse or moves with the keyboard, and hands out
the part of the full-resolution picture between them. It reads BMP, ICO, WMF,
EMF and JPEG files, or takes any QImage.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${snipview_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS ${snipview_recommends})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/shlibs;${snipview_debian}/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${summary} - shared library
${about}

This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsnipview-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${snipview_runtime_package} (= ${PROJECT_VERSION}), qt6-base-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${summary} - development files
${about}

This package contains the header, the CMake and pkg-config files, and the
reference manual in HTML.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME snipview-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_DEMO_PACKAGE_RECOMMENDS ${snipview_recommends})
set(CPACK_DEBIAN_DEMO_DESCRIPTION "demonstration of the SnipView picture-cropping control
SnipViewDemo opens one window with the picture-cropping control of SnipView:
load a BMP, ICO, WMF, EMF or JPEG file, drag the four crop lines over it, set
the frame and the colour and width of the lines, and extract the part of the
picture between them.")

set(CPACK_DEBIAN_DESIGNER_PACKAGE_NAME libsnipview-designer)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_RECOMMENDS ${snipview_recommends})
set(CPACK_DEBIAN_DESIGNER_DESCRIPTION "Qt Designer plugin for the SnipView picture-cropping widget
${about}

This package puts SnipViewWidget into the Pictures group of Qt Designer's
widget box, with its properties in the property editor, and lets QUiLoader
build forms that use it.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-snipview)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "${summary} - Python 3 module for PyQt6
${about}

This package contains the module snipview, which gives PyQt6 programs the
widget with the API of the C++ library, its type stubs, and the plugin that
lets PyQt6.uic load Designer forms that use the widget.")
# The module is built for one interpreter version (its file name says which) and imports PyQt6.
set(python_depends "")
if(TARGET python_module)
  execute_process(COMMAND ${SNIPVIEW_PYTHON_EXECUTABLE} -c
    "import sys; print('%d.%d %d.%d' % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))"
    OUTPUT_VARIABLE python_versions OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(python_versions)
  list(GET python_versions 0 python_this)
  list(GET python_versions 1 python_next)
  set(python_depends "python3 (>= ${python_this}~), python3 (<< ${python_next}), python3-pyqt6")
endif()
set(CPACK_DEBIAN_QUICK_PACKAGE_NAME qml6-module-snipview)
set(CPACK_DEBIAN_QUICK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QUICK_PACKAGE_RECOMMENDS ${snipview_recommends})
set(CPACK_DEBIAN_QUICK_DESCRIPTION "Qt Quick module for cropping pictures
SnipView shows a picture scaled to fit with four crop lines that the user
drags with the mouse or a finger, or moves with the keyboard; two fingers zoom
and pan. It reads BMP, ICO, WMF, EMF and JPEG files and every format of Qt's
image plugins, in the background.

This package contains the QML module SnipView (import SnipView) with its
type SnipView, and an example to run with the qml tool.")

# Read by cpack itself, once the binaries exist: their Depends, as dpkg-shlibdeps finds them.
set(designer_plugin "")
if(TARGET snipviewdesigner)
  set(designer_plugin $<TARGET_FILE:snipviewdesigner>)
endif()
set(python_module "")
if(TARGET python_module)
  set(python_module ${SNIPVIEW_PYTHON_MODULE})
endif()
set(quick_plugin "")
if(TARGET snipviewquickplugin)
  set(quick_plugin $<TARGET_FILE:snipviewquickplugin>)
endif()
file(READ ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake.in depends_script)
string(CONFIGURE "${depends_script}" depends_script @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/DebianDepends.cmake CONTENT "${depends_script}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/DebianDepends.cmake)

include(CPack)
