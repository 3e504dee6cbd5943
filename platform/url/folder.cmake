# URL handler libraries: loadable modules on libcurl, written to
# ${CMAKE_BINARY_DIR}/lib as nqhttp.so and nqftp.so (the names the stream
# layer asks the loader for). runtime/install_dirs.cpp is told that directory
# (cmake/install.cmake), which the layer searches after the LINTARA_URL_MODULES
# directory and before the bare name.
find_package(CURL REQUIRED)
set(lintara_url_module_dir ${CMAKE_BINARY_DIR}/lib)
foreach(module nqhttp nqftp)
  add_library(${module} MODULE ${CMAKE_SOURCE_DIR}/platform/url/modules/${module}.cpp
                               ${CMAKE_SOURCE_DIR}/platform/url/modules/url_curl.cpp
                               ${CMAKE_SOURCE_DIR}/platform/url/modules/url_listing.cpp
                               ${CMAKE_SOURCE_DIR}/os/os_timezone.cpp)
  target_include_directories(${module} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${module} PRIVATE CURL::libcurl)
  set_target_properties(${module} PROPERTIES PREFIX "" SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${lintara_url_module_dir})
  add_dependencies(lintara_platform ${module})
endforeach()
