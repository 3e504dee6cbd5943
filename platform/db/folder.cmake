# The design database stand-in keeps its files with SQLite.
find_package(SQLite3 REQUIRED)
lintara_system_libs(SQLite::SQLite3)
