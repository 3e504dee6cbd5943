// Occurrence attributes of a project: the sheet's ".oat" file is found
// through the library's file ids and applied as the sheet is read, the
// occurrence code is in place before any ".oat" file was read (a reload after
// turning the mode on loads them), and owner files are those of the
// project's library directories.
#include <string>

#include "api/api_fixture.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/owner_files.h"

namespace {

namespace fs = std::filesystem;

class OccurrenceAnswers : public api_test::SampleProject {
 protected:
  void TearDown() override {
    Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);  // its built-in value
    SampleProject::TearDown();
  }

  // The occurrence value of the attribute of the block instance H1 (id 10)
  // of MAIN:top.1 that libs/main/sch/top.oat gives it: "fast", or "" when
  // none was applied.
  static std::string SpeedOfH1(block* top) {
    for (object* o : top->GetObjects()) {
      if (o == nullptr || o->GetType() != OBJ_COMPONENT || o->GetId() != 10) continue;
      for (const text* t = static_cast<component*>(o)->GetFirstText(); t != nullptr; t = t->GetNext())
        if (t->GetString() == "SPEED") return t->GetAttValue(text::attOccurrence);
    }
    return "";
  }
};

// The mode turned on after the sheet was read: a reload of every occurrence
// table loads the sheet's own, which then applies. First of the suite, so
// that no occurrence file was read in its process before.
TEST_F(OccurrenceAnswers, OccurrencesTurnedOnLaterAreLoadedByAReload) {
  Open();
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 0);
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(SpeedOfH1(top), "");
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);
  EXPECT_EQ(qjHatFindWhichHatsPtr(top), nullptr);
  qjHatReloadAllHashes();
  const WhichHats* set = qjHatFindWhichHatsPtr(top);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "top");
  EXPECT_EQ(qjHatApplyTheHats(top, 1), 1);
  EXPECT_EQ(SpeedOfH1(top), "fast");
}

TEST_F(OccurrenceAnswers, ASheetTakesItsOccurrenceFileAsItIsRead) {
  fs::rename(Project("libs/main/sch/top.oat"), Project("libs/main/sch/Top.Oat"));  // found without case
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(SpeedOfH1(top), "fast");
}

TEST_F(OccurrenceAnswers, OwnerFilesAreThoseOfTheProjectsLibraries) {
  Write("libs/main/sch/oto_top.oto", "ID 7 I 1 x y z\n.BA\n");
  Open();
  int highestId = 0, highestOwn = 0;
  EXPECT_EQ(qjHatCountBlocks("top", "", "top", &highestId, &highestOwn), 7);
  EXPECT_EQ(highestId, 7);
  EXPECT_EQ(highestOwn, -1);
  EXPECT_EQ(qjHatRewriteOTO("top", "", "top", 7), 1);
  const std::string owner = api_test::ReadText(Project("libs/main/sch/oto_top.oto"));
  EXPECT_EQ(owner.rfind("ID 7 I 1 x y z\nON top 7 ", 0), 0u) << owner;
  EXPECT_NE(owner.find(" 1\n.BA\n"), std::string::npos) << owner;
  // The number is taken over now: nothing more is claimed.
  EXPECT_EQ(qjHatCountBlocks("top", "", "top", &highestId, &highestOwn), -1);
  EXPECT_EQ(highestOwn, 7);
}

}  // namespace
