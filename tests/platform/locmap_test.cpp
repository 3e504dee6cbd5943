// The location map: roots from registrations, the map file and the
// environment; translations both ways.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"
#include "platform/locmap/location_map.h"

namespace {

std::string Hard(const char* logical) {
  char out[256];
  GetHardName(logical, out, sizeof out);
  return out;
}

std::string Soft(const char* real) {
  char out[256];
  GetSoftName(real, out, sizeof out);
  return out;
}

class LocationMap : public ::testing::Test {
 protected:
  void TearDown() override {
    Qrl::LocationMap::Reset();
    os::UnsetEnv("LOCMAPTESTVAR");
  }
};

TEST_F(LocationMap, RootsAndTheirOrder) {
  std::string dir = std::filesystem::temp_directory_path() / "locmapXXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/locations.map")
      << "# comment\n\n  Parts = /lib/parts/ \nBAD LINE\nShared=c:/shared\nparts=/lib/other\n";
  os::SetEnv("LOCMAPTESTVAR", "/env/root");
  os::SetEnv("SHARED", "/from/env");
  EXPECT_EQ(Hard("$LOCMAPTESTVAR\\x"), "\\env\\root\\x");
  InitLocationMap(dir.c_str(), 0);
  EXPECT_EQ(Hard("$PARTS\\sym\\a.1"), "\\lib\\other\\sym\\a.1");  // a later line wins
  EXPECT_EQ(Hard("$shared"), "c:\\shared");                      // the map before the env
  EXPECT_EQ(Hard("$NOSUCHNAME\\x"), "");
  EXPECT_EQ(Hard("plain\\path"), "");
  Qrl::LocationMap::Register("Parts", "/mine");
  EXPECT_EQ(Hard("$parts\\x"), "\\mine\\x");  // a registration first
  InitLocationMap(dir.c_str(), 0);            // again: changes nothing
  EXPECT_EQ(Hard("$parts\\x"), "\\mine\\x");
  // A result that does not fit is not cut.
  char small[4] = "zz";
  EXPECT_EQ(GetHardName("$parts\\x", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  os::UnsetEnv("SHARED");
  std::filesystem::remove_all(dir);
}

TEST_F(LocationMap, SoftNamesTakeTheLongestRoot) {
  Qrl::LocationMap::Register("TOP", "\\data");
  Qrl::LocationMap::Register("Deep", "\\data\\libs");
  EXPECT_EQ(Soft("\\DATA\\LIBS\\parts"), "$Deep\\parts");
  EXPECT_EQ(Soft("\\data\\other"), "$TOP\\other");
  EXPECT_EQ(Soft("\\data"), "$TOP");
  EXPECT_EQ(Soft("\\database\\x"), "");  // a prefix only at a "\"
  EXPECT_EQ(Hard(Soft("\\data\\libs\\a").c_str()), "\\data\\libs\\a");
  Qrl::LocationMap::Register("Deep", "");
  EXPECT_EQ(Soft("\\data\\libs\\parts"), "$TOP\\libs\\parts");
}

}  // namespace
