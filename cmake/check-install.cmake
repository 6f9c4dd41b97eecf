# Installs the build into PREFIX and checks the layout an installed system
# relies on: the programs run, the window's resources are where the window
# looks (RESOURCES, relative to bin), the desktop entry names an installed
# icon, the CLI finds the program it hands update, convert, cards and remote
# to (PROGRAM_DIR), and the software-centre description is valid.
#   cmake -DBUILD_DIR=… -DPREFIX=… -DRESOURCES=… -DAPPSTREAM_ID=… -DPROGRAM_DIR=… -DWITH_APP=ON|OFF -P
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(expected bin/tolvaris-cli bin/tolvaris-server ${PROGRAM_DIR}/tolvaris-cli-tools
    share/doc/tolvaris/README.md share/doc/tolvaris/copyright share/doc/tolvaris/changelog.gz
    share/man/man1/tolvaris-cli.1.gz share/man/man1/tolvaris-server.1.gz)
if(WITH_APP)
  list(APPEND expected bin/tolvaris share/man/man1/tolvaris.1.gz
    bin/${RESOURCES}/UnifrakturMaguntia-Book.ttf bin/${RESOURCES}/UnifrakturMaguntia-OFL.txt
    bin/${RESOURCES}/tolvaris_icon.ico
    share/applications/tolvaris.desktop share/icons/hicolor/64x64/apps/tolvaris.png
    share/metainfo/${APPSTREAM_ID}.metainfo.xml)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing the window loads goes beside the program.
if(EXISTS "${PREFIX}/bin/resources")
  message(FATAL_ERROR "resources installed beside the program in bin/resources")
endif()

foreach(program tolvaris-cli tolvaris-server)
  execute_process(COMMAND "${PREFIX}/bin/${program}" --help
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed ${program} --help exited ${rc}")
  endif()
endforeach()
# The installed CLI reaches its tools program from bin.
execute_process(COMMAND "${PREFIX}/bin/tolvaris-cli" convert --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Usage: tolvaris-cli convert ")
  message(FATAL_ERROR "installed tolvaris-cli convert --help exited ${rc}:\n${out}${err}")
endif()

if(WITH_APP)
  file(STRINGS "${PREFIX}/share/applications/tolvaris.desktop" icon_line REGEX "^Icon=")
  if(NOT icon_line STREQUAL "Icon=tolvaris")
    message(FATAL_ERROR "desktop entry names ${icon_line}, the installed icon is tolvaris.png")
  endif()
  find_program(APPSTREAMCLI appstreamcli)
  if(APPSTREAMCLI)
    execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
                            "${PREFIX}/share/metainfo/${APPSTREAM_ID}.metainfo.xml"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "appstreamcli validate failed:\n${out}")
    endif()
  else()
    message(STATUS "appstreamcli not found: the AppStream description was not validated")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
