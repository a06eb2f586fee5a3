# SPDX-License-Identifier: Apache-2.0
# The soname of the library `name` that the build finds (beside `hint`), in
# `out`: libzip, libtiff and libjxr are not linked but loaded by it on first
# use (engine/platform/package, engine/platform/imaging).
function(pexolt_soname_of out name hint)
  find_library(PEXOLT_${name}_LIBRARY NAMES ${name} HINTS ${hint})
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${PEXOLT_${name}_LIBRARY}
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE dumped)
  string(REGEX MATCH "SONAME +([^ \n]+)" soname_line "${dynamic}")
  if(NOT dumped EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the soname of lib${name} (${PEXOLT_${name}_LIBRARY})")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  # What no scan of the shipped files can see; the Debian package names it.
  set_property(GLOBAL APPEND PROPERTY PEXOLT_LOADED_AT_RUN_TIME "${PEXOLT_${name}_LIBRARY}")
endfunction()

