// The sample stored into a design database and loaded back, as the example
// host's store job does it: the stages of the load and the store meet
// through their seams, and a sheet loaded from the database gives its
// "@PATH" attribute the hierarchy path it was loaded with.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "dbload/pellan_block.h"
#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbstore/yg_store.h"
#include "model/core/text.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/special_attributes.h"
#include "platform/db/pellan_result.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/sheet_reader.h"

namespace {

class DatabaseAnswers : public api_test::SampleProject {
 protected:
  void TearDown() override {
    try {
      ygClosePELLAN();
    } catch (const ::Pellan::Result&) {
    }
    SampleProject::TearDown();
  }

  // Every symbol, then every sheet, read from its file into a block of the
  // database's block list, and stored (the sheets as their files hold them,
  // no occurrence file applied).
  bool Store(const std::string& database) {
    const int32_t project = qjHatState().project;
    qjHatState().project = 0;
    ygEnableOwnBlockAllocation();
    const struct {
      int kind;
      const char* library;
      const char* name;
    } files[] = {{KIND_SYMBOL, "MAIN", "half"},
                 {KIND_SYMBOL, "PARTS", "nand2"},
                 {KIND_SCHEMATIC, "MAIN", "top"},
                 {KIND_SCHEMATIC, "MAIN", "half"}};
    bool read = true;
    for (const auto& f : files) {
      int status = 0;
      block* b = qjBlockLoad(f.kind, f.library, f.name, 1, Q_LOAD_EXISTING, &status);
      q_free_ref(b);
      ozmiObject* file = qjpFileOpen(f.kind, f.library, f.name, 1, ozmModeREAD, &status);
      read = read && b != nullptr && file != nullptr && qjBlockReadFile(b, file) == 1;
      if (file != nullptr) qjpFileClose(file, 0);
    }
    ygDisableOwnBlockAllocation();
    qjHatState().project = project;
    if (!read) return false;
    ygOpenPELLAN(database.c_str(), "main", "api", true);
    const bool stored = ygStore();
    EXPECT_STREQ(ygStoreErrors(), "");
    ygClosePELLAN();
    ygFreeBlocks();
    return stored;
  }

  static text* Attribute(block* b, const std::string& name) {
    for (object* o : b->GetObjects())
      if (o != nullptr && o->GetType() == OBJ_ATTRIBUTE && static_cast<text*>(o)->GetString() == name)
        return static_cast<text*>(o);
    return nullptr;
  }
};

TEST_F(DatabaseAnswers, ASheetLoadedFromTheDatabaseGivesPathAttributesItsHierarchyPath) {
  // half.1 with a "@PATH" attribute of its own.
  std::string half = api_test::ReadText(Project("libs/main/sch/half.1"));
  half.insert(half.find("\nE\n") + 1, "U 10 10 10 0 1 1 @PATH=unknown\n");
  Write("libs/main/sch/half.1", half);
  Open();
  const std::string database = dir_.Path("design.db");
  ASSERT_TRUE(Store(database));

  ygOpenPELLAN(database.c_str(), "main", "api", false);
  block* sheet = ygBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", "half", 1, 0, nullptr);
  auto* stored = dynamic_cast<Qrl::Pellan::DataModel::PellanBlock*>(sheet);
  ASSERT_NE(stored, nullptr);
  std::string hierarchy = "?";
  ASSERT_TRUE(stored->GetPath()->GetHierarchicalName('\\', hierarchy).IsSuccess());
  text* path = Attribute(sheet, "@PATH");
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(qjHatModeOn(), 1);
  EXPECT_TRUE(ApplySpecialAttribute(sheet, path, 0, false));
  EXPECT_EQ(path->GetAttValue(text::attOwn), "");  // the path took the place of "unknown"
  EXPECT_EQ(path->GetAttValue(text::attOccurrence), hierarchy);
  q_set_block(nullptr);
  q_free_block(sheet);
  ygClosePELLAN();
}

}  // namespace
