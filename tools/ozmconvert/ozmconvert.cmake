# The master-definition converter and the binary reference master it makes at
# build time: data/wq520.mdb -> ${CMAKE_BINARY_DIR}/data/wq520.bdb, installed
# beside the ascii file in the installation level. Included by the top-level
# list once every object library exists.
add_executable(ozmconvert ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(ozmconvert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/ozmconvert)
lintara_link_objects(ozmconvert)

set(LINTARA_MASTER_BDB ${CMAKE_BINARY_DIR}/data/wq520.bdb)
# Run in data/ so that the master records the file by its plain name.
add_custom_command(OUTPUT ${LINTARA_MASTER_BDB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data
  COMMAND ${CMAKE_COMMAND} -E env OZMVERBOSE=QUIET FDIR= $<TARGET_FILE:ozmconvert> wq520.mdb ${LINTARA_MASTER_BDB}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/data
  DEPENDS ozmconvert ${CMAKE_SOURCE_DIR}/data/wq520.mdb
  COMMENT "Converting the reference master wq520.mdb"
  VERBATIM)
add_custom_target(lintara_master ALL DEPENDS ${LINTARA_MASTER_BDB})
install(FILES ${LINTARA_MASTER_BDB} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintara)
