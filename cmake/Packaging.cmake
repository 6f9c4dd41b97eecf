# Where `cmake --install` puts what the programs need, and the Debian package
# `make package` builds from the same rules. The programs' own install() lines
# are in their folders; TOLVARIS_DATA_DIR is set in the root CMakeLists.txt.

set(TOLVARIS_APPSTREAM_ID org.tolvaris.library)

if(TOLVARIS_BUILD_APP)
  # The files the window loads at run time, where an installed window looks.
  install(FILES
      resources/UnifrakturMaguntia-Book.ttf resources/UnifrakturMaguntia-OFL.txt
      resources/tolvaris_icon.ico
    DESTINATION ${TOLVARIS_DATA_DIR})
  # The desktop entry, its icon and the software-centre description.
  install(FILES resources/tolvaris.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES resources/tolvaris.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
  install(FILES resources/${TOLVARIS_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvaris)
set(CPACK_PACKAGE_VENDOR "Tolvaris")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "search a folder of debate evidence documents and send cards to Word")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Turns a folder of Verbatim-template .docx files into a full-text card store, searches it, "
    "previews cards as Word shows them and copies them out. Ships the window (tolvaris), the "
    "command-line tool (tolvaris-cli) and the library server (tolvaris-server).")
set(CPACK_PACKAGE_CONTACT "Tolvaris developers <tolvaris@localhost>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tolvaris)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from dpkg-shlibdeps (with them the
# WebEngine helper process); the X11/Wayland platform plugins are loaded at
# run time, invisible to it, and the window cannot start without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TOLVARIS_BUILD_APP)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# libsecret is how the keychain reaches the desktop's keyring, where the server
# password is kept; pandoc is the optional converter (Debian 12's is older than 3.0).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pandoc, gnome-keyring")
include(CPack)

if(TOLVARIS_BUILD_TESTS)
  add_test(NAME install_layout COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
    -DRESOURCES=${TOLVARIS_INSTALLED_RESOURCES} -DAPPSTREAM_ID=${TOLVARIS_APPSTREAM_ID}
    -DPROGRAM_DIR=${TOLVARIS_PROGRAM_DIR}
    -DWITH_APP=${TOLVARIS_BUILD_APP} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-install.cmake)
endif()
