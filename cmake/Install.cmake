# What `cmake --install` puts where, and the packages CPack makes of it:
# the two programs, and for the window program what a desktop needs to
# list and show it (menu entry, AppStream metadata, themed icons); man
# pages, bash completion, licence and changelog for both.
include(GNUInstallDirs)
# The package's name, as Debian names the folder, not the project's.
set(MORSELA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/morsela)

set(MORSELA_APP_ID org.example.morsela)
set(MORSELA_DATA ${CMAKE_SOURCE_DIR}/data)

install(TARGETS morsela-cut RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MORSELA_DATA}/man/morsela-cut.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MORSELA_DATA}/completion/morsela-cut
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${MORSELA_DOCDIR})

if(MORSELA_GUI)
  install(TARGETS morsela RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${MORSELA_DATA}/man/morsela.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${MORSELA_DATA}/${MORSELA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${MORSELA_DATA}/${MORSELA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # tools/art/make_art.py draws them from the program's icon.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${MORSELA_DATA}/icons/${size}x${size}/morsela.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# A .deb and a .tar.gz: `cpack` in the build folder (tests/install checks both).
set(CPACK_PACKAGE_NAME morsela)
set(CPACK_PACKAGE_VENDOR "The Morsela developers")
set(CPACK_PACKAGE_CONTACT "The Morsela developers <morsela@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a picture into a grid of equal cells")
set(CPACK_PACKAGE_DESCRIPTION "Morsela cuts a BMP or PNG picture into a regular grid of equal cells (tiles,
sprite frames, glyphs) and writes cells out as files of their own, in the
source's own pixel format and colour table. morsela is the window program,
morsela-cut the same cutting from the command line.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morsela.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the programs link (Qt, libspng, ...), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
