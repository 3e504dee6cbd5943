// The example host's main job on a copy of the sample project: every sheet of
// its libraries loads, takes its occurrence file, checks without errors and
// gets its wirelist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sheetfiles/checker/sample_fixture.h"
#include "storage/library/libinit.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"

namespace {

namespace fs = std::filesystem;

using sheet_test::SampleProject;

TEST_F(SampleProject, EverySheetChecksCleanAndGetsItsWirelist) {
  const fs::path cwd = fs::current_path();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  lintara_host::CheckSummary summary;
  {
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    ASSERT_EQ(scope.Status(), 0);
    summary = lintara_host::CheckAllSheets();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(summary.sheets, 2) << printed;
  EXPECT_EQ(summary.unreadable, 0) << printed;
  EXPECT_EQ(summary.errors, 0) << printed;
  // Nor a warning: the pins of the rippers' own symbols need no name.
  EXPECT_EQ(summary.warnings, 0) << printed;
  EXPECT_EQ(summary.wirelists, 2) << printed;
  ASSERT_EQ(summary.lines.size(), 2u);
  EXPECT_EQ(summary.lines[0].rfind("MAIN:half.1: 0 errors", 0), 0u) << summary.lines[0];
  EXPECT_NE(summary.lines[1].find("occurrence attributes applied"), std::string::npos) << summary.lines[1];
  // The gates of the block, its interface nets as pass-through pins; the
  // top sheet's array sliced along its buses, the rippers written as the
  // bus members their nets are named after.
  EXPECT_EQ(sheet_test::Slurp(temp_ + "/sample/libs/main/wir/half.1"),
      "| Wirelist version 5.4.\n"
      "V 5.4\n"
      "DW half\n"
      "Q Case\n"
      "|Q parts:nand2 1\n"
      "AS parts:nand2 SYMTYPE=GATE\n"
      "AS parts:nand2 REFDES=U?\n"
      "AS parts:nand2 PINORDER=A B Y\n"
      "M parts:nand2 $1I10\n"
      "I $1I10 parts:nand2 A B MID REFDES=U1`\n"
      "M parts:nand2 $1I11\n"
      "I $1I11 parts:nand2 MID MID Y REFDES=U2`\n"
      "P ? A\n"
      "I A ? A\n"
      "P ? B\n"
      "I B ? B\n"
      "P ? Y\n"
      "I Y ? Y\n"
      "EW\n");
  EXPECT_EQ(sheet_test::Slurp(temp_ + "/sample/libs/main/wir/top.1"),
      "| Wirelist version 5.4.\n"
      "V 5.4\n"
      "DW top\n"
      "Q Case\n"
      "SA TITLE=Sample top \n"
      "|Q main:half 1\n"
      "AS main:half REFDES=H?\n"
      "AS main:half PINORDER=A B Y\n"
      "|Q parts:nand2 1\n"
      "AS parts:nand2 SYMTYPE=GATE\n"
      "AS parts:nand2 REFDES=U?\n"
      "AS parts:nand2 PINORDER=A B Y\n"
      "AN D[0:3] KZBUSISONSHEET=1\n"
      "AN Q[0:3] KZBUSISONSHEET=1\n"
      "W main:half $1I10\n"
      "I $1I10 main:half D1 D2 OUT REFDES=H1`\n"
      "M parts:nand2 $1I11\n"
      "I $1I11 parts:nand2 D0 EN Q0 REFDES=UA`\n"
      "M parts:nand2 $1I12\n"
      "I $1I12 parts:nand2 D1 EN Q1 REFDES=UA`\n"
      "M parts:nand2 $1I13\n"
      "I $1I13 parts:nand2 D2 EN Q2 REFDES=UA`\n"
      "M parts:nand2 $1I14\n"
      "I $1I14 parts:nand2 D3 EN Q3 REFDES=UA`\n"
      "EW\n");
}

// The read-only library PARTS kept as a megafile: its symbol and pin-order
// file one after another in symbols.lib, each ended by a Ctrl-Z, with the
// index symbols.tbl of 30-byte records. Named in "tarn.ini" as "[rm]" or
// added by the host as library type 3, it serves the gates of the design,
// which checks as clean as with the plain folder.
TEST_F(SampleProject, AMegafileLibraryServesItsSymbols) {
  const std::string sample = temp_ + "/sample";
  fs::create_directories(sample + "/libs/partsmega");
  std::string data, index;
  for (const char* member : {"nand2.1", "nand2.pin"}) {
    std::string record = member + std::string(" ") + std::to_string(data.size());
    record.resize(30, ' ');
    index += record;
    data += sheet_test::Slurp(sample + "/libs/parts/sym/" + member) + '\x1a';
  }
  std::ofstream(sample + "/libs/partsmega/symbols.lib", std::ios::binary) << data;
  std::ofstream(sample + "/libs/partsmega/symbols.tbl", std::ios::binary) << index;
  fs::remove_all(sample + "/libs/parts");

  for (const bool added : {false, true}) {
    SCOPED_TRACE(added ? "added as type 3" : "named in tarn.ini");
    std::ofstream(sample + "/tarn.ini")
        << (added ? "DIR [pw] libs\\main (MAIN)\n"
                  : "DIR [pw] libs\\main (MAIN)\nDIR [rm] libs\\partsmega (PARTS)\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lintara_host::CheckSummary summary;
    std::vector<std::string> libraries;
    {
      const lintara_host::ProjectScope scope(sample);
      ASSERT_EQ(scope.Status(), 0);
      if (added) {
        EXPECT_EQ(qjIniAddLib("libs\\partsmega", "PARTS", 3, -1, 0), 1);
      }
      libraries = lintara_host::LibraryLines();
      summary = lintara_host::CheckAllSheets();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(libraries, (std::vector<std::string>{"MAIN pw", "PARTS rm"}));
    EXPECT_EQ(summary.sheets, 2) << printed;
    EXPECT_EQ(summary.errors, 0) << printed;
    EXPECT_EQ(summary.warnings, 0) << printed;
    EXPECT_EQ(summary.wirelists, 2) << printed;
    const std::string wirelist = sheet_test::Slurp(sample + "/libs/main/wir/top.1");
    EXPECT_NE(wirelist.find("AS parts:nand2 PINORDER=A B Y\n"), std::string::npos) << wirelist;
    EXPECT_NE(wirelist.find("I $1I14 parts:nand2 D3 EN Q3 REFDES=UA`\n"), std::string::npos)
        << wirelist;
  }
}

// The main job on the sample in the state the callback leaves it.
lintara_host::CheckSummary CheckSample(const std::string& project) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  lintara_host::CheckSummary summary;
  {
    const lintara_host::ProjectScope scope(project);
    EXPECT_EQ(scope.Status(), 0);
    summary = lintara_host::CheckAllSheets();
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return summary;
}

std::string AllLines(const lintara_host::CheckSummary& summary) {
  std::string all;
  for (const std::string& line : summary.lines) all += line + "\n";
  return all;
}

TEST_F(SampleProject, ReadingAndWritingFailuresShowInTheSummaryAndTheExitStatus) {
  const std::string sample = temp_ + "/sample", sch = sample + "/libs/main/sch", wir = sample + "/libs/main/wir";
  lintara_host::CheckSummary summary = CheckSample(sample);
  EXPECT_EQ(lintara_host::CheckExitStatus(summary), 0) << AllLines(summary);

  // Wirelists that cannot be written.
  fs::permissions(wir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  summary = CheckSample(sample);
  fs::permissions(wir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(summary.wirelists, 0) << AllLines(summary);
  EXPECT_EQ(summary.unwritten, 2) << AllLines(summary);
  EXPECT_EQ(lintara_host::CheckExitStatus(summary), 1);

  // A sheet cut in half, an empty sheet file and a folder named as a sheet.
  std::string half = sheet_test::Slurp(sch + "/half.1");
  half.resize(half.size() / 2);
  std::ofstream(sch + "/half.1", std::ios::binary | std::ios::trunc) << half;
  std::ofstream(sch + "/empty.1").flush();
  fs::create_directory(sch + "/folder.1");
  summary = CheckSample(sample);
  const std::string lines = AllLines(summary);
  EXPECT_GT(summary.readErrors, 0) << lines;
  EXPECT_NE(lines.find("MAIN:half.1: read with "), std::string::npos) << lines;
  EXPECT_NE(lines.find("MAIN:empty.1: the file " + sch + "/empty.1 is empty"), std::string::npos) << lines;
  EXPECT_NE(lines.find("MAIN:folder.1: a folder, not a sheet file"), std::string::npos) << lines;
  EXPECT_EQ(summary.unreadable, 2) << lines;
  EXPECT_EQ(lintara_host::CheckExitStatus(summary), 1);
}

}  // namespace
