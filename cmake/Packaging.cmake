# SPDX-License-Identifier: Apache-2.0
# `cpack -G DEB` packages what `cmake --install` installs (the i386 build is
# the one shipped). Dependencies come from dpkg-shlibdeps; the libraries that
# the filter opens at run time, which no scan can see, are added to them.
set(CPACK_PACKAGE_NAME pexolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pexolt")
set(CPACK_PACKAGE_CONTACT "Pexolt maintainers <pexolt@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XPS file-format filter for the Orvane imaging kernel")
set(CPACK_PACKAGE_DESCRIPTION
  "The filter module libpexolt.so, the stand-in kernel liborvane.so, the host kit\nlibpexolt-host.so, their C headers, and the command-line host pexolt.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_LICENSE Apache-2.0)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries need no package of their own (dpkg-shlibdeps
# runs in the package's staging root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ".${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")

# libtiff and libjxr are loaded by their sonames when a page first holds such
# an image, libtiff also when pexolt first writes a TIFF (engine/platform/imaging),
# libzip when a package is first edited or read in a form our own ZIP reader
# leaves to it (engine/platform/package): the packages that hold those libraries.
get_property(pexolt_loaded GLOBAL PROPERTY PEXOLT_LOADED_AT_RUN_TIME)
if(NOT pexolt_loaded)
  message(FATAL_ERROR "the libraries loaded at run time are not known")
endif()
set(pexolt_loaded_packages "")
foreach(library IN LISTS pexolt_loaded)
  get_filename_component(real "${library}" REALPATH)
  execute_process(COMMAND dpkg -S "${real}"
    OUTPUT_VARIABLE owner RESULT_VARIABLE found ERROR_QUIET)
  if(found EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    list(APPEND pexolt_loaded_packages "${CMAKE_MATCH_1}")
  else()
    message(WARNING "no Debian package holds ${real}; the package will not name it")
  endif()
endforeach()
list(REMOVE_DUPLICATES pexolt_loaded_packages)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${pexolt_loaded_packages}")

include(CPack)
