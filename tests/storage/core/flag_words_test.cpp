// Flag words, modes, lock tests and type codes as texts and back; version and
// time texts; the trace and debug masks; the identity of the running user.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "storage/core/flag_words.h"
#include "storage/core/globals.h"
#include "storage/core/identity.h"
#include "storage/core/records.h"
#include "storage/core/versions.h"

// Converts flag words, modes, lock tests and type codes to text and back against fixed values,
// with loops that check whole ranges or bit patterns for the round trip. The trace tests set
// OZMVERBOSE and OZMDEBUG, let ozmReadTraceSettings parse them, and look at the global masks and
// the printed message. The identity test replaces the sources of the user and host names by its
// own functions. Environment, masks and name sources are shared by the whole process, so the tests
// that change them put them back at their end.
TEST(OzmFlagWords, ObjectAndClassWords) {
  EXPECT_STREQ(ozmObjFlagText(0), "ozmFlagNONE");
  EXPECT_STREQ(ozmObjFlagText(3), "ozmFlagMETADATA | ozmFlagHIDDEN");
  // ozmFlagEXISTS covers both existence bits, 0x30000000, and is named as soon as one of them is
  // set.
  EXPECT_STREQ(ozmObjFlagText(0x10000000), "ozmFlagSMEXISTS | ozmFlagEXISTS");
  EXPECT_STREQ(ozmObjFlagText(0xB0000000),
               "ozmFlagSMEXISTS | ozmFlagWQEXISTS | ozmFlagEXISTS | ozmFlagCURVER");
  EXPECT_STREQ(ozmClassFlagText(0x800000), "");  // the unnamed bit
  EXPECT_STREQ(ozmClassFlagText(0x1400), "ozmFlagNOCASE | ozmFlagUPCASE");

  EXPECT_EQ(ozmObjFlagsFromText("ozmFlagDIRTY|ozmFlagVISITED"), 0x1200000u);
  // Blanks, tabs and newlines separate words just as the bar does, and an unknown word adds
  // nothing.
  EXPECT_EQ(ozmObjFlagsFromText(" ozmFlagEXISTS\tbogus ozmFlagNONE\n"), 0x30000000u);
  EXPECT_EQ(ozmObjFlagsFromText("ozmflagdirty ozmFlagDIRTYX"), 0u);  // exact words only
  EXPECT_EQ(ozmClassFlagsFromText("ozmiFlagPROTECTED | ozmFlagUNUSED41"), 0x80080000u);
  EXPECT_EQ(ozmClassFlagsFromText(nullptr), 0u);
  // Words read back as themselves, except that one existence bit comes back
  // as both (through ozmFlagEXISTS) and the class text has no 0x800000.
  for (uint32_t word : {0x1u, 0xFFFFFFFFu, 0x5A5A5A5Au, 0x12345678u}) {
    // For 0x12345678 the bit 0x10000000 is set, so the word comes back as 0x32345678.
    const uint32_t exists = (word & ozmFlagEXISTS) ? ozmFlagEXISTS : 0u;
    EXPECT_EQ(ozmObjFlagsFromText(ozmObjFlagText(word)), word | exists);
    EXPECT_EQ(ozmClassFlagsFromText(ozmClassFlagText(word)), word & ~0x800000u);
  }
}

// Some combinations have a name of their own: 3 is READ_WRITE and 11, which is 3 + 8, is
// RW_CREATE. Others are joined from single names, so 10, which is 2 + 8, gives WRITE+CREATE.
TEST(OzmFlagWords, ModeTexts) {
  const struct {
    uint32_t mode;
    const char* text;
  } cases[] = {
      {0, "NONE"},
      {3, "READ_WRITE"},
      {11, "RW_CREATE"},
      {10, "WRITE+CREATE"},
      {6, "WRITE+APPEND"},
      {0xC0, "RAW+LEVEL1+DUFSB"},
      {0x18, "CREATE+EXCL"},
      {0x2003, "READ_WRITE+LOCK"},
      {0x80000000, "smIGNORE"},
      {0x10000, ""},  // control bits have no names
  };
  // The mode is added to the failure message, since the cases share one line.
  for (const auto& c : cases) EXPECT_STREQ(ozmModeText(c.mode), c.text) << c.mode;
}

TEST(OzmFlagWords, LockTests) {
  EXPECT_STREQ(ozmLockTestText(5), "USERID+HOSTNAME");
  EXPECT_EQ(ozmLockTestFromText("USERID+HOSTNAME"), 5);
  EXPECT_STREQ(ozmLockTestText(0), "DEFAULT");
  EXPECT_STREQ(ozmLockTestText(31), "ALL");
  EXPECT_EQ(ozmLockTestFromText("ALL"), 31);
  EXPECT_EQ(ozmLockTestFromText("PID+ALL"), 31);
  // DEFAULT gives 0 whatever stands around it, even with PID after it, whereas ALL gives 31.
  EXPECT_EQ(ozmLockTestFromText("USERID+DEFAULT+PID"), 0);
  EXPECT_EQ(ozmLockTestFromText("FACID FACVER"), 24);
  EXPECT_EQ(ozmLockTestFromText(nullptr), 0);
  // 0 and 31 are left out because they have words of their own, checked above.
  for (int test = 1; test < 31; ++test) EXPECT_EQ(ozmLockTestFromText(ozmLockTestText(test)), test);
}

TEST(OzmFlagWords, TypeNamesBothWays) {
  for (int type = 1; type <= 4; ++type)
    EXPECT_EQ(ozmPhysTypeFromText(ozmPhysTypeText(type)), type);
  // Codes outside the named range give this word instead of a null pointer.
  EXPECT_STREQ(ozmPhysTypeText(9), "ozmTypeUNKNOWN");
  EXPECT_EQ(ozmTypeFromText(ozmTypeText(ozmTypeCOMPOSITE)), ozmTypeCOMPOSITE);
  EXPECT_EQ(ozmTypeFromText(ozmTypeText(ozmTypePRIMITIVE)), ozmTypePRIMITIVE);
  EXPECT_STREQ(ozmTypeText(0), "ozmTypeUNKNOWN");
  EXPECT_EQ(ozmTypeFromText("ozmTypeUNKNOWN"), 0);
  EXPECT_EQ(ozmPhysTypeFromText("ozmphystypedir"), 0);
}

TEST(OzmVersions, ListAndTimeTexts) {
  EXPECT_STREQ(ozmCurrentVersion(), "5.2.0");
  EXPECT_LT(ozmVersionIndex("5.1"), ozmVersionIndex("5.1dm"));
  EXPECT_EQ(ozmVersionIndex("5.2.0"), 4);
  EXPECT_EQ(ozmVersionIndex("6.0"), -1);
  // The list ends with an empty string at index 5, but a search for "" must not report that entry
  // as a version.
  EXPECT_EQ(ozmVersionIndex(""), -1);
  EXPECT_STREQ(ozmVersionList[5], "");
  // 2009-01-05 13:04:05 as local seconds: printed as it stands.
  EXPECT_STREQ(ozmTimeText(1231160645), "Jan 5 2009 13:04:05");
  // Hours and days are printed without a leading zero, while minutes and seconds have two digits.
  EXPECT_STREQ(ozmTimeText(0), "Jan 1 1970 0:00:00");
}

namespace {

// Runs the trace settings with the two variables (null: unset) and answers
// what was printed.
std::string ReadSettings(const char* verbose, const char* debug) {
  // Each variable is either set or removed on every call, so no value from an earlier case can
  // remain.
  verbose ? os::SetEnv("OZMVERBOSE", verbose) : os::UnsetEnv("OZMVERBOSE");
  debug ? os::SetEnv("OZMDEBUG", debug) : os::UnsetEnv("OZMDEBUG");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmReadTraceSettings(), 0);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// Keywords combine by setting bits, so SPATH and MEGA together give 0x5000. QUIET overrides a
// level beside it, and a text without a known keyword still gives 2.
TEST(OzmTraceSettings, VerboseKeywordsAreFoundAnywhere) {
  const struct {
    const char* value;
    int mask;
  } cases[] = {
      {"UNLOCK", 0x100},  // "LOCK" is found inside
      {"LEVEL2", 0x6},    {"LEVEL4 DBREAD2", 0x7E}, {"QUIET LEVEL4", 1},
      {"TEST", 1},        {"NONE", 0},              {"whatever", 2},
      {"ALL", 0xFFFE},    {"SPATH,MEGA", 0x5000},
  };
  for (const auto& c : cases) {
    ReadSettings(c.value, nullptr);
    EXPECT_EQ(ozmTraceMask, c.mask) << c.value;
  }
  EXPECT_EQ(ReadSettings("NONE", nullptr), "");
  EXPECT_EQ(ReadSettings("whatever", nullptr),
            "\nSetting Hexlane VERBOSE mode to: whatever (2)...");
  // QUIET leaves the mask at 1 yet suppresses the message.
  EXPECT_EQ(ReadSettings("QUIET", nullptr), "");
  EXPECT_EQ(ReadSettings(nullptr, nullptr), "");
  EXPECT_EQ(ozmTraceMask, 0);
}

// Here an unknown text such as "yes" gives 1. LEVEL1 and NOPTR add up to 1 + 8 = 9.
TEST(OzmTraceSettings, DebugKeywords) {
  const struct {
    const char* value;
    int mask;
  } cases[] = {{"NONE", 0}, {"yes", 1}, {"INTER", 4}, {"LEVEL1 NOPTR", 9}, {"ALL", 0xFFFF}};
  for (const auto& c : cases) {
    ReadSettings(nullptr, c.value);
    EXPECT_EQ(ozmDebugMask, c.mask) << c.value;
  }
  EXPECT_EQ(ReadSettings(nullptr, "INTER"), "\nSetting Hexlane DEBUG mode to: INTER (4)...");
  EXPECT_EQ(ReadSettings(nullptr, "NONE"), "");
  // Removes both variables and reads once more, so later tests start without these settings.
  ReadSettings(nullptr, nullptr);
}

namespace {

bool UserAlice(std::string& name) {
  name = "alice";
  return true;
}
// Returning false means that no name is available, which leads to the fallbacks tested below.
bool Nobody(std::string&) { return false; }
bool HostBench7(std::string& name) {
  name = "bench-7";
  return true;
}

}  // namespace

TEST(OzmIdentity, UserNumberIsTheSumOfTheLoginName) {
  os::SetIdentity(UserAlice, HostBench7);
  // The character codes 97 + 108 + 105 + 99 + 101 give 510.
  EXPECT_EQ(zvUserId(), 'a' + 'l' + 'i' + 'c' + 'e');
  EXPECT_STREQ(ozmUserIdText(), "510");
  EXPECT_STREQ(ozmHostText(), "bench-7");
  char* host = zvHostName();
  EXPECT_STREQ(host, "bench-7");
  // The caller owns the string from zvHostName and must free it; the text from ozmHostText is not
  // freed.
  qStringFree(host);
  EXPECT_EQ(ozmHostNumber(), 44442222);

  // Without a login name: USERID when it is a whole number, else 65535.
  os::SetIdentity(Nobody, Nobody);
  // The whole text must be a number that fits: "12x" has a trailing letter and "99999999999"
  // exceeds a 32-bit int, so both give 65535. Null stands for an unset variable.
  const struct {
    const char* value;
    int id;
  } cases[] = {{"1234", 1234}, {"-7", -7}, {"12x", 65535}, {"", 65535}, {nullptr, 65535},
               {"99999999999", 65535}};
  for (const auto& c : cases) {
    c.value ? os::SetEnv("USERID", c.value) : os::UnsetEnv("USERID");
    EXPECT_EQ(zvUserId(), c.id) << (c.value ? c.value : "(unset)");
  }
  host = zvHostName();
  EXPECT_STREQ(host, "LocalHost");
  qStringFree(host);
  os::UnsetEnv("USERID");
  // Null for both takes the test's functions out again, so later tests do not see alice or
  // bench-7.
  os::SetIdentity(nullptr, nullptr);
}
