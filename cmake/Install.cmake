# Installs the programs with what a Linux desktop expects of them (menu
# entry, icons, AppStream metainfo, man pages, documentation), and packages
# the installed tree as a Debian package (scripts/package).
include(GNUInstallDirs)
# Installing and packaging take the programs as built, without building
# every test first (scripts/package builds the two programs).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(desktop_dir ${CMAKE_SOURCE_DIR}/desktop)
set(generated_dir ${CMAKE_BINARY_DIR}/generated)
configure_file(${desktop_dir}/${OMBRELLE_APP_ID}.metainfo.xml.in ${generated_dir}/${OMBRELLE_APP_ID}.metainfo.xml @ONLY)
# Man pages are installed gzip-compressed, as Debian keeps them; -n leaves
# the name and time out of the archive, so the package builds the same each time.
set(man_pages)
foreach(page ombrelle ombrelle-cli)
  configure_file(${desktop_dir}/man/${page}.1.in ${generated_dir}/man/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9 -n -f -k ${generated_dir}/man/${page}.1 RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the man page ${page}.1")
  endif()
  list(APPEND man_pages ${generated_dir}/man/${page}.1.gz)
endforeach()

install(TARGETS ombrelle ombrelle-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/${OMBRELLE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated_dir}/${OMBRELLE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/src/app/resources/appicon.svg
        DESTINATION ${icon_dir}/scalable/apps RENAME ${OMBRELLE_APP_ID}.svg)
# The PNGs are renderings of appicon.svg (rsvg-convert -w N -h N), kept in
# the tree so that building needs no SVG renderer.
foreach(size 48 128 256)
  install(FILES ${desktop_dir}/icons/${size}.png
          DESTINATION ${icon_dir}/${size}x${size}/apps RENAME ${OMBRELLE_APP_ID}.png)
endforeach()

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian wants the licence in its own format as "copyright" and a changelog
# beside the documentation.
execute_process(COMMAND date -R -u -d "${OMBRELLE_RELEASE_DATE} 12:00" OUTPUT_VARIABLE OMBRELLE_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(SUBSTRING ${OMBRELLE_RELEASE_DATE} 0 4 OMBRELLE_RELEASE_YEAR)
configure_file(${desktop_dir}/debian/copyright.in ${generated_dir}/doc/copyright @ONLY)
configure_file(${desktop_dir}/debian/changelog.in ${generated_dir}/doc/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -f -k ${generated_dir}/doc/changelog RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${generated_dir}/doc/copyright
              ${generated_dir}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ombrelle-pro)

set(CPACK_PACKAGE_NAME ombrelle-pro)
set(CPACK_PACKAGE_VENDOR "The Ombrelle Pro developers")
set(CPACK_PACKAGE_CONTACT ${OMBRELLE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Put visible watermarks on photos in batches")
# Lines of the package description stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "Ombrelle Pro gathers photos from disk or a Flickr account, rotates or\n\
resizes them, burns text, picture and tiled watermark layers into them and\n\
saves or uploads the results. ombrelle-cli does the same edits on whole\n\
folders without a window.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${OMBRELLE_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libvips is opened at run time and the window needs Qt's image plugins, so
# neither shows among the libraries the binaries link; the text presets
# name the Tahoma-compatible face of fonts-wine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvips42, qt6-image-formats-plugins, fonts-wine")
include(CPack)
