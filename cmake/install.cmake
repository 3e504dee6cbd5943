# Installation (GNUInstallDirs):
#   <libdir>/liblintara.so.<version> with its soname and link name;
#   <includedir>/lintara/ the public headers, spelled as in the source tree
#     (#include "runtime/kzmem.h" with <includedir>/lintara on the include path);
#   <libdir>/lintara/ the URL handler modules (nqhttp.so, nqftp.so);
#   <datadir>/lintara/ the installation level (ZRB_HOME): everything under
#     data/, and messages/ with the compiled catalogues;
#   <libdir>/cmake/lintara/ the CMake package (find_package(lintara) gives
#     lintara::lintara) and <libdir>/pkgconfig/lintara.pc.
# The library finds its catalogues and modules relative to its own file, so the
# installed tree can be moved; run from the build tree it uses the build's.
include(CMakePackageConfigHelpers)

set(LINTARA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lintara)
set(LINTARA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lintara)
set(LINTARA_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/lintara)
set(LINTARA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/lintara)

file(RELATIVE_PATH rel_messages ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/lintara/messages)
file(RELATIVE_PATH rel_modules ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/lintara)
file(RELATIVE_PATH rel_data ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/lintara)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/runtime/install_dirs.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  LINTARA_INSTALLED_MESSAGES="${rel_messages}" LINTARA_BUILT_MESSAGES="${msg_dir}"
  LINTARA_INSTALLED_MODULES="${rel_modules}" LINTARA_BUILT_MODULES="$<TARGET_FILE_DIR:nqhttp>"
  LINTARA_INSTALLED_DATA="${rel_data}" LINTARA_BUILT_DATA="${LINTARA_DATA_DIR}")

target_include_directories(lintara INTERFACE $<INSTALL_INTERFACE:${LINTARA_INSTALL_INCLUDEDIR}>)
target_compile_features(lintara INTERFACE cxx_std_20)
set(LINTARA_PC_LIBS "")
if(LINTARA_SANITIZE)
  # A sanitized library needs sanitized programs (the runtime loads first).
  target_link_options(lintara INTERFACE -fsanitize=address,undefined)
  set(LINTARA_PC_LIBS " -fsanitize=address,undefined")
endif()

install(TARGETS lintara EXPORT lintara-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS nqhttp nqftp LIBRARY DESTINATION ${LINTARA_INSTALL_MODULEDIR})
install(DIRECTORY ${msg_dir}/ DESTINATION ${LINTARA_INSTALL_DATADIR}/messages
        FILES_MATCHING PATTERN "*.kmb")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${LINTARA_INSTALL_DATADIR})
# The public headers are decided when installing, from the headers as they are.
install(CODE "
  include(\"${CMAKE_SOURCE_DIR}/cmake/public_headers.cmake\")
  lintara_public_headers(\"${CMAKE_SOURCE_DIR}\" \"${LINTARA_FOLDERS}\" headers)
  foreach(h IN LISTS headers)
    get_filename_component(dir \"\${h}\" DIRECTORY)
    file(INSTALL \"${CMAKE_SOURCE_DIR}/\${h}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LINTARA_INSTALL_INCLUDEDIR}/\${dir}\")
  endforeach()")

install(EXPORT lintara-targets NAMESPACE lintara:: DESTINATION ${LINTARA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/lintaraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/lintaraConfig.cmake INSTALL_DESTINATION ${LINTARA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/lintaraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/lintaraConfig.cmake
              ${CMAKE_BINARY_DIR}/package/lintaraConfigVersion.cmake
        DESTINATION ${LINTARA_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file, so the tree can be moved.
file(RELATIVE_PATH LINTARA_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LINTARA_PC_PREFIX "${LINTARA_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/lintara.pc.in ${CMAKE_BINARY_DIR}/package/lintara.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/lintara.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
