target_compile_definitions(lintara_runtime PRIVATE LINTARA_VERSION_TEXT="${PROJECT_VERSION}")
# Where the message catalogues and URL modules are found (installed, or in the
# build): cmake/install.cmake tells runtime/install_dirs.cpp.
