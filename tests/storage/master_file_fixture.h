// Tests of the master definition files: a temporary directory for the files
// they write, the trace mask back at 0, and every master released after each
// test with no record left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/globals.h"
#include "storage/handles.h"
#include "storage/master_files.h"
#include "storage/masters.h"

class MasterFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ozmTraceMask = 0; }

  void TearDown() override {
    ozmTraceMask = 0;
    ozmDebugMask = 0;
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
    EXPECT_EQ(ozmiLiveRecords(), 0);
    if (!temp_.empty()) std::filesystem::remove_all(temp_);
  }

  const std::string& Temp() {
    if (temp_.empty()) {
      std::string pattern = std::filesystem::temp_directory_path() / "ozmmXXXXXX";
      EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
      temp_ = pattern;
    }
    return temp_;
  }

  // Writes the file into the temporary directory; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = Temp() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads an ascii file, capturing what it prints.
  MasterTable* ReadAscii(const std::string& path, int* status, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    MasterTable* m = ozmiReadAsciiMaster(path.c_str(), 7, "1.0", 3, status);
    std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return m;
  }

  std::string temp_;
};
