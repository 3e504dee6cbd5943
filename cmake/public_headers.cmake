# The public headers of the engine: every header of its folders that declares
# something with LINTARA_API, every header that forwards to a moved one (its
# line "// lintara-forwards: <new place>"), and every header of ours those
# include. Headers named *_internal.h are never public; a public header that
# includes one is an error. Paths are relative to the source root.
#
# Included by the install step and the tests; also runs as a script that
# prints the list, one path a line:
#   cmake -DROOT=<source root> -DFOLDERS="runtime;geometry;..." -P public_headers.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(lintara_public_headers root folders out)
  set(queue "")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE headers RELATIVE ${root} ${root}/${folder}/*.h)
    foreach(h IN LISTS headers)
      if(h MATCHES "_internal\\.h$")
        continue()
      endif()
      file(STRINGS ${root}/${h} marked REGEX "LINTARA_API|^// lintara-forwards: " LIMIT_COUNT 1)
      if(marked)
        list(APPEND queue ${h})
      endif()
    endforeach()
  endforeach()
  set(public "")
  while(queue)
    list(POP_FRONT queue h)
    if(h IN_LIST public)
      continue()
    endif()
    list(APPEND public ${h})
    file(STRINGS ${root}/${h} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
      if(NOT EXISTS ${root}/${inc})
        continue()
      endif()
      if(inc MATCHES "_internal\\.h$")
        message(SEND_ERROR "public header ${h} includes the internal header ${inc}")
      endif()
      list(APPEND queue ${inc})
    endforeach()
  endwhile()
  list(SORT public)
  set(${out} ${public} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lintara_public_headers(${ROOT} "${FOLDERS}" headers)
  foreach(h IN LISTS headers)
    message(NOTICE ${h})
  endforeach()
endif()
