# The master-definition converter and the binary reference master it makes at
# build time: data/wq520.mdb -> ${CMAKE_BINARY_DIR}/data/wq520.bdb, installed
# beside the ascii file in the installation level. The build's data folder
# also gets a copy of the ascii file, so that a library run from the build
# finds both forms there as an installed one finds them in share/lintara.
# Included by the top-level list once every object library exists.
add_executable(ozmconvert ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(ozmconvert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/ozmconvert)
lintara_link_objects(ozmconvert)

set(LINTARA_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(LINTARA_MASTER_BDB ${LINTARA_DATA_DIR}/wq520.bdb)
# Run in data/ so that the master records the file by its plain name.
add_custom_command(OUTPUT ${LINTARA_MASTER_BDB} ${LINTARA_DATA_DIR}/wq520.mdb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LINTARA_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E env OZMVERBOSE=QUIET FDIR= ZRB_HOME= $<TARGET_FILE:ozmconvert> wq520.mdb ${LINTARA_MASTER_BDB}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/wq520.mdb ${LINTARA_DATA_DIR}/wq520.mdb
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/data
  DEPENDS ozmconvert ${CMAKE_SOURCE_DIR}/data/wq520.mdb
  COMMENT "Converting the reference master wq520.mdb"
  VERBATIM)
add_custom_target(lintara_master ALL DEPENDS ${LINTARA_MASTER_BDB})
# The library run from the build looks for its masters in the build's data folder.
add_dependencies(lintara lintara_master)
install(FILES ${LINTARA_MASTER_BDB} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintara)
