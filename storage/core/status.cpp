// The texts of the storage manager's status codes, indexed by code.
#include "storage/core/records.h"

// Holds one text per status code, and the position in the array is the code: nothing checks the
// numbers in the trailing comments. ozmStatusMessage below is the bounds-checked way in, and it
// hands out these constant texts themselves. Codes without a text keep an empty string as a
// placeholder, because removing one would shift every later text; with one fewer in the 86 to 99
// run, code 100 would read "Object not checked out -no checkin, cancel". The size comes from
// OZM_STATUS_COUNT, so surplus texts fail to compile, while entries missing at the end become null
// pointers, not empty strings.
const char* const ozmStatusText[OZM_STATUS_COUNT] = {
    "Successful completion",                                 // 0
    "Internal error",                                        // 1
    "Invalid parameter",                                     // 2
    "",                                                      // 3
    "Object does not exist",                                 // 4
    "Object exists",                                         // 5
    "",                                                      // 6
    "Cannot access",                                         // 7
    "", "", "", "",                                          // 8 - 11
    "General Failure",                                       // 12
    "Object does not exist",                                 // 13
    "Object already exists",                                 // 14
    "File open error",                                       // 15
    "Object is not a primitive",                             // 16
    "Object is not locked",                                  // 17
    "Object is locked",                                      // 18
    "Error locking or unlocking object",                     // 19
    "Initialization error",                                  // 20
    "Object table full",                                     // 21
    "Object not open",                                       // 22
    "Error deleting object",                                 // 23
    "Invalid file access mode",                              // 24
    "Directory search path error",                           // 25
    "",                                                      // 26
    "Duplicate directory path",                              // 27
    "Seek error in mega file",                               // 28
    "Directory path format error",                           // 29
    "Directory path default error",                          // 30
    "Duplicate primary directory",                           // 31
    "Directory type error",                                  // 32
    "Object is not a composite",                             // 33
    "Cannot copy object",                                    // 34
    "Try to copy/move to the same object",                   // 35
    "Error in destination path",                             // 36
    "Error in library name",                                 // 37
    "Create error",                                          // 38
    "Invalid source object",                                 // 39
    "Invalid current project",                               // 40
    "Invalid project id",                                    // 41
    "Invalid object reference",                              // 42
    "Object reference too large",                            // 43
    "NULL object reference",                                 // 44
    "Bad object name",                                       // 45
    "Bad object version",                                    // 46
    "Bad object modifier",                                   // 47
    "Unmatched parentheses",                                 // 48
    "Invalid class",                                         // 49
    "Undefined schema",                                      // 50
    "Memory allocation error",                               // 51
    "Destination is open",                                   // 52
    "Object already open",                                   // 53
    "Attempt to modify system object",                       // 54
    "User data pointer in use",                              // 55
    "Parent object not open.",                               // 56
    "No primary library open.",                              // 57
    "One or more libraries were not opened due to errors.",  // 58
    "",                                                      // 59
    "Test area preparation error",                           // 60
    "Test area check error",                                 // 61
    "",                                                      // 62
    "Invalid library id",                                    // 63
    "Empty project list",                                    // 64
    "Insufficient disk space",                               // 65
    "Invalid view",                                          // 66
    "Error in meta data",                                    // 67
    "Non-unique object name",                                // 68
    "Non-unique object path",                                // 69
    "Hexlane already initialized",                           // 70
    "Ini file not found",                                    // 71
    "Invalid storage manager",                               // 72
    "Invalid version number",                                // 73
    "Invalid object id",                                     // 74
    "Lock file in OPEN state",                               // 75
    "Invalid database",                                      // 76
    ".cfg file not found",                                   // 77
    "Save not required",                                     // 78
    "Invalid search path id",                                // 79
    "Object name too long",                                  // 80
    "Object extension too long",                             // 81
    "List name error.",                                      // 82
    "List version error.",                                   // 83
    "Storage manager error.",                                // 84
    "Object is already locked by this object.",              // 85
    "", "", "", "", "", "", "", "", "", "", "", "", "", "",  // 86 - 99
    "Object checkout was canceled",                          // 100
    "Object not checked out -no checkin, cancel",            // 101
    "DM error",                                              // 102
    "Could not set dm property",                             // 103
    "Could not find dm property",                            // 104
    "Invalid workspace",                                     // 105
    "Object already checked out ",                           // 106
    "Last error message.",                                   // 107
};

// Returns a pointer into the constant table without copying, so the text lives as long as the
// program, must not be freed or written to, and stays valid across later calls. An empty result
// has two causes that a caller can't tell apart here: a code outside the table, and a code inside
// it that has no text, such as 3 or 59. The way back from text to code isn't unique either, since
// 4 and 13 share "Object does not exist"; code that must react to a status should keep the number
// and use the text for display.
const char* ozmStatusMessage(int status) {
  // Both ends need the test because status is a signed int: -1 would read before the array, and
  // OZM_STATUS_COUNT itself is already one past the last entry, hence >= and not >. The result for
  // such codes is an empty text, not null, so it can go straight to a %s format or a string
  // function.
  if (status < 0 || status >= OZM_STATUS_COUNT) return "";
  // The index needs no offset, since the table starts at code 0: 0 gives "Successful completion"
  // and 65 gives "Insufficient disk space". Texts go out exactly as stored, some with a final
  // period and some without, so a caller that adds punctuation has to look at the end first.
  return ozmStatusText[status];
}
