// The sample stored into a design database and loaded back, as the example
// host's store job does it: the stages of the load and the store meet
// through their seams. The block MAIN:half is stored below top, so that a
// sheet of it loaded through top's instance gives its "@PATH" attribute that
// hierarchy path; a symbol keeps the pass-through pins of its file.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "dbload/pellan_block.h"
#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbstore/yg_store.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/special_attributes.h"
#include "platform/db/pellan_access.h"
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

  struct File {
    int kind;
    const char* library;
    const char* name;
  };
  // The sample's symbols and sheets. The last read is stored first: top,
  // before the block it places, as the example host stores them.
  static std::vector<File> SampleFiles() {
    return {{KIND_SYMBOL, "MAIN", "half"},
            {KIND_SYMBOL, "PARTS", "nand2"},
            {KIND_SCHEMATIC, "MAIN", "half"},
            {KIND_SCHEMATIC, "MAIN", "top"}};
  }

  // Every symbol, then every sheet, read from its file into a block of the
  // database's block list, and stored (the sheets as their files hold them,
  // no occurrence file applied).
  bool Store(const std::string& database, const std::vector<File>& files = SampleFiles()) {
    const int32_t project = qjHatState().project;
    qjHatState().project = 0;
    ygEnableOwnBlockAllocation();
    bool read = true;
    for (const File& f : files) {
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

  // A sheet built from the database comes without a reference of the
  // caller's: taking one and giving it up ends it.
  static void EndDatabaseSheet(block* sheet) {
    q_set_block(nullptr);
    if (sheet->GetRefCount() == 0) q_copy_block(sheet);
    q_free_block(sheet);
  }

  static text* Attribute(block* b, const std::string& name) {
    for (object* o : b->GetObjects())
      if (o != nullptr && o->GetType() == OBJ_ATTRIBUTE && static_cast<text*>(o)->GetString() == name)
        return static_cast<text*>(o);
    return nullptr;
  }
};

// Loaded by its name, the sheet is the top of its own path: nothing above
// it. Loaded through top's instance of the block, $1I10 (as top.oat names
// it; top named as it was stored, or as the store renamed it, a top-level
// block), that instance is its path.
TEST_F(DatabaseAnswers, ASheetLoadedBelowTheTopGivesPathAttributesItsHierarchyPath) {
  std::string half = api_test::ReadText(Project("libs/main/sch/half.1"));
  half.insert(half.find("\nE\n") + 1, "U 10 10 10 0 1 1 @PATH=unknown\n");
  Write("libs/main/sch/half.1", half);
  Open();
  const std::string database = dir_.Path("design.db");
  ASSERT_TRUE(Store(database));

  ygOpenPELLAN(database.c_str(), "main", "api", false);
  const struct {
    const char* how;
    block* (*load)();
    const char* path;
  } cases[] = {
      {"by its name", [] { return ygBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", "half", 1, 0, nullptr); }, ""},
      {"below top",
       [] { return ygHierBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", "half", "1", "$1I10", "top", 0, nullptr); }, "$1I10"},
      {"below (MAIN)_top",
       [] { return ygHierBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", "half", "1", "$1I10", "(MAIN)_top", 0, nullptr); },
       "$1I10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    block* sheet = c.load();
    auto* stored = dynamic_cast<Qrl::Pellan::DataModel::PellanBlock*>(sheet);
    ASSERT_NE(stored, nullptr);
    std::string hierarchy = "?";
    ASSERT_TRUE(stored->GetPath().IsValid());
    ASSERT_TRUE(stored->GetPath()->GetHierarchicalName('\\', hierarchy).IsSuccess());
    EXPECT_EQ(hierarchy, c.path);
    text* path = Attribute(sheet, "@PATH");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(qjHatModeOn(), 1);
    EXPECT_TRUE(ApplySpecialAttribute(sheet, path, 0, false));
    EXPECT_EQ(path->GetAttValue(text::attOwn), "");  // the path took the place of "unknown"
    EXPECT_EQ(path->GetAttValue(text::attOccurrence), c.path);
    EndDatabaseSheet(sheet);
  }
  ygClosePELLAN();
}

// Each pin of the placed symbol: its name, and whether it is a pass-through
// pin and inverted.
std::vector<std::string> PlacedPins(block* sheet) {
  std::vector<std::string> pins;
  for (object* o : sheet->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_COMPONENT) continue;
    for (object* p : static_cast<component*>(o)->GetSymbol()->GetObjects()) {
      if (p == nullptr || p->GetType() != OBJ_PIN) continue;
      std::string name;
      static_cast<pin*>(p)->GetLabel(name);
      pins.push_back(name + (static_cast<pin*>(p)->IsPassThrough() ? " pass-through" : "") +
                     (static_cast<pin*>(p)->IsSense() ? " inverted" : ""));
    }
  }
  return pins;
}

// The pins of a definition in the file, each marked when it is the first of
// its name (the one a net on a namesake is stored with).
std::vector<std::string> DefinitionPins(const std::string& database, const std::string& name) {
  std::vector<std::string> pins;
  ::Pellan::PellanPI db;
  EXPECT_TRUE(db.OpenPellan(::Pellan::ProjectData(database, "reader", false)).IsSuccess());
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  EXPECT_TRUE(db.GetSnapshotByName(snapshot, "main").IsSuccess());
  ::Pellan::IteratorT<::Pellan::IComp const> definitions;
  EXPECT_TRUE(snapshot.IsValid() && snapshot->GetIterComps(definitions, {}).IsSuccess());
  for (; definitions.IsValid(); ++definitions) {
    std::string defined;
    if (!definitions->GetName(defined).IsSuccess() || defined != name) continue;
    ::Pellan::IteratorT<::Pellan::IPin const> it;
    EXPECT_TRUE(definitions->GetIterPins(it).IsSuccess());
    for (; it.IsValid(); ++it) {
      std::string pinName;
      ::Pellan::BitContainerT<::Pellan::EPinType> types;
      EXPECT_TRUE(it->GetName(pinName).IsSuccess() && it->GetType(types).IsSuccess());
      pins.push_back(pinName + (types.Contains(::Pellan::ePinTypeFirstOfName) ? " first" : ""));
    }
  }
  snapshot.Reset();
  db.ClosePellan();
  return pins;
}

// A symbol with two pins of one name stored and loaded back: the database
// marks the first of the pair as the first of its name, and the symbol
// loads back with the pass-through pins (and the inverted pin) of its file,
// so the sheet's nets still join through the pair.
TEST_F(DatabaseAnswers, ASymbolLoadsBackWithThePassThroughPinsOfItsFile) {
  block* fromFile = OpenThroughSheet();
  ASSERT_NE(fromFile, nullptr);
  const std::vector<std::string> filePins = PlacedPins(fromFile);
  EXPECT_EQ(filePins, (std::vector<std::string>{"T pass-through", "T pass-through", "X inverted"}));
  q_free_block(fromFile);
  qjFreeLoadedSymbols();

  const std::string database = dir_.Path("design.db");
  ASSERT_TRUE(Store(database, {{KIND_SYMBOL, "PARTS", "thru"}, {KIND_SCHEMATIC, "MAIN", "pass"}}));
  EXPECT_EQ(DefinitionPins(database, "thru.1"), (std::vector<std::string>{"T first", "T", "X first"}));

  ygOpenPELLAN(database.c_str(), "main", "api", false);
  block* sheet = ygBlockLoadPELLAN(KIND_SCHEMATIC, "MAIN", "pass", 1, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(PlacedPins(sheet), filePins);
  ExpectNetsJoinThroughThePair(sheet);
  EndDatabaseSheet(sheet);
  ygClosePELLAN();
}

}  // namespace
