# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` (and the Debian package) ships: the filter module,
# the stand-in kernel and the host kit with versioned sonames, `pexolt`, the
# public C headers under include/pexolt/, a pkg-config file per library, the
# CMake package Pexolt (find_package(Pexolt): Pexolt::Filter, Pexolt::Orvane,
# Pexolt::Host, Pexolt::Headers), the man page, the licence and the docs.
# Everything installed is relocatable: RPATHs are $ORIGIN-relative and the
# pkg-config and CMake files find their prefix from where they lie.
include(CMakePackageConfigHelpers)

# Release and RelWithDebInfo ship stripped files: this runs before every other
# install rule and switches on what `cmake --install --strip` would.
install(CODE [[
  if(CMAKE_INSTALL_CONFIG_NAME MATCHES "^(Release|RelWithDebInfo)$")
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()
]])

set(PEXOLT_SOVERSION ${PROJECT_VERSION_MAJOR})

set_target_properties(orvane PROPERTIES
  EXPORT_NAME Orvane VERSION ${PROJECT_VERSION} SOVERSION ${PEXOLT_SOVERSION})
# A target whose installed RUNPATH differs from its build-tree one gets, in
# the build tree, CMake's room for the later edit: empty RUNPATH entries,
# which the dynamic loader reads as the current folder (every library looked
# for there first, and taken from there when one lies there). So the shipped
# targets are linked with their installed RUNPATH in the build tree too.
set_target_properties(pexolt_filter PROPERTIES
  EXPORT_NAME Filter VERSION ${PROJECT_VERSION} SOVERSION ${PEXOLT_SOVERSION}
  INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(pexolt_host_interface PROPERTIES EXPORT_NAME Headers)
# pexolt finds liborvane and its module in ../lib of its own folder once
# installed, and in its own folder in the build tree: both folders in one
# RUNPATH, the installed one first.
set_target_properties(pexolt_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${PEXOLT_BIN_TO_LIB}:$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS orvane pexolt_filter pexolt_host_shared pexolt_host_interface
  EXPORT PexoltTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS pexolt_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# pexolt's engine module, opened by pexolt alone: no link name.
install(TARGETS pexolt_cli_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/pexolt
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

# CMake package.
set(pexolt_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Pexolt)
install(EXPORT PexoltTargets NAMESPACE Pexolt:: DESTINATION ${pexolt_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PexoltConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PexoltConfig.cmake INSTALL_DESTINATION ${pexolt_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PexoltConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PexoltConfig.cmake ${PROJECT_BINARY_DIR}/PexoltConfigVersion.cmake
  DESTINATION ${pexolt_cmake_dir})

# pkg-config files: pexolt (the filter), orvane (the kernel), pexolt-host.
file(RELATIVE_PATH PEXOLT_PC_TO_PREFIX
  "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" PEXOLT_PC_TO_PREFIX "${PEXOLT_PC_TO_PREFIX}")
foreach(pc pexolt orvane pexolt-host)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/tools/pexolt/pexolt.1.in ${PROJECT_BINARY_DIR}/pexolt.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pexolt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/host-interface.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/ExampleHost.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/Makefile
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
