# The configuration service stores its levels as XML through pugixml.
lintara_system_libs(pugixml)
# The http and ftp handler libraries of the URL streams.
include(${CMAKE_SOURCE_DIR}/platform/url/folder.cmake)
# The design database on SQLite.
include(${CMAKE_SOURCE_DIR}/platform/db/folder.cmake)
