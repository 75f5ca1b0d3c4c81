# The packages, made by cpack from the install rules: on Linux a Debian
# package, brindlecot_<version>_amd64.deb; in the Windows build a zip,
# Brindlecot-<version>-win64.zip. scripts/package.sh makes both.
set(CPACK_PACKAGE_NAME brindlecot)
set(CPACK_PACKAGE_VENDOR "The Brindlecot developers")
set(CPACK_PACKAGE_CONTACT "The Brindlecot developers <brindlecot@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sorts photos and videos into dated folders")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Brindlecot-${PROJECT_VERSION}-win64)
  # The files at the top of the zip, no folder around them.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
  # Depends from the libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt finds the desktop's own folder picker through this theme plugin.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme")
  # cpack puts the summary above it; lines stay under 80 characters.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brindlecot gathers the photos and videos lying anywhere below an input
folder and moves them, or copies them, into an output folder, sorted by the
day of the run, the kind of media, WhatsApp origin, and the year and month
written in each file name. A file is never replaced, and a move deletes a
source only once its copy is on disk and checked.

The package holds the window, Brindlecot, in the desktop's menu, and the
command brindlecot-sort, which does the same run without a window.")
endif()

include(CPack)
