// Storing a design again after an edit leaves the file exactly as a clean
// store of the edited design: for every kind of edit, the design is stored,
// its files edited and stored again into the same file, and every table of
// that file is compared with a fresh file holding only the edited design,
// row by row with each Index replaced by what it names; every sheet also
// comes back from it with the nets of its file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "platform/db/statements.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"
#include "support/canonical_design.h"
#include "support/design_file.h"
#include "support/store_job_maker_scope.h"

namespace {

using test_support::CanonicalFile;
using test_support::RowDifference;

// ---- The edits ----

// Replaces the one place of `from` in the file with `to`.
void EditFile(const std::string& path, const std::string& from, const std::string& to) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::trunc) << text;
}

struct StoreAgainCase {
  const char* what;
  // The edit, on the project's directory.
  std::function<void(const std::string&)> edit;
};

const char kTop[] = "/libs/main/sch/top.1";
const char kHalf[] = "/libs/main/sch/half.1";
const char kNand2[] = "/libs/parts/sym/nand2.1";
const char kHalfSymbol[] = "/libs/main/sym/half.1";

std::function<void(const std::string&)> Replace(const char* file, std::string from, std::string to) {
  return [=](const std::string& project) { EditFile(project + file, from, to); };
}

// A second library whose sheet is named like the first library's top sheet.
void AddSecondLibrary(const std::string& project) {
  std::ofstream(project + "/tarn.ini", std::ios::app) << "DIR [r] libs\\other (OTHER)\n";
  std::filesystem::create_directories(project + "/libs/other/sch");
  std::filesystem::create_directories(project + "/libs/other/sym");
  std::filesystem::create_directories(project + "/libs/other/wir");
  std::ofstream(project + "/libs/other/sch/top.1") << "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 4\n"
                                                      "U 900 50 12 0 1 1 TITLE=Other top\n"
                                                      "N 1\nJ 100 110 1\nJ 200 110 1\nS 1 2\n"
                                                      "L 120 112 10 0 1 0 1 0 OTHERNET\n"
                                                      "T 500 700 20 0 1 Other library\nE\n";
}

const StoreAgainCase kStoreAgainCases[] = {
    {"unchanged", [](const std::string&) {}},
    {"sheet attribute added", Replace(kTop, "U 900 50 12 0 1 1 TITLE=Sample top\n",
                                      "U 900 50 12 0 1 1 TITLE=Sample top\nU 900 70 12 0 1 1 AUTHOR=me\n")},
    {"sheet attribute added before", Replace(kTop, "U 900 50 12 0 1 1 TITLE=Sample top\n",
                                             "U 900 70 12 0 1 1 AUTHOR=me\nU 900 50 12 0 1 1 TITLE=Sample top\n")},
    {"sheet attribute removed", Replace(kTop, "U 900 50 12 0 1 1 TITLE=Sample top\n", "")},
    {"sheet attribute changed", Replace(kTop, "TITLE=Sample top", "TITLE=Another top")},
    {"net attribute added", Replace(kHalf, "L 270 122 10 0 1 0 1 0 MID\n",
                                    "L 270 122 10 0 1 0 1 0 MID\nA 280 124 10 0 1 3 NETNOTE=mid\n")},
    {"instance attribute added", Replace(kHalf, "A 300 90 10 0 1 3 REFDES=U2\n",
                                         "A 300 90 10 0 1 3 REFDES=U2\nA 320 140 10 0 1 1 VALUE=74HC00\n")},
    {"instance attribute removed", Replace(kHalf, "A 300 90 10 0 1 3 REFDES=U2\n", "")},
    {"instance attribute changed", Replace(kHalf, "REFDES=U2", "REFDES=U9")},
    {"net renamed", Replace(kHalf, "0 MID\n", "0 MIDDLE\n")},
    {"instance moved", Replace(kHalf, "I 11 parts:NAND2 1 300 100 0 1 '\nA 300 90",
                               "I 11 parts:NAND2 1 340 100 0 1 '\nA 340 90")},
    {"instance added", Replace(kHalf, "E\n", "I 12 parts:NAND2 1 600 300 0 1 '\nA 600 290 10 0 1 3 REFDES=U3\nE\n")},
    {"instance deleted",
     Replace(kHalf, "I 11 parts:NAND2 1 300 100 0 1 '\nA 300 90 10 0 1 3 REFDES=U2\nC 3 3 1 0\nC 3 4 2 0\nC 4 1 3 0\n",
             "")},
    {"second library with a sheet of the same name", AddSecondLibrary},
    {"symbol attribute added", Replace(kNand2, "U 0 60 10 0 1 0 REFDES=U?\n",
                                       "U 0 60 10 0 1 0 REFDES=U?\nU 0 70 10 0 1 0 VALUE=74HC00\n")},
    {"symbol pin moved", Replace(kNand2, "P 2 0 30 10 30 0 2 0\n", "P 2 0 32 10 32 0 2 0\n")},
    {"symbol drawing changed", Replace(kNand2, "c 52 20 2\n", "c 52 20 3\n")},
    {"symbol of a stored sheet edited", Replace(kHalfSymbol, "T 30 20 10 0 5 HALF\n", "T 30 24 10 0 5 HALF\n")},
    {"library spelt in another case", Replace("/tarn.ini", "(MAIN)", "(Main)")},
};

class StoreAgain : public sheet_test::SampleProject, public testing::WithParamInterface<StoreAgainCase> {
 protected:
  // Stores the project at `project` into the file; the store's notes go.
  static lintara_host::RoundTripSummary StoreProject(const std::string& project, const std::string& file) {
    return test_support::StoreProject(project, file);
  }
};

TEST_P(StoreAgain, LeavesTheFileAsACleanStoreOfTheEditedDesign) {
  const std::string project = temp_ + "/sample";
  const std::string again = temp_ + "/again.db", clean = temp_ + "/clean.db";
  lintara_host::RoundTripSummary first = StoreProject(project, again);
  ASSERT_TRUE(first.stored) << first.notStored << first.failure;
  GetParam().edit(project);
  lintara_host::RoundTripSummary second = StoreProject(project, again);
  EXPECT_TRUE(second.stored) << second.notStored << second.failure;
  {
    // Every sheet, of each library, comes back with the nets of its file.
    const lintara_host::ProjectScope scope(project);
    testing::internal::CaptureStdout();
    lintara_host::LoadBackFromDatabase(again, second);
    lintara_host::LoadFromFiles(second);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(second.Equal());
  }
  lintara_host::RoundTripSummary fresh = StoreProject(project, clean);
  ASSERT_TRUE(fresh.stored) << fresh.notStored << fresh.failure;

  CanonicalFile storedAgain(again), storedClean(clean);
  const std::vector<std::string> got = storedAgain.Rows(), want = storedClean.Rows();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << RowDifference(got, want);
}

// Fails the store of the sheet named `name`, in its first job list.
class FailSheetNamed : public Qrl::Pellan::StoreJobMaker {
 public:
  explicit FailSheetNamed(std::string name) : name_(std::move(name)) {}
  void MakeSheetStoreJob(Qrl::Pellan::SheetStoreVisitor& v) override {
    if (v.GetBlock() != nullptr && std::string(v.GetBlock()->GetName()) == name_)
      v.AddFirstJob(std::make_unique<Refuse>());
  }

 private:
  class Refuse : public Qrl::Pellan::StoreJob {
   public:
    void CollectLocks(Qrl::Pellan::IndexSet*) override {}
    void Execute() override { throw std::string("the child sheet is refused"); }
  };
  std::string name_;
};

// A child sheet that fails leaves its parent whole: the store answers
// failure, names the child, and the parent comes back with its file's nets;
// the child keeps what it had stored before.
TEST_F(StoreAgain, AChildSheetThatFailsLeavesItsParentWholeAndIsReported) {
  const std::string project = temp_ + "/sample";
  const std::string file = temp_ + "/child.db";
  for (bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore ? "stored before" : "a fresh file");
    std::filesystem::remove(file);
    if (storedBefore) {
      ASSERT_TRUE(StoreProject(project, file).stored);
      // An edit, so that the child has something to write (a sheet the file
      // holds exactly is not written at all).
      EditFile(project + kHalf, "REFDES=U2", "REFDES=U9");
    }
    FailSheetNamed refuse("half");
    lintara_host::RoundTripSummary summary;
    {
      const StoreJobMakerScope registered(refuse);
      summary = StoreProject(project, file);
    }
    EXPECT_FALSE(summary.stored);
    EXPECT_NE(summary.notStored.find("sheet 1 of (MAIN)_half: the child sheet is refused"), std::string::npos)
        << summary.notStored;
    {
      const lintara_host::ProjectScope scope(project);
      testing::internal::CaptureStdout();
      lintara_host::LoadBackFromDatabase(file, summary);
      lintara_host::LoadFromFiles(summary);
      testing::internal::GetCapturedStdout();
    }
    for (const lintara_host::SheetRoundTrip& sheet : summary.sheets) {
      SCOPED_TRACE(sheet.title);
      if (sheet.title == "MAIN:half.1" && !storedBefore) {
        EXPECT_FALSE(sheet.loaded);
        continue;
      }
      EXPECT_TRUE(sheet.loaded);
      EXPECT_FALSE(sheet.fileNets.empty());
      EXPECT_EQ(sheet.loadedNets, sheet.fileNets);
    }
  }
}

// Counts the stores of the sheets named `name`.
class CountSheetStores : public Qrl::Pellan::StoreJobMaker {
 public:
  explicit CountSheetStores(std::string name) : name_(std::move(name)) {}
  void MakeSheetStoreJob(Qrl::Pellan::SheetStoreVisitor& v) override {
    if (v.GetBlock() != nullptr && std::string(v.GetBlock()->GetName()) == name_) ++written;
  }
  int written = 0;

 private:
  std::string name_;
};

// A sheet of instances and nets with pins that the file holds exactly is not
// written again, nor one whose graphics and texts only come in another
// order; a real edit, of an object or of the extents alone, is
// written, and extents past what a database field holds (a sheet 400000
// high) fail the sheet, never stored wrapped. (The top sheet, with buses and
// rippers, is written every time.)
TEST_F(StoreAgain, AnUnchangedSheetIsNotWrittenAndAnEditedOneIs) {
  const std::string project = temp_ + "/sample";
  const std::string file = temp_ + "/unchanged.db";
  EditFile(project + kHalf, "D 0 0 1100 850\n", "D 0 0 20000 40000\n");
  ASSERT_TRUE(StoreProject(project, file).stored);
  struct Step {
    const char* what;
    std::function<void(const std::string&)> edit;
    int written;
  };
  const Step steps[] = {
      {"unchanged", [](const std::string&) {}, 0},
      {"instance attribute changed", Replace(kHalf, "REFDES=U2", "REFDES=U9"), 1},
      {"unchanged after the edit", [](const std::string&) {}, 0},
      {"extents changed", Replace(kHalf, "D 0 0 20000 40000\n", "D 0 0 20000 40100\n"), 1},
      {"net renamed", Replace(kHalf, "0 MID\n", "0 MIDDLE\n"), 1},
      {"graphics and texts added",
       Replace(kHalf, "C 4 1 3 0\nE\n",
               "C 4 1 3 0\nl 2 500 500 600 500\nl 2 500 500 500 600\nT 700 700 10 0 1 NOTE\n"
               "T 800 700 10 0 1 NOTE\nE\n"),
       1},
      // Objects of one identity (a place, a text) are matched each with its
      // own stored counterpart, not only with the first.
      {"graphics of one place and texts of one string in the other order",
       Replace(kHalf,
               "l 2 500 500 600 500\nl 2 500 500 500 600\nT 700 700 10 0 1 NOTE\nT 800 700 10 0 1 NOTE\n",
               "l 2 500 500 500 600\nl 2 500 500 600 500\nT 800 700 10 0 1 NOTE\nT 700 700 10 0 1 NOTE\n"),
       0},
      {"one of those graphics changed", Replace(kHalf, "l 2 500 500 600 500\n", "l 2 500 500 600 510\n"), 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit(project);
    const std::vector<std::string> before = CanonicalFile(file).Rows();
    CountSheetStores count("half");
    lintara_host::RoundTripSummary summary;
    {
      const StoreJobMakerScope registered(count);
      summary = StoreProject(project, file);
    }
    EXPECT_TRUE(summary.stored) << summary.notStored << summary.failure;
    EXPECT_EQ(count.written, step.written);
    if (step.written == 0) {
      EXPECT_TRUE(CanonicalFile(file).Rows() == before);
    }
  }

  EditFile(project + kHalf, "D 0 0 20000 40100\n", "D 0 0 20000 400000\n");
  const std::vector<std::string> before = CanonicalFile(file).Rows();
  const lintara_host::RoundTripSummary summary = StoreProject(project, file);
  EXPECT_FALSE(summary.stored);
  EXPECT_NE(summary.notStored.find("sheet 1 of (MAIN)_half: the coordinate 400000 lies beyond"), std::string::npos)
      << summary.notStored;
  EXPECT_TRUE(CanonicalFile(file).Rows() == before);
}

INSTANTIATE_TEST_SUITE_P(Edits, StoreAgain, testing::ValuesIn(kStoreAgainCases),
                         [](const testing::TestParamInfo<StoreAgainCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace


namespace {

// Loads every sheet back from the file and reads every sheet file, as the
// store job does after its store.
void LoadBackAndRead(const std::string& project, const std::string& file) {
  const lintara_host::ProjectScope scope(project);
  lintara_host::RoundTripSummary summary;
  for (const lintara_host::LibraryFile& f : lintara_host::ProjectFiles(KIND_SCHEMATIC))
    summary.sheets.push_back({lintara_host::SheetTitle(f), {}, {}, false});
  testing::internal::CaptureStdout();
  lintara_host::LoadBackFromDatabase(file, summary);
  lintara_host::LoadFromFiles(summary);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(summary.Equal());
}

// What a process did before (a load back of the design and a read of its
// files, which take the top block's occurrence file) changes nothing of what
// a store of the files writes: a top block of two sheets with an occurrence
// file stored after a load back gives the file a store before it gave.
TEST_F(StoreAgain, AStoreAfterALoadBackWritesTheSameFile) {
  const std::string project = temp_ + "/sample";
  std::filesystem::copy_file(project + kTop, project + "/libs/main/sch/top.2");
  const std::string before = temp_ + "/before.db", after = temp_ + "/after.db";
  ASSERT_TRUE(StoreProject(project, before).stored);
  LoadBackAndRead(project, before);
  ASSERT_TRUE(StoreProject(project, after).stored);
  const std::vector<std::string> got = CanonicalFile(after).Rows(), want = CanonicalFile(before).Rows();
  EXPECT_TRUE(got == want) << RowDifference(got, want);
}

// A sheet file that is empty, damaged or cut short is never stored over the
// design: the store leaves the sheet out, names why, keeps what the file held
// of it and stores the other sheets; into a new file the others are stored
// whole.
TEST_F(StoreAgain, AnEmptyDamagedOrCutShortSheetFileIsNeverStoredOverTheDesign) {
  const std::string project = temp_ + "/sample";
  struct Damage {
    const char* what;
    std::function<void(const std::string&)> edit;
    const char* reason;
  };
  const Damage damages[] = {
      {"empty", [](const std::string& p) { std::ofstream(p + kHalf, std::ios::trunc); }, "is empty"},
      {"a damaged record", Replace(kHalf, "J 300 130 2\n", "Q bogus record\n"), "reading error"},
      // The last records and the end record gone, as an interrupted copy
      // leaves it: the instance U2 and its connections.
      {"cut short", Replace(kHalf, "I 11 parts:NAND2 1 300 100 0 1 '\nA 300 90 10 0 1 3 REFDES=U2\nC 3 3 1 0\n"
                                   "C 3 4 2 0\nC 4 1 3 0\nE\n", "I 11 parts:NAND2 1 300 100 0 1 '\nA 300 90 10 0 1 3 R"),
       "is incomplete: it ends without its end record (E)"},
  };
  const std::string sample = temp_ + "/pristine";
  std::filesystem::copy(project, sample, std::filesystem::copy_options::recursive);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::filesystem::remove_all(project);
    std::filesystem::copy(sample, project, std::filesystem::copy_options::recursive);
    const std::string file = temp_ + "/design.db", fresh = temp_ + "/fresh.db";
    std::filesystem::remove(file);
    std::filesystem::remove(fresh);
    ASSERT_TRUE(StoreProject(project, file).stored);
    const std::vector<std::string> stored = CanonicalFile(file).Rows();
    damage.edit(project);

    for (const std::string& into : {file, fresh}) {
      SCOPED_TRACE(into);
      const lintara_host::RoundTripSummary summary = StoreProject(project, into);
      EXPECT_EQ(summary.failure, "");
      ASSERT_EQ(summary.sheets.size(), 2u);
      EXPECT_NE(summary.sheets[0].refused.find(damage.reason), std::string::npos) << summary.sheets[0].refused;
      EXPECT_EQ(summary.sheets[1].refused, "");
      if (into == file) {
        const std::vector<std::string> now = CanonicalFile(file).Rows();
        EXPECT_TRUE(now == stored) << RowDifference(now, stored);
        continue;
      }
      // The parent comes back whole; nothing of the refused sheet is there.
      lintara_host::RoundTripSummary back = summary;
      {
        const lintara_host::ProjectScope scope(project);
        testing::internal::CaptureStdout();
        lintara_host::LoadBackFromDatabase(fresh, back);
        lintara_host::LoadFromFiles(back);
        testing::internal::GetCapturedStdout();
      }
      EXPECT_TRUE(back.sheets[1].loaded);
      EXPECT_FALSE(back.sheets[1].fileNets.empty());
      EXPECT_EQ(back.sheets[1].loadedNets, back.sheets[1].fileNets);
      for (const std::string& row : CanonicalFile(fresh).Rows())
        EXPECT_EQ(row.find("(MAIN)_half"), std::string::npos) << row;
    }
  }
  q_bad_data = 0;  // a damaged record sets it, for the process
}

}  // namespace

namespace {

// Stores the project into `again` after each edit of a series, and compares
// that file with a clean store of the files after every store.
void StoreAfterEachEdit(const std::string& project, const std::string& temp,
                        const std::vector<std::pair<const char*, std::function<void(const std::string&)>>>& edits) {
  const std::string again = temp + "/series.db", clean = temp + "/series-clean.db";
  auto store = [](const std::string& p, const std::string& file) {
    const lintara_host::ProjectScope scope(p);
    testing::internal::CaptureStdout();
    lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(file);
    testing::internal::GetCapturedStdout();
    return summary;
  };
  ASSERT_TRUE(store(project, again).stored);
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    edit(project);
    EXPECT_TRUE(store(project, again).stored);
    std::filesystem::remove(clean);
    ASSERT_TRUE(store(project, clean).stored);
    const std::vector<std::string> got = CanonicalFile(again).Rows(), want = CanonicalFile(clean).Rows();
    EXPECT_TRUE(got == want) << RowDifference(got, want);
  }
}

// A net's attributes follow the net: renamed to another net's name (the two
// become one net) and back, the attribute is the renamed net's alone again.
TEST_F(StoreAgain, ANetsAttributesFollowItThroughRenames) {
  StoreAfterEachEdit(temp_ + "/sample", temp_,
                     {{"an attribute on OUT", Replace(kTop, "L 280 122 10 0 1 0 1 0 OUT\n",
                                                      "L 280 122 10 0 1 0 1 0 OUT\nA 285 130 10 0 1 1 NETNOTE=n1\n")},
                      {"OUT renamed EN", Replace(kTop, "0 OUT\n", "0 EN\n")},
                      {"EN renamed OUT again", Replace(kTop, "0 1 0 EN\nA 285", "0 1 0 OUT\nA 285")}});
}

// Attributes of one name on one object keep their number, their order and
// their display records: a second one added, an unchanged store, another
// edit of the sheet.
TEST_F(StoreAgain, AttributesOfOneNameKeepTheirNumberOrderAndDisplays) {
  StoreAfterEachEdit(temp_ + "/sample", temp_,
                     {{"VALUE=a", Replace(kHalf, "A 300 90 10 0 1 3 REFDES=U2\n",
                                          "A 300 90 10 0 1 3 REFDES=U2\nA 320 140 10 0 1 1 VALUE=a\n")},
                      {"VALUE=b added", Replace(kHalf, "VALUE=a\n", "VALUE=a\nA 320 150 10 0 1 1 VALUE=b\n")},
                      {"unchanged", [](const std::string&) {}},
                      {"title of the sheet edited", Replace(kTop, "TITLE=Sample top", "TITLE=Sample top 2")},
                      {"a net attribute twice", Replace(kHalf, "L 270 122 10 0 1 0 1 0 MID\n",
                                                        "L 270 122 10 0 1 0 1 0 MID\nA 280 124 10 0 1 3 NOTE=x\n"
                                                        "A 280 134 10 0 1 3 NOTE=y\n")},
                      {"an attribute before it", Replace(kHalf, "A 280 124 10 0 1 3 NOTE=x\n",
                                                         "A 280 114 10 0 1 3 NOTE=w\nA 280 124 10 0 1 3 NOTE=x\n")},
                      {"unchanged again", [](const std::string&) {}},
                      {"two sheet attributes of one name",
                       Replace(kTop, "U 900 50 12 0 1 1 TITLE=Sample top 2\n",
                               "U 900 50 12 0 1 1 TITLE=Sample top 2\nU 900 70 12 0 1 1 AUTHOR=me\n"
                               "U 900 90 12 0 1 1 AUTHOR=you\n")},
                      {"one of them removed", Replace(kTop, "U 900 70 12 0 1 1 AUTHOR=me\n", "")},
                      {"three of one name", Replace(kTop, "U 900 90 12 0 1 1 AUTHOR=you\n",
                                                    "U 900 90 12 0 1 1 AUTHOR=you\nU 900 110 12 0 1 1 AUTHOR=him\n"
                                                    "U 900 130 12 0 1 1 AUTHOR=her\n")},
                      {"the first of three removed", Replace(kTop, "U 900 90 12 0 1 1 AUTHOR=you\n", "")},
                      {"one name and value twice", Replace(kTop, "U 900 110 12 0 1 1 AUTHOR=him\n",
                                                           "U 900 110 12 0 1 1 AUTHOR=him\nU 900 120 12 0 1 1 AUTHOR=him\n")},
                      {"the first of the two removed", Replace(kTop, "U 900 110 12 0 1 1 AUTHOR=him\n", "")},
                      {"a pin of an instance with two of one name",
                       Replace(kHalf, "C 3 3 1 0\n", "C 3 3 1 0\nA 300 110 10 0 1 1 LOAD=1\nA 300 120 10 0 1 1 LOAD=2\n")},
                      {"a third of that name", Replace(kHalf, "A 300 120 10 0 1 1 LOAD=2\n",
                                                      "A 300 120 10 0 1 1 LOAD=2\nA 300 130 10 0 1 1 LOAD=3\n")},
                      {"the first of the pin's three removed", Replace(kHalf, "A 300 110 10 0 1 1 LOAD=1\n", "")},
                      {"VALUE=b twice", Replace(kHalf, "VALUE=b\n", "VALUE=b\nA 320 160 10 0 1 1 VALUE=b\n")},
                      {"the first VALUE removed", Replace(kHalf, "A 320 140 10 0 1 1 VALUE=a\n", "")},
                      {"the net's first removed", Replace(kHalf, "A 280 114 10 0 1 3 NOTE=w\n", "")},
                      // Two of one value at two places share their display record.
                      {"the net's NOTE=x again on another wire",
                       Replace(kHalf, "S 2 3\n", "S 2 3\nA 300 115 10 0 1 3 NOTE=x\n")},
                      {"the net's first NOTE=x removed", Replace(kHalf, "A 280 124 10 0 1 3 NOTE=x\n", "")},
                      {"the net's NOTE=y and NOTE=x, the second changed",
                       Replace(kHalf, "A 280 134 10 0 1 3 NOTE=y\n", "A 280 134 10 0 1 3 NOTE=y\nA 280 144 10 0 1 3 NOTE=x2\n")},
                      {"NOTE=x2 becomes NOTE=x3", Replace(kHalf, "NOTE=x2", "NOTE=x3")},
                      {"a bus attribute on its second wire",
                       Replace(kTop, "B 2 3\n", "B 2 3\nA 200 305 10 0 1 3 BNOTE=q\n")},
                      {"another of its name on its first",
                       Replace(kTop, "0 D[0:3]\n", "0 D[0:3]\nA 120 305 10 0 1 3 BNOTE=p\n")},
                      // The reader keeps one of two texts alike, and the sheet numbers
                      // its texts otherwise once the other goes: so must the file.
                      {"a text twice", Replace(kHalf, "A 300 90 10 0 1 3 REFDES=U2\n",
                                               "A 300 90 10 0 1 3 REFDES=U2\nA 320 170 10 0 1 1 NOTE=d\n"
                                               "A 320 170 10 0 1 1 NOTE=d\n")},
                      {"once again", Replace(kHalf, "A 320 170 10 0 1 1 NOTE=d\nA 320 170 10 0 1 1 NOTE=d\n",
                                             "A 320 170 10 0 1 1 NOTE=d\n")}});
}

// A symbol attribute changed or removed keeps no display record of its old
// value in the definition written again.
TEST_F(StoreAgain, ASymbolRewrittenKeepsNoDisplayOfAnOldValue) {
  StoreAfterEachEdit(temp_ + "/sample", temp_,
                     {{"REFDES=U? becomes X?", Replace(kNand2, "REFDES=U?", "REFDES=X?")},
                      {"SYMTYPE removed", Replace(kNand2, "U 0 50 10 0 1 0 SYMTYPE=GATE\n", "")},
                      {"a pin attribute changed", Replace(kNand2, "L 2 12 8 0 1 0 1 0 A\n",
                                                          "L 2 12 8 0 1 0 1 0 A\nA 2 14 8 0 1 0 LOAD=1\n")},
                      {"and again", Replace(kNand2, "LOAD=1", "LOAD=2")}});
}

}  // namespace

namespace {

// Renames blocks of the design file, as another client would.
void RenameBlocks(const std::string& file, const std::vector<std::pair<std::string, std::string>>& renames) {
  Pellan::PellanPI db;
  ASSERT_TRUE(db.OpenPellan(Pellan::ProjectData(file, "renamer", false)).IsSuccess());
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
  ASSERT_TRUE(db.GetSnapshotByName(snapshot, "main").IsSuccess());
  for (const auto& [from, to] : renames) {
    const Pellan::ContainerT<Pellan::IBlock const> b = Qrl::Pellan::FindBlockByName(snapshot, from);
    ASSERT_TRUE(b.IsValid()) << from;
    Pellan::MutableContainerT<Pellan::IBlock> locked;
    ASSERT_TRUE(Pellan::LockerT<Pellan::IBlock>::Lock(b, locked).IsSuccess());
    ASSERT_TRUE(locked->SetName(to).IsSuccess()) << from << " to " << to;
    ASSERT_TRUE(Pellan::LockerT<Pellan::IBlock>::UnLock(locked).IsSuccess());
  }
  snapshot.Reset();
  db.ClosePellan();
}

std::vector<std::string> BlockNames(const std::string& file) {
  std::vector<std::string> names;
  for (const std::string& row : CanonicalFile(file).Rows())
    if (row.rfind("object|", 0) == 0 && row.find("|kind=8|") != std::string::npos) names.push_back(row);
  return names;
}

// A design that a store of an older build doubled (its library respelt,
// "(Main)_top" and "(Main)_half" made beside "top" and "(MAIN)_half") is
// stored into the blocks of the spelling the project has now; the store
// says once which blocks hold the same sheets and which to remove, and
// removes nothing.
TEST_F(StoreAgain, ADesignAnOlderBuildDoubledIsNamedOnceAndNothingIsRemoved) {
  const std::string project = temp_ + "/sample";
  const std::string file = temp_ + "/doubled.db";
  ASSERT_TRUE(StoreProject(project, file).stored);
  // What the older build left: the sheets stored again under the library's
  // new spelling, beside the blocks of the old one.
  RenameBlocks(file, {{"top", "old top"}, {"(MAIN)_half", "old half"}});
  EditFile(project + "/tarn.ini", "(MAIN)", "(Main)");
  ASSERT_TRUE(StoreProject(project, file).stored);
  RenameBlocks(file, {{"top", "(Main)_top"}, {"old top", "top"}, {"old half", "(MAIN)_half"}});
  const std::vector<std::string> before = BlockNames(file);

  const lintara_host::ProjectScope scope(project);
  testing::internal::CaptureStdout();
  const lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(file);
  const std::string notes = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(summary.stored) << summary.notStored << summary.failure;
  for (const char* named : {"the block of Main:top more than once: \"(Main)_top\", written by this store, and \"top\"",
                            "the block of Main:half more than once: \"(Main)_half\", written by this store, and "
                            "\"(MAIN)_half\""}) {
    size_t count = 0;
    for (size_t at = notes.find(named); at != std::string::npos; at = notes.find(named, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << named << "\n" << notes;
  }
  EXPECT_NE(notes.find("remove \"top\" from the design to keep one (nothing was removed)"), std::string::npos) << notes;
  EXPECT_EQ(BlockNames(file), before);
}

}  // namespace
