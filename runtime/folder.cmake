target_compile_definitions(lintara_runtime PRIVATE LINTARA_VERSION_TEXT="${PROJECT_VERSION}")
# Message catalogues: compiled at build time by tools/kzmsgc into the build's
# messages folder, which the runtime searches after the design search path.
target_compile_definitions(lintara_runtime PRIVATE LINTARA_MSG_DIR="${CMAKE_BINARY_DIR}/messages")
