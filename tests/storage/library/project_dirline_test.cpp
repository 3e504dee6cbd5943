// DIR lines: the mode rules, the field grammar and its statuses, and the
// written form read back.
#include <gtest/gtest.h>

#include <string>

#include "storage/library/project_dirline.h"

namespace {

TEST(DirMode, Rules) {
  struct Case {
    const char* text;
    int status;
    int type;
  } cases[] = {
      {"0", 0, 1},    {"3", 0, 0},     {"7", 0, 2},     {"20", 0, 6},    {"21", 12, 8},
      {"pw", 0, 1},   {"PW", 0, 1},    {"rm", 0, 6},    {"pu", 0, 0x13}, {"r", 0, 2},
      {"w", 0, 0},    {"m", 0, 6},     {"pr", 32, 8},   {"wm", 32, 8},   {"pm", 32, 8},
      {"wu", 32, 8},  {"wf", 32, 8},   {"u", 32, 8},    {"x", 32, 8},    {"", 32, 8},
      {"rmx", 0, 6},  // only the first two letters are read
  };
  for (const Case& c : cases) {
    int type = -1;
    EXPECT_EQ(ozmParseDirMode(c.text, &type), c.status) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
}

struct Parsed {
  int status;
  std::string path, name, workspace;
  int type;
};

Parsed Parse(const char* line) {
  char path[256], name[33], workspace[33];
  int type = -1;
  Parsed p;
  p.status = ozmParseDirLine(line, path, name, &type, workspace);
  p.path = path;
  p.name = name;
  p.workspace = workspace;
  p.type = type;
  return p;
}

TEST(DirLine, Fields) {
  Parsed p = Parse("DIR [p] c:\\work\\lib\\\n");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.path, "c:\\work\\lib");
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.name, "");

  p = Parse("dir 7 \"c:\\my lib\\parts\" (PARTS) {ws1}");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.path, "c:\\my lib\\parts");
  EXPECT_EQ(p.type, 2);
  EXPECT_EQ(p.name, "PARTS");
  EXPECT_EQ(p.workspace, "ws1");

  p = Parse("[rm] \\lib | a comment");  // no keyword, comment ends the fields
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.type, 6);
  EXPECT_EQ(p.path, "\\lib");
}

TEST(DirLine, Statuses) {
  const std::string name32(32, 'n'), name33(33, 'n');
  struct Case {
    std::string line;
    int status;
  } cases[] = {
      {"DIR [pr] lib", 32},
      {"DIR [wm] lib", 32},
      {"DIR 21 lib", 32},      // the number rule's 12 reads as 32
      {"DIR pw lib", 32},      // letters need brackets
      {"DIR [x] lib", 32},     // no line end, bad mode still reported
      {"", 30},
      {"DIR [p]", 29},
      {"DIR [p] (lib)", 29},
      {"DIR [p] lib]", 29},
      {"DIR [p] lib (" + name32 + ")", 0},
      {"DIR [p] lib (" + name33 + ")", 37},
      {"DIR [p] lib (abc", 37},
      {"DIR [p] lib {" + name33 + "}", 105},
      {"DIR [p] lib {ws", 105},
      {"DIR [p] lib extra", 0},       // one surplus word is passed over
      {"DIR [p] lib extra more", 30},
      {"DIR [p] lib extra |more", 0},
      {"DIR [p] " + std::string(256, 'a'), 29},  // too long: refused, not cut
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.line.c_str()).status, c.status) << c.line;
  // The first failure is kept and the fields before it are answered.
  Parsed p = Parse("DIR [x] lib (bad__name");
  EXPECT_EQ(p.status, 32);
  EXPECT_EQ(p.path, "lib");
}

TEST(DirLine, FormatReadsBack) {
  char line[400];
  ozmFormatDirLine(line, sizeof line, "c:\\my lib", "PARTS", "r", "ws");
  EXPECT_STREQ(line, "DIR [r] \"c:\\my lib\" (PARTS) {ws}");
  ozmFormatDirLine(line, sizeof line, "lib", "", "pw", "");
  EXPECT_STREQ(line, "DIR [pw] lib");
  Parsed p = Parse("DIR [r] \"c:\\my lib\" (PARTS) {ws}");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.path, "c:\\my lib");
  EXPECT_EQ(p.name, "PARTS");
  EXPECT_EQ(p.workspace, "ws");
  // A path that ends in a closing bracket keeps a backslash after it, else
  // it would not read back.
  for (const char* path : {"c:\\lib}", "lib)", "my lib]"}) {
    ozmFormatDirLine(line, sizeof line, path, "", "w", "");
    p = Parse(line);
    EXPECT_EQ(p.status, 0) << line;
    EXPECT_EQ(p.path, path) << line;
  }
  char mode[4];
  EXPECT_EQ(ozmParseDirLineText("DIR [pu] lib", nullptr, nullptr, mode, nullptr), 0);
  EXPECT_STREQ(mode, "pr");  // u reads as its read-only bit; u itself is lost
  // A buffer too small is cut, not overrun; the length is the whole line.
  char small[8];
  EXPECT_EQ(ozmFormatDirLine(small, sizeof small, "library", "", "w", ""), 15);
  EXPECT_STREQ(small, "DIR [w]");
}

}  // namespace
