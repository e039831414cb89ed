# The Debian package of the Linux program, made by CPack's DEB generator
# (scripts/package-linux.sh). What goes into it is what `cmake --install` installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkin-fonts)
set(CPACK_PACKAGE_VENDOR KORVANTA)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse and download free font families")
# Debian's extended description; CPack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION
    "Velkin Fonts shows the free font families of the Google Fonts collection in
one window, each previewed in its own font with a sample text in the script
it covers. Search by name or designer, filter by category, language and
style, sort by popularity, name or date added, and download a single font
file or a ZIP archive of the family with its licence.

The catalogue page is in German. Previews and font files are fetched over
HTTPS, so browsing needs an internet connection.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELKIN_MAKER_SITE_URL}")
# The dependencies are read from the program's shared libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No maintainer scripts: the icon, desktop-entry and man-page caches are refreshed by the
# file triggers of hicolor-icon-theme, desktop-file-utils and man-db.

include(CPack)
