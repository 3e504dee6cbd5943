target_compile_definitions(lintara_runtime PRIVATE LINTARA_VERSION_TEXT="${PROJECT_VERSION}")
