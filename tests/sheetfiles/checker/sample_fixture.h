// A copy of the example host's sample project in a temporary directory, with
// the installation level as the host's run script sets it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/zvfdir.h"
#include "sheetfiles/sheet_fixture.h"

namespace sheet_test {

class SampleProject : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    std::string pattern = std::filesystem::temp_directory_path() / "lintara_sampleXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    std::filesystem::copy(LINTARA_TEST_DATA "/../../examples/sample", temp_ + "/sample",
                          std::filesystem::copy_options::recursive);
    ::unsetenv("FDIR");
    ::unsetenv("OZMASCII");
    ::setenv("ZRB_HOME", LINTARA_TEST_DATA "/../../examples/install", 1);
    zvFdirReset();
  }
  void TearDown() override {
    for (const char* name : {"FDIR", "OZMASCII", "ZRB_HOME"}) ::unsetenv(name);
    zvFdirReset();
    std::error_code ec;
    std::filesystem::remove_all(temp_, ec);
    Sheets::TearDown();
  }
  std::string temp_;
};

}  // namespace sheet_test
