# tolvaris-cli must start fast: it loads Qt Core and SQLite, never the .docx
# reader's or the HTTP client's libraries, which only tolvaris-cli-tools links.
# Reads the whole chain of shared libraries each program loads, as the dynamic
# loader resolves it.
#   cmake -DCLI=… -DTOOLS=… -P check-cli-libraries.cmake
set(heavy "lib(curl|zip|pugixml|gnutls|ssh2|ldap|gssapi_krb5|crypto)[.-]")

function(loaded_libraries program out)
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${program}"
       RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
  if(unresolved)
    message(FATAL_ERROR "${program}: libraries not found: ${unresolved}")
  endif()
  set(${out} "${resolved}" PARENT_SCOPE)
endfunction()

loaded_libraries("${CLI}" cli_libraries)
foreach(library IN LISTS cli_libraries)
  get_filename_component(name "${library}" NAME)
  if(name MATCHES "^${heavy}")
    message(FATAL_ERROR "tolvaris-cli loads ${name}: the command that needs it belongs in "
                        "tolvaris-cli-tools (src/cli/tool_program.h)")
  endif()
endforeach()

# The same reading finds them where they are linked, so the check above can fail.
loaded_libraries("${TOOLS}" tools_libraries)
list(FILTER tools_libraries INCLUDE REGEX "/libcurl[.-]")
if(NOT tools_libraries)
  message(FATAL_ERROR "tolvaris-cli-tools shows no libcurl: the library check reads nothing")
endif()
