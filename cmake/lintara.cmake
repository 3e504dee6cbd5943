# Helpers shared by the folder, test, benchmark and fuzz lists.
#
# Global properties: LINTARA_OBJECT_LIBS (the folders' object libraries, lowest
# first) and LINTARA_SYSTEM_LIBS (system libraries the objects need; a folder
# adds to it from an optional <folder>/folder.cmake, which may also add targets).

set_property(GLOBAL PROPERTY LINTARA_OBJECT_LIBS "")
set_property(GLOBAL PROPERTY LINTARA_SYSTEM_LIBS ${CMAKE_DL_LIBS})

# An OBJECT library named lintara_<folder> from every source below <folder>
# (loadable modules under a "modules" folder are left to folder.cmake).
function(lintara_add_folder folder)
  string(REPLACE "/" "_" name ${folder})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/modules/")
  if(srcs)
    add_library(lintara_${name} OBJECT ${srcs})
    target_include_directories(lintara_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_definitions(lintara_${name} PRIVATE LINTARA_BUILDING=1)
    set_property(GLOBAL APPEND PROPERTY LINTARA_OBJECT_LIBS lintara_${name})
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/folder.cmake)
  endif()
endfunction()

# Adds system libraries that the engine's objects need.
function(lintara_system_libs)
  set_property(GLOBAL APPEND PROPERTY LINTARA_SYSTEM_LIBS ${ARGN})
endfunction()

# Links every object library of the engine into <target>.
function(lintara_link_objects target)
  get_property(libs GLOBAL PROPERTY LINTARA_OBJECT_LIBS)
  get_property(syslibs GLOBAL PROPERTY LINTARA_SYSTEM_LIBS)
  foreach(lib IN LISTS libs)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${syslibs})
  # Programs of the engine find the compiled message catalogues at run time.
  add_dependencies(${target} lintara_messages)
  # GCC 12 at -O2 and above warns falsely of overlapping copies in inlined
  # string concatenations (its bug 105329), which test and benchmark code is
  # full of; the library itself builds clean without this.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
