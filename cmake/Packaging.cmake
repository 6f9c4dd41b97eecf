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

# Debian's conventions: the licences in debian/copyright form, a changelog,
# and a manual page per program. The pages are made at build time from each
# program's own --help (cmake/manpage.cmake), so they list exactly the options
# the programs take.
set(TOLVARIS_CONTACT "Tolvaris developers <developers@tolvaris.invalid>")
set(package_doc ${CMAKE_BINARY_DIR}/package-doc)
# The font's licence has no copy in /usr/share/common-licenses: its text goes
# into the file, each line indented and blank lines written as " .".
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/copyright copyright_text)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/resources/UnifrakturMaguntia-OFL.txt ofl_text)
string(STRIP "${ofl_text}" ofl_text)
string(REGEX REPLACE "\n" "\n " ofl_text " ${ofl_text}")
string(REGEX REPLACE "\n +\n" "\n .\n" ofl_text "${ofl_text}")
string(REGEX REPLACE "\n +\n" "\n .\n" ofl_text "${ofl_text}")
file(WRITE ${package_doc}/copyright "${copyright_text}License: OFL-1.1\n${ofl_text}\n")
# The date of the sources when SOURCE_DATE_EPOCH gives one, else today.
string(TIMESTAMP TOLVARIS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/changelog.in
               ${package_doc}/changelog @ONLY)
find_program(TOLVARIS_GZIP gzip REQUIRED)
set(package_docs ${package_doc}/changelog.gz)
add_custom_command(OUTPUT ${package_doc}/changelog.gz
  COMMAND ${TOLVARIS_GZIP} -9nc ${package_doc}/changelog > ${package_doc}/changelog.gz
  DEPENDS ${package_doc}/changelog)

# tolvaris_manpage(NAME TARGET SUMMARY [DEPENDS targets...] [ARGS -D...])
function(tolvaris_manpage name target summary)
  cmake_parse_arguments(PAGE "" "" "DEPENDS;ARGS" ${ARGN})
  set(page ${package_doc}/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name}
            -DSUMMARY=${summary} -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page} ${PAGE_ARGS}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manpage.cmake
    COMMAND ${TOLVARIS_GZIP} -9nf ${page}
    DEPENDS ${target} ${PAGE_DEPENDS} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manpage.cmake
    COMMENT "Writing the manual page ${name}(1)"
    VERBATIM)
  set(package_docs ${package_docs} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

tolvaris_manpage(tolvaris-cli tolvaris-cli
  "build, search and share the card store of a folder of evidence documents"
  DEPENDS tolvaris-cli-tools ARGS -DCOMMANDS=ON -DSEE_ALSO=tolvaris,tolvaris-server)
tolvaris_manpage(tolvaris-server tolvaris-server
  "serve folders of card stores to a team over HTTP"
  ARGS -DSEE_ALSO=tolvaris,tolvaris-cli)
if(TOLVARIS_BUILD_APP)
  tolvaris_manpage(tolvaris tolvaris
    "search debate evidence documents and send cards to Word or the clipboard"
    ARGS -DSEE_ALSO=tolvaris-cli,tolvaris-server)
endif()
add_custom_target(tolvaris_package_docs ALL DEPENDS ${package_docs})
install(FILES ${package_doc}/copyright ${package_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvaris)
set(CPACK_PACKAGE_VENDOR "Tolvaris")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "search a folder of debate evidence documents and send cards to Word")
# Lines of at most 80 columns, as Debian's tools show descriptions.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Turns a folder of Verbatim-template .docx files into a full-text card store,\n"
    "searches it, previews cards as Word shows them and copies them out. Ships the\n"
    "window (tolvaris), the command-line tool (tolvaris-cli) and the library server\n"
    "(tolvaris-server).")
set(CPACK_PACKAGE_CONTACT "${TOLVARIS_CONTACT}")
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
  add_test(NAME debian_package COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT=${CMAKE_BINARY_DIR}/package-check
    -DWITH_APP=${TOLVARIS_BUILD_APP} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-package.cmake)
  # Both write into the build folder's install tree and package staging.
  set_tests_properties(install_layout debian_package PROPERTIES RESOURCE_LOCK package_staging)
endif()
