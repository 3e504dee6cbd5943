// A design database file as the tests look at it from outside: the first
// value of a query through a connection of its own, and the host's store of
// a project into the file with the store's notes swallowed.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

namespace test_support {

// The first value a query on the file gives, as text: "cannot open", "no
// value" (no row) or "null" where there is none.
inline std::string FirstValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    out = "no value";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(query, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "null";
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return out;
}

// Stores the open project into the file, as the host's job does.
inline lintara_host::RoundTripSummary QuietStore(const std::string& file) {
  testing::internal::CaptureStdout();
  lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(file);
  testing::internal::GetCapturedStdout();
  return summary;
}

// The same for the project at `project`, opened for the store.
inline lintara_host::RoundTripSummary StoreProject(const std::string& project, const std::string& file) {
  const lintara_host::ProjectScope scope(project);
  EXPECT_EQ(scope.Status(), 0);
  return QuietStore(file);
}

}  // namespace test_support
