// A temporary project for the block-loading tests: the storage manager on
// the reference master, a project "Lintara" with a primary library PRIM, a
// writable library LIB2 and a read-only library RO, the sheet-file settings
// of sheet_test::Sheets, and every loaded block released at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "runtime/zvfdir.h"
#include "sheetfiles/sheet_fixture.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/objects/objects.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/views.h"

namespace load_test {

namespace fs = std::filesystem;

// Builds a project on disk and in the storage manager for each test. SetUp's order matters:
// folders come before the storage calls that name them, and the project before its libraries.
// TearDown starts with the loaded blocks, while the services and the project are still there.
class Project : public sheet_test::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data;" LINTARA_TEST_DATA "/../../data", 1);
    ::unsetenv("USERID");
    // Follows each change of FDIR, here and in TearDown, so that the folders in use match the
    // variable.
    zvFdirReset();
    std::string pattern = fs::temp_directory_path() / "qjbXXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    for (const char* lib : {"prim", "lib2"})
      for (const char* d : {"sch/bac", "sym/bac", "wir"}) fs::create_directories(temp_ + "/" + lib + "/" + d);
    fs::create_directories(temp_ + "/proj");
    fs::create_directories(temp_ + "/ro/sch");
    fs::create_directories(temp_ + "/ro/sym");
    testing::internal::CaptureStdout();
    const int st = ozmInit(4, "5.31", 0);
    testing::internal::GetCapturedStdout();
    // Checked only after the capture has ended, since a failed ASSERT returns at once and would
    // leave stdout captured.
    ASSERT_EQ(st, 0);
    int status = 0;
    project_ = ozmOpenChildPath(ozmiApp.dbObj, "ozmClassPROJECT", E("proj").c_str(), "Lintara", nullptr, 0,
                                ozmModeREAD_WRITE, &status);
    ASSERT_NE(project_, nullptr) << status;
    ASSERT_EQ(ozmSetCurObj(ozmiApp.dbObj, project_), 0);
    ASSERT_EQ(ozmSetCurView(project_, "Lintara"), 0);
    Add("prim", "PRIM", ozmSearchPRIMARY);
    Add("lib2", "LIB2", ozmSearchREADWRITE);
    // The folder on disk stays writable; it is this search type that makes the library read-only.
    Add("ro", "RO", ozmSearchREADONLY);
    q_cur_project = project_;
    ASSERT_EQ(q_bind_file_classes(ozmiApp.schema), 0);
    q_find_primary(project_);
    q_install_model_services();
  }

  void TearDown() override {
    ReleaseLoaded();
    q_remove_model_services();
    qjProjExit();
    q_cur_project = nullptr;
    // Catches storage records that a test or the code under test left open after the project was
    // closed.
    EXPECT_EQ(ozmiLiveRecords(), 0);
    ::unsetenv("FDIR");
    ::unsetenv("USERID");
    zvFdirReset();
    // Tests may take rights away, which would stop the removal. The root comes first so that the
    // iterator can open it; a subfolder is entered only when the iterator advances, after the loop
    // body has restored its rights.
    fs::permissions(temp_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(temp_))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(temp_);
    Sheets::TearDown();
  }

  // Every loaded block ends, whatever references the test kept.
  static void ReleaseLoaded() {
    for (dtype& kind : q_dtypes) {
      while (!kind.blocks.empty()) {
        block* b = kind.blocks.front();
        // With the count at 1 the next q_free_block is the last one and takes the block off the
        // list; the loop relies on that to end.
        b->SetRefCount(1);
        q_free_block(b);
      }
    }
  }

  // A failed ASSERT returns from Add only, so SetUp carries on with its next line.
  void Add(const char* dir, const char* name, int type) {
    int st = 0;
    ASSERT_NE(ozmAddSrchPath(project_, nullptr, "Lintara", E(dir).c_str(), name, type, nullptr, 0, 0, &st), nullptr)
        << st;
  }
  std::string P(const std::string& rel) const { return temp_ + "/" + rel; }
  // The same path as P but with backslashes, the form handed to the storage calls: "/tmp/a/prim"
  // becomes "\tmp\a\prim". Direct file access uses P.
  std::string E(const std::string& rel) const {
    std::string path = P(rel);
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  static void Write(const std::string& path, const std::string& text) {
    // Replaces the whole file, with line ends kept as given. The temporary stream closes at the
    // end of the statement, so the text is in the file on return. The parent folder must exist
    // already.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string temp_;
  ozmiObject* project_ = nullptr;
};

}  // namespace load_test
