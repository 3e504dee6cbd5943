// A symbol of a project's library bound to a package file: the package
// file's version is found beside the symbol's folder, and instances stamped
// with the date and that version are up to date.
#include <cstring>
#include <string>

#include "api/api_fixture.h"
#include "model/nets/component.h"
#include "model/nets/component_dates.h"
#include "runtime/flat_strings.h"
#include "settings/app_configuration_utils.h"

namespace {

// Bound to the package file SO8 (both board-file attributes, a pin number
// with "_"), dated 10:30_6-1-26.
constexpr char kPackagedSymbol[] =
    "V 53\nF Case\n|R 10:30_6-1-26\nY 1\nD 0 0 60 40\nZ 10\ni 3\n"
    "U 0 50 10 0 1 0 QVBX_FILE=SO8\nU 0 60 10 0 1 0 QVBX_BIND=x\n"
    "P 1 0 10 10 10 0 2 0\nL 2 12 8 0 1 0 1 0 A\nA 2 6 8 0 1 3 #=1_A\nE\n";

class ComponentDates : public api_test::SampleProject {
 protected:
  void TearDown() override {
    Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);  // its built-in value
    SampleProject::TearDown();
  }
  void SetUp() override {
    SampleProject::SetUp();
    Write("libs/parts/sym/so8gate.1", kPackagedSymbol);
    Write("libs/parts/pkt/so8.xml", "<?xml version=\"1.0\"?>\n<PackageFile name=\"so8\" Version = \"3.1\">\n");
  }
};

TEST_F(ComponentDates, ASymbolBoundToAPackageFileHasItsVersion) {
  Open();
  int status = 0;
  block* symbol = qjBlockLoad(KIND_SYMBOL, "PARTS", "so8gate", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(q_symbol_uses_package_file(symbol), 1);
  char* version = q_get_package_file_version(symbol);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "3.1");
  qStringFree(version);
  EXPECT_STREQ(qjGetDateIfPktUsed(symbol, "Jan 1 2020"), "Jan 1 2020*3.1");
}

TEST_F(ComponentDates, InstancesStampedWithThePackageVersionAreUpToDate) {
  Write("libs/main/sch/dated.1",
        "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 20\n"
        "I 10 parts:SO8GATE 1 200 100 0 1 '\n|R 10:30_6-1-26*3.1\n"
        "I 11 parts:SO8GATE 1 400 100 0 1 '\n|R 9:00_1-1-20*3.1\nE\n");
  Open();
  // The marks kept by the components themselves (occurrences keep theirs per
  // context).
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 0);
  block* sheet = LoadSheet("MAIN", "dated");
  ASSERT_NE(sheet, nullptr);
  std::vector<int> outOfDate;
  for (object* o : sheet->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_COMPONENT) outOfDate.push_back(qjGetCompOod(static_cast<component*>(o)));
  EXPECT_EQ(outOfDate, (std::vector<int>{0, 1}));  // the second has an older date
}

}  // namespace
