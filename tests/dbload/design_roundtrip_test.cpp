// A design stored into a design database comes back exactly: the sample
// project and a generated design with every kind of object are stored, then
// every sheet is loaded back from the reopened file and from a copy of it and
// compared with the sheet read from its file, record by record; storing
// again changes nothing. All in one process, with the other design file open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbload/yg_store.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "platform/db/pellan_access.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

namespace {

using lintara_host::LibraryFile;

// Texts of the block's objects and of their attached texts.
void ForEachObject(block* b, void (*f)(object*)) {
  for (object* o : b->GetObjects()) {
    if (o == nullptr) continue;
    f(o);
  }
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The records the sheet writer gives for the block, in a form that says
// what the sheet holds and not how memory happens to order it: each object's
// group of records, groups sorted; a net's joints by position, its segments
// and an instance's pin connections by the positions they join; no counters
// and attribute ids (the file holds none); library names in capitals (they
// compare without case). A line thickness of 0 draws and reads back as 1.
std::string Records(block* b) {
  ForEachObject(b, [](object* o) {
    if (o->GetThickness() == 0) o->SetThickness(1);
  });
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  const int written = qjWriteBlockRecords(b, stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  if (written != 0) return "(not written)";

  // Lines, continuation lines joined.
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == ' ' && !lines.empty()) {
      lines.back() += line;
    } else {
      lines.push_back(line);
    }
  }
  struct Group {
    std::vector<std::string> lines;
  };
  std::vector<Group> groups(1);  // the header first
  const std::string starters = "NIUTlbcaPW";
  for (const std::string& line : lines) {
    const std::vector<std::string> t = Tokens(line);
    if (t.empty()) continue;
    if (t[0] == "i" || t[0] == "|I" || t[0] == "|A" || t[0] == "E") continue;
    if (t[0].size() == 1 && starters.find(t[0][0]) != std::string::npos) groups.emplace_back();
    groups.back().lines.push_back(line);
  }
  // Joints of each net by number, for the segments and connections.
  std::map<std::string, std::vector<std::string>> joints;
  for (Group& g : groups) {
    const std::vector<std::string> head = Tokens(g.lines[0]);
    if (head[0] != "N") continue;
    std::vector<std::string>& list = joints[head[1]];
    for (const std::string& l : g.lines) {
      const std::vector<std::string> t = Tokens(l);
      if (t[0] == "J") list.push_back(t[1] + "," + t[2]);
    }
  }
  auto joint = [&](const std::string& net, const std::string& number) {
    const std::vector<std::string>& list = joints[net];
    const size_t n = size_t(std::atoi(number.c_str()));
    return n >= 1 && n <= list.size() ? list[n - 1] : "?" + number;
  };
  for (Group& g : groups) {
    std::vector<std::string> head = Tokens(g.lines[0]);
    std::vector<std::string> rest;
    for (size_t i = 1; i < g.lines.size(); ++i) {
      std::vector<std::string> t = Tokens(g.lines[i]);
      if (head[0] == "N" && (t[0] == "S" || t[0] == "B") && t.size() >= 3) {
        std::string a = joint(head[1], t[1]), c = joint(head[1], t[2]);
        if (c < a) std::swap(a, c);
        rest.push_back(t[0] + " " + a + " " + c);
      } else if (head[0] == "I" && t[0] == "C" && t.size() >= 4) {
        rest.push_back("C " + t[1] + " " + joint(t[1], t[2]) + " " + t[3] + " " +
                       (t.size() > 4 ? t[4] : std::string()));
      } else {
        rest.push_back(g.lines[i]);
      }
    }
    if (head[0] == "I" && head.size() > 2) {
      for (char& ch : head[2]) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      std::string joined;
      for (const std::string& t : head) joined += (joined.empty() ? "" : " ") + t;
      g.lines[0] = joined;
    }
    std::sort(rest.begin(), rest.end());
    g.lines.resize(1);
    g.lines.insert(g.lines.end(), rest.begin(), rest.end());
  }
  std::sort(groups.begin() + 1, groups.end(),
            [](const Group& x, const Group& y) { return x.lines < y.lines; });
  std::string out;
  for (const Group& g : groups)
    for (const std::string& l : g.lines) out += l + "\n";
  return out;
}

std::string Title(const LibraryFile& f) { return f.library + ":" + f.name + "." + std::to_string(f.sheet); }

// What the design database holds: every row of its design tables, in key
// order (not the serial counters, the identity or the lock owners).
std::string DatabaseRows(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  for (const char* table : {"object", "attr", "bus_net", "display", "pin_net"}) {
    sqlite3_stmt* columns = nullptr;
    const std::string select = std::string("SELECT * FROM ") + table;
    EXPECT_EQ(sqlite3_prepare_v2(db, select.c_str(), -1, &columns, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const int n = sqlite3_column_count(columns);
    sqlite3_finalize(columns);
    std::string order;
    for (int i = 1; i <= n; ++i) order += (i > 1 ? "," : "") + std::to_string(i);
    sqlite3_stmt* rows = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, (select + " ORDER BY " + order).c_str(), -1, &rows, nullptr), SQLITE_OK);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      out += table;
      for (int i = 0; i < n; ++i) {
        out += '|';
        if (sqlite3_column_type(rows, i) == SQLITE_BLOB) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(rows, i));
          for (int k = 0; k < sqlite3_column_bytes(rows, i); ++k) out += "0123456789abcdef"[bytes[k] >> 4], out += "0123456789abcdef"[bytes[k] & 15];
        } else if (const unsigned char* t = sqlite3_column_text(rows, i)) {
          out += reinterpret_cast<const char*>(t);
        }
      }
      out += '\n';
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return out;
}

// A generated design in the sample's libraries: nets whose ids pass 15 and
// 16 bits (two sharing their low 16), a net attribute, instances with
// attributes, every kind of graphic, sheet attributes, and a second sheet
// whose net joins the first sheet's by name.
const char kGeneratedSheet1[] = R"(V 53
F Case
Y 0
D 0 0 1100 850
Z 1
i 200000
U 900 50 12 0 1 1 TITLE=Generated
U 900 70 12 0 1 0 AUTHOR=roundtrip
N 7
J 100 110 1
J 200 110 2
S 1 2
L 120 112 10 0 1 0 1 0 IN1
A 150 112 10 0 1 3 NETNOTE=first
N 40000
J 100 130 1
J 200 130 2
S 1 2
L 120 132 10 0 1 0 1 0 IN2
N 70000
J 260 120 2
J 300 120 5
J 300 110 2
J 300 130 2
S 1 2
S 2 3
S 2 4
L 270 122 10 0 1 0 1 0 MID
N 105536
J 360 120 2
J 400 120 1
S 1 2
L 370 122 10 0 1 0 1 0 OUT2
I 90000 parts:NAND2 1 200 100 0 1 '
A 200 90 10 0 1 3 REFDES=G1
A 220 140 10 0 1 1 VALUE=74HC00
C 7 2 1 0
C 40000 2 2 0
C 70000 1 3 0
I 90001 parts:NAND2 1 300 100 0 1 '
A 300 90 10 0 1 3 REFDES=G2
C 70000 3 1 0
C 70000 4 2 0
C 105536 1 3 0
l 3 500 500 520 500 540 520
Q 4 0 2
b 480 680 720 760
c 600 600 20
a 650 600 670 620 690 600
T 500 700 20 0 1 Generated sheet
E
)";

const char kGeneratedSheet2[] = R"(V 53
F Case
Y 0
D 0 0 1100 850
Z 1
i 20
N 5
J 100 110 1
J 200 110 2
S 1 2
L 120 112 10 0 1 0 1 0 IN1
I 10 parts:NAND2 1 200 100 0 1 '
A 200 90 10 0 1 3 REFDES=G3
C 5 2 1 0
T 500 700 20 0 1 Second sheet
E
)";

class DesignRoundTrip : public sheet_test::SampleProject {
 protected:
  void SetUp() override {
    SampleProject::SetUp();
    // The generated design: the sample's libraries and two sheets more.
    std::filesystem::copy(temp_ + "/sample", temp_ + "/generated", std::filesystem::copy_options::recursive);
    std::ofstream(temp_ + "/generated/libs/main/sch/gen.1") << kGeneratedSheet1;
    std::ofstream(temp_ + "/generated/libs/main/sch/gen.2") << kGeneratedSheet2;
  }

  // Every sheet of the open project read from its file: title -> records.
  std::map<std::string, std::string> FromFiles() {
    std::map<std::string, std::string> out;
    for (const LibraryFile& f : lintara_host::ProjectFiles(KIND_SCHEMATIC)) {
      int status = 0;
      block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
      if (b == nullptr) continue;
      out[Title(f)] = Records(b);
      q_set_block(nullptr);
      q_free_block(b);
    }
    return out;
  }

  // Every sheet of the open project loaded back from the database file.
  std::map<std::string, std::string> FromDatabase(const std::string& path) {
    std::map<std::string, std::string> out;
    ygOpenPELLAN(path.c_str(), "main", "roundtrip", false);
    for (const LibraryFile& f : lintara_host::ProjectFiles(KIND_SCHEMATIC)) {
      block* b = ygBlockLoadPELLAN(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, 0, nullptr);
      if (b == nullptr) b = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", f.name.c_str(), f.sheet, 0, nullptr);
      if (b == nullptr) continue;
      out[Title(f)] = Records(b);
      q_set_block(nullptr);
      q_free_block(b);
    }
    ygClosePELLAN();
    return out;
  }

  // Stores the open project into the file, loads it back and compares.
  void StoreAndCompare(const std::string& path, size_t sheets) {
    const lintara_host::RoundTripSummary stored = lintara_host::StoreIntoDatabase(path);
    EXPECT_EQ(stored.failure, "");
    EXPECT_TRUE(stored.stored);
    files_ = FromFiles();
    ASSERT_EQ(files_.size(), sheets);
    ExpectSameSheets(FromDatabase(path));
  }

  void ExpectSameSheets(const std::map<std::string, std::string>& loaded) {
    for (const auto& [title, records] : files_) {
      SCOPED_TRACE(title);
      ASSERT_EQ(loaded.count(title), 1u);
      EXPECT_EQ(loaded.at(title), records);
    }
  }

  std::map<std::string, std::string> files_;
};

TEST_F(DesignRoundTrip, StoredDesignsComeBackFromTheirFilesAndCopiesAndStoreAgainUnchanged) {
  const std::string sample = temp_ + "/sample.db", generated = temp_ + "/generated.db";
  {
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    ASSERT_EQ(scope.Status(), 0);
    StoreAndCompare(sample, 2);
  }
  // The sample's file stays open while the generated design is stored, and
  // the symbols its sheets brought in stay in memory.
  Pellan::PellanPI other;
  ASSERT_TRUE(other.OpenPellan(Pellan::ProjectData(sample, "other", false)).IsSuccess());
  {
    const lintara_host::ProjectScope scope(temp_ + "/generated");
    ASSERT_EQ(scope.Status(), 0);
    StoreAndCompare(generated, 4);

    // A copy of the file gives the same.
    const std::string copy = temp_ + "/copy.db";
    std::filesystem::copy_file(generated, copy);
    ExpectSameSheets(FromDatabase(copy));

    // Stored again unchanged, into the file and into its copy: nothing
    // changes, and the sheets still come back.
    for (const std::string& path : {generated, copy}) {
      SCOPED_TRACE(path);
      const std::string before = DatabaseRows(path);
      const lintara_host::RoundTripSummary again = lintara_host::StoreIntoDatabase(path);
      EXPECT_EQ(again.failure, "");
      EXPECT_TRUE(again.stored);
      EXPECT_EQ(DatabaseRows(path), before);
      ExpectSameSheets(FromDatabase(path));
    }
  }
  ASSERT_TRUE(other.ClosePellan().IsSuccess());
}

}  // namespace
