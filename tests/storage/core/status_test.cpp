// The status table: texts by code, the empty entries, and safe access.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "storage/core/records.h"

// Checks the texts in ozmStatusText at chosen codes, at its empty entries and through
// ozmStatusMessage, which also takes codes outside the table.
TEST(OzmStatus, TextsStandAtTheirCodes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Successful completion"},
      {4, "Object does not exist"},
      {12, "General Failure"},
      {13, "Object does not exist"},
      {20, "Initialization error"},
      {43, "Object reference too large"},
      {58, "One or more libraries were not opened due to errors."},
      {74, "Invalid object id"},
      {85, "Object is already locked by this object."},
      {100, "Object checkout was canceled"},
      {106, "Object already checked out "},
      {107, "Last error message."},
  };
  for (const auto& c : cases) EXPECT_STREQ(ozmStatusText[c.code], c.text) << c.code;
}

TEST(OzmStatus, EmptyEntriesAreExactlyTheUnusedCodes) {
  // Nine single codes and the fourteen from 86 to 99 make 23 empty entries.
  std::set<int> empty = {3, 6, 8, 9, 10, 11, 26, 59, 62};
  for (int code = 86; code <= 99; ++code) empty.insert(code);
  for (int code = 0; code < OZM_STATUS_COUNT; ++code) {
    // A null entry must stop the test here, because the next line builds a std::string from it.
    ASSERT_NE(ozmStatusText[code], nullptr) << code;
    // Works both ways: a listed code with a text fails, and so does an unlisted code without one.
    EXPECT_EQ(std::string(ozmStatusText[code]).empty(), empty.count(code) == 1) << code;
  }
}

TEST(OzmStatus, MessageOutsideTheTableIsEmpty) {
  EXPECT_STREQ(ozmStatusMessage(ozmStBAD_HANDLE), "Invalid object id");
  // -1 and OZM_STATUS_COUNT are the nearest codes outside either end.
  EXPECT_STREQ(ozmStatusMessage(-1), "");
  EXPECT_STREQ(ozmStatusMessage(OZM_STATUS_COUNT), "");
}
