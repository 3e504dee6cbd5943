/*
 * Checks how the directory search list is built from the working directory and two environment
 * variables, and that property names survive mangling together with their type. The directory test
 * sets the variables for the whole process and must unset them before its last check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "os/os.h"
#include "platform/utils/fdir_utils.h"
#include "platform/utils/property_mangler.h"

using Qrl::DataModel::PropertyType;
using NQrlUtils::CPropertyMangler;

TEST(FdirUtils, WorkingDirectoryThenFdirThenInstallation) {
  os::SetEnv("ZRB_HOME", "C:\\Quorlan\\Home\\");
  os::SetEnv("FDIR", " /proj/lib ;;/PROJ/LIB/;/proj/other;c:/quorlan/home;/work/here");
  std::vector<std::string> dirs{"stale"};
  ASSERT_TRUE(Qrl::FdirUtils::GetFDIRs(dirs, "/work/here/"));
  // The old content is dropped. Blanks around entries and empty entries vanish, and duplicates are
  // found regardless of case, slash direction or trailing slash: /PROJ/LIB/ repeats /proj/lib, and
  // /work/here repeats the working directory. The ZRB_HOME directory is already listed in the FDIR
  // spelling, so it is not added again.
  EXPECT_EQ(dirs, (std::vector<std::string>{"\\work\\here", "\\proj\\lib", "\\proj\\other", "c:/quorlan/home"}));

  ASSERT_TRUE(Qrl::FdirUtils::GetFDIRs(dirs));
  EXPECT_EQ(dirs.front(), os::GetCwd());
  EXPECT_EQ(dirs.back(), "c:/quorlan/home");

  ASSERT_TRUE(Qrl::FdirUtils::GetFDIRs(dirs, "c:\\QUORLAN\\home"));
  // The first spelling wins: the working directory now hides the FDIR entry for the same place,
  // while /work/here is no longer a duplicate.
  EXPECT_EQ(dirs, (std::vector<std::string>{"c:\\QUORLAN\\home", "\\proj\\lib", "\\proj\\other", "\\work\\here"}));

  os::UnsetEnv("ZRB_HOME");
  os::UnsetEnv("FDIR");
  // With neither variable set the result is false, yet the list still receives the working
  // directory.
  EXPECT_FALSE(Qrl::FdirUtils::GetFDIRs(dirs, "/w"));
  EXPECT_EQ(dirs, std::vector<std::string>{"\\w"});
}

TEST(PropertyMangler, PlainNamesPassAndEveryNameRoundTrips) {
  PropertyType type = Qrl::DataModel::ptSystem;
  EXPECT_EQ(CPropertyMangler::Mangle("REFDES", Qrl::DataModel::ptUser), "REFDES");
  EXPECT_EQ(CPropertyMangler::Unmangle("REFDES", type), "REFDES");
  EXPECT_EQ(type, Qrl::DataModel::ptUser);
  EXPECT_NE(CPropertyMangler::Mangle("__ReadOnlySheet", Qrl::DataModel::ptSystem), "__ReadOnlySheet");

  // The literal is split because "\x1f4" would be read as a single hex escape.
  const std::string names[] = {"", "A", "#", "__BlkDate", "\x1f", "\x1f" "4\x1fX", "a=b"};
  const PropertyType types[] = {Qrl::DataModel::ptCommon, Qrl::DataModel::ptUser, Qrl::DataModel::ptSystem,
                                Qrl::DataModel::ptConstraint, static_cast<PropertyType>(-3)};
  for (const std::string& n : names) {
    for (PropertyType t : types) {
      std::string mangled = CPropertyMangler::Mangle(n, t);
      EXPECT_EQ(mangled, CPropertyMangler::Mangle(n, t));
      PropertyType back = Qrl::DataModel::ptUser;
      EXPECT_EQ(CPropertyMangler::Unmangle(mangled, back), n);
      EXPECT_EQ(back, t) << n;
      EXPECT_EQ(CPropertyMangler::TypeOf(mangled), t) << n;
    }
  }
  for (const char* odd : {"\x1f", "\x1f\x1f", "\x1fx\x1fname", "\x1f" "12"}) {
    EXPECT_EQ(CPropertyMangler::Unmangle(odd, type), odd);
    EXPECT_EQ(type, Qrl::DataModel::ptUser);
    EXPECT_EQ(CPropertyMangler::TypeOf(odd), Qrl::DataModel::ptUser);
  }
}
