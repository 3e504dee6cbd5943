# The message compiler and the catalogues it compiles at build time into
# ${CMAKE_BINARY_DIR}/messages, where the engine's build finds them. Included
# by the top-level list once every object library exists; every program linked
# through lintara_link_objects depends on the catalogues.
add_executable(kzmsgc ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(kzmsgc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/kzmsgc)
# Linked from an archive of the runtime and the OS layer, so that only the
# modules the compiler uses are pulled in: the tool does not wait for the rest
# of the engine to link.
add_library(kzmsgc_engine STATIC $<TARGET_OBJECTS:lintara_os> $<TARGET_OBJECTS:lintara_runtime>
            $<TARGET_OBJECTS:lintara_platform>)
set_target_properties(kzmsgc_engine PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/kzmsgc)
get_property(kzmsgc_syslibs GLOBAL PROPERTY LINTARA_SYSTEM_LIBS)
target_include_directories(kzmsgc PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kzmsgc PRIVATE kzmsgc_engine ${kzmsgc_syslibs})

set(msg_dir ${CMAKE_BINARY_DIR}/messages)
file(GLOB msg_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/messages/*.msg)
set(msg_outputs)
foreach(src IN LISTS msg_sources)
  get_filename_component(name ${src} NAME_WE)
  set(out ${msg_dir}/${name}.kmb)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${msg_dir}
    COMMAND kzmsgc ${src} ${out}
    DEPENDS kzmsgc ${src}
    COMMENT "Compiling message catalogue ${name}"
    VERBATIM)
  list(APPEND msg_outputs ${out})
endforeach()
add_custom_target(lintara_messages ALL DEPENDS ${msg_outputs})
