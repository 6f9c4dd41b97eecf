# Builds the Debian package into a scratch folder and holds it to Debian's
# conventions: lintian finds no error, the licences and the changelog are in
# usr/share/doc/tolvaris, and every program has a manual page that man reads
# without a warning and that lists the options its --help lists.
#   cmake -DBUILD_DIR=… -DOUT=… -DWITH_APP=ON|OFF -P check-package.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack -G DEB -B "${OUT}" WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB deb "${OUT}/*.deb")
if(NOT rc EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()

find_program(LINTIAN lintian REQUIRED)
execute_process(COMMAND "${LINTIAN}" --fail-on error "${deb}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian found errors in ${deb}:\n${out}${err}")
endif()

execute_process(COMMAND dpkg-deb -x "${deb}" "${OUT}/root" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${rc})")
endif()
set(programs tolvaris-cli tolvaris-server)
if(WITH_APP)
  list(APPEND programs tolvaris)
endif()
foreach(file copyright changelog.gz)
  if(NOT EXISTS "${OUT}/root/usr/share/doc/tolvaris/${file}")
    message(FATAL_ERROR "the package has no usr/share/doc/tolvaris/${file}")
  endif()
endforeach()
file(READ "${OUT}/root/usr/share/doc/tolvaris/copyright" copyright)
if(NOT copyright MATCHES "\nLicense: OFL-1.1\n [^\n]*\n( [^\n]*\n)* SIL OPEN FONT LICENSE")
  message(FATAL_ERROR "the copyright file lacks the title font's licence text")
endif()

foreach(program IN LISTS programs)
  set(page "${OUT}/root/usr/share/man/man1/${program}.1.gz")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "the package has no manual page for ${program}")
  endif()
  execute_process(COMMAND man --warnings -E UTF-8 -l "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man ${program} (${rc}):\n${warnings}")
  endif()
  # Every option the program's help lists is on its page (man draws a
  # hyphen as U+2010 where it breaks a line, so line ends are joined first).
  execute_process(COMMAND "${OUT}/root/usr/bin/${program}" --help OUTPUT_VARIABLE help)
  string(REGEX REPLACE "[\n ]+" " " shown "${shown}")
  string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
  foreach(option IN LISTS options)
    string(FIND "${shown}" "${option}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "man ${program} does not show ${option}, which --help lists")
    endif()
  endforeach()
endforeach()
