// A design stored into a design database comes back exactly: the sample
// project and a generated design with every kind of object are stored, then
// every sheet is loaded back from the reopened file and from a copy of it and
// compared with the sheet read from its file, record by record; storing
// again changes nothing. All in one process, with the other design file open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbstore/yg_store.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "platform/db/db_fixture.h"
#include "platform/db/pellan_access.h"
#include "platform/db/statements.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"
#include "support/child_process.h"
#include "support/design_file.h"
#include "support/store_job_maker_scope.h"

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

// A row of a design table as text, with the Indexes of the objects it
// belongs to: an object's own row, the attributes and display records of
// an object, the nets of a bus, the nets at a pin.
struct Row {
  std::string text;
  std::vector<uint64_t> owners;
};

// Every row of the design tables, in key order (not the serial counters,
// the identity or the lock owners).
std::vector<Row> TableRows(const std::string& path) {
  struct Table {
    const char* name;
    std::vector<int> owners;  // columns
  };
  const Table tables[] = {
      {"object", {0}}, {"attr", {0}}, {"bus_net", {0, 2}}, {"display", {1}}, {"pin_net", {0, 2}}};
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<Row> out;
  for (const Table& table : tables) {
    sqlite3_stmt* columns = nullptr;
    const std::string select = std::string("SELECT * FROM ") + table.name;
    EXPECT_EQ(sqlite3_prepare_v2(db, select.c_str(), -1, &columns, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const int n = sqlite3_column_count(columns);
    sqlite3_finalize(columns);
    std::string order;
    for (int i = 1; i <= n; ++i) order += (i > 1 ? "," : "") + std::to_string(i);
    sqlite3_stmt* rows = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, (select + " ORDER BY " + order).c_str(), -1, &rows, nullptr), SQLITE_OK);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      Row row;
      row.text = table.name;
      for (int i = 0; i < n; ++i) {
        row.text += '|';
        if (sqlite3_column_type(rows, i) == SQLITE_BLOB) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(rows, i));
          for (int k = 0; k < sqlite3_column_bytes(rows, i); ++k)
            row.text += "0123456789abcdef"[bytes[k] >> 4], row.text += "0123456789abcdef"[bytes[k] & 15];
        } else if (const unsigned char* t = sqlite3_column_text(rows, i)) {
          row.text += reinterpret_cast<const char*>(t);
        }
      }
      for (int column : table.owners)
        row.owners.push_back(Pellan::detail::IndexOfKey(sqlite3_column_int64(rows, column),
                                                        Pellan::detail::KeySchemeOf(Pellan::detail::kFormat)));
      out.push_back(std::move(row));
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return out;
}

// The columns of a row's text, the table's name first.
std::vector<std::string> Columns(const std::string& text) {
  std::vector<std::string> columns;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t bar = text.find('|', at);
    columns.push_back(text.substr(at, bar == std::string::npos ? bar : bar - at));
    at = bar == std::string::npos ? bar : bar + 1;
  }
  return columns;
}

// What the design database holds, as one text.
std::string DatabaseRows(const std::string& path) {
  std::string out;
  for (const Row& row : TableRows(path)) out += row.text + "\n";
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
I 90002 parts:NAND2 1 600 300 0 1 '
A 600 290 10 0 1 3 REFDES=G9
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

// Replaces the one place of `from` in `text` with `to`.
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The Indexes a sheet loaded from the database gives an object, its pins
// and its texts.
void AddIndexes(object* o, std::set<uint64_t>& out) {
  if (!o->GetIndex().IsEmpty()) out.insert(o->GetIndex().ToUInt64());
  if (o->GetType() == OBJ_COMPONENT) {
    for (const connection* c = static_cast<component*>(o)->GetConnections(); c != nullptr; c = c->next)
      if (!c->GetIndex().IsEmpty()) out.insert(c->GetIndex().ToUInt64());
  }
  if (o->GetType() == OBJ_COMPONENT || o->GetType() == OBJ_NET) {
    for (const text* t = static_cast<net_comp_or_pin*>(o)->GetFirstText(); t != nullptr; t = t->GetNext())
      if (!t->GetIndex().IsEmpty()) out.insert(t->GetIndex().ToUInt64());
  }
}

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

// As a writer opens the file: a store killed while its close leaves the file
// in rollback mode leaves a hot journal, which only a writer rolls back.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    out = "no value";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return out;
}

// Rewrites a design file as format 4 (keyed container first) had it.
void MakeOlderFormat(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, OlderKeyOrderSql(4).c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string FileFormat(const std::string& path) {
  return test_support::FirstValue(path, "SELECT value FROM meta WHERE key = 'format'");
}

// A file of the older key order reads as it is where it may not be written,
// a reader that holds it open follows a writer's conversion, and the
// converted file holds exactly the rows a store into a new file makes.
TEST_F(DesignRoundTrip, AFileOfTheOlderKeyOrderIsReadAsItIsAndConvertedByAWriter) {
  const std::string path = temp_ + "/generated.db";
  const lintara_host::ProjectScope scope(temp_ + "/generated");
  ASSERT_EQ(scope.Status(), 0);
  StoreAndCompare(path, 4);
  const std::string rows = DatabaseRows(path);
  MakeOlderFormat(path);
  ASSERT_NE(DatabaseRows(path), rows);
  const std::string older = DatabaseRows(path);

  // A writer that runs out of disk space while converting converts nothing.
  const auto size = std::filesystem::file_size(path);
  EXPECT_EQ(child_process::WithFileSizeLimit(size / 2,
                                             [&] {
                                               Pellan::PellanPI db;
                                               return db.OpenPellan(Pellan::ProjectData(path, "full", false))
                                                          ? 1
                                                          : 0;
                                             }),
            0);
  EXPECT_EQ(FileFormat(path), "4");
  EXPECT_EQ(DatabaseRows(path), older);

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);  // binds the superuser too
  ExpectSameSheets(FromDatabase(path));
  EXPECT_EQ(FileFormat(path), "4");

  // A reader keeps the file open while another process converts it. The
  // writer is started first, so that no connection crosses the fork.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t writer = child_process::Start([&] {
    char c = 0;
    if (::read(go[0], &c, 1) != 1) return 2;
    Pellan::PellanPI db;
    return db.OpenPellan(Pellan::ProjectData(path, "writer", false)) && db.ClosePellan() ? 0 : 1;
  });
  ::close(go[0]);
  ASSERT_TRUE(ygOpenPELLAN(path.c_str(), "main", "reader", false));
  auto load = [&] {
    block* b = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", "gen", 1, 0, nullptr);
    std::string records = b != nullptr ? Records(b) : "not loaded";
    if (b != nullptr) {
      q_set_block(nullptr);
      q_free_block(b);
    }
    return records;
  };
  const std::string before = load();
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  ASSERT_EQ(child_process::Wait(writer), 0);
  EXPECT_EQ(FileFormat(path), std::to_string(Pellan::detail::kFormat));
  EXPECT_EQ(load(), before);
  ygClosePELLAN();

  EXPECT_EQ(DatabaseRows(path), rows);
  EXPECT_EQ(IntegrityCheck(path), "ok");
  const lintara_host::RoundTripSummary again = lintara_host::StoreIntoDatabase(path);
  EXPECT_EQ(again.failure, "");
  EXPECT_EQ(DatabaseRows(path), rows);
}

TEST_F(DesignRoundTrip, AStoreAfterAnEditChangesExactlyTheEditedObjects) {
  const std::string path = temp_ + "/generated.db";
  const lintara_host::ProjectScope scope(temp_ + "/generated");
  ASSERT_EQ(scope.Status(), 0);
  StoreAndCompare(path, 4);

  // The stored objects the edit touches: an instance moved, an attribute
  // value changed, a text deleted.
  std::map<std::string, std::set<uint64_t>> edited;
  ygOpenPELLAN(path.c_str(), "main", "roundtrip", false);
  block* stored = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", "gen", 1, 0, nullptr);  // top-level: the plain name
  ASSERT_NE(stored, nullptr);
  for (object* o : stored->GetObjects()) {
    if (o == nullptr) continue;
    if (o->GetType() == OBJ_COMPONENT && o->GetId().Value() == 90002) AddIndexes(o, edited["moved"]);
    if (o->GetType() == OBJ_COMPONENT && o->GetId().Value() == 90000) AddIndexes(o, edited["value"]);
    if (o->GetType() == OBJ_TEXT && static_cast<text*>(o)->GetString() == "Generated sheet")
      AddIndexes(o, edited["deleted"]);
  }
  q_set_block(nullptr);
  q_free_block(stored);
  ygClosePELLAN();
  ASSERT_EQ(edited.size(), 3u);
  std::set<uint64_t> allowed;
  for (const auto& [what, indexes] : edited) {
    ASSERT_FALSE(indexes.empty()) << what;
    allowed.insert(indexes.begin(), indexes.end());
  }

  const std::vector<Row> before = TableRows(path);
  std::string sheet = kGeneratedSheet1;
  sheet = Edited(sheet, "I 90002 parts:NAND2 1 600 300 0 1 '\nA 600 290", "I 90002 parts:NAND2 1 640 300 0 1 '\nA 640 290");
  sheet = Edited(sheet, "VALUE=74HC00", "VALUE=74HC02");
  sheet = Edited(sheet, "T 500 700 20 0 1 Generated sheet\n", "");
  sheet = Edited(sheet, "I 90000", "N 9\nJ 600 400 1\nJ 700 400 1\nS 1 2\nL 620 402 10 0 1 0 1 0 ADDED\nI 90000");
  std::ofstream(temp_ + "/generated/libs/main/sch/gen.1") << sheet;
  StoreAndCompare(path, 4);
  const std::vector<Row> after = TableRows(path);

  // The rows that went and came: each belongs to an edited object or to
  // the added net (its database net, graphical net and slot name or refer
  // to it); every edit shows, and the deleted text left no row.
  std::set<uint64_t> known;
  std::multiset<std::string> beforeTexts, afterTexts;
  for (const Row& r : before) known.insert(r.owners.begin(), r.owners.end()), beforeTexts.insert(r.text);
  std::string addedNet;
  for (const Row& r : after) {
    afterTexts.insert(r.text);
    const std::vector<std::string> columns = Columns(r.text);
    if (columns[0] == "object" && columns[12] == "ADDED" && known.count(r.owners[0]) == 0) addedNet = columns[1];
  }
  ASSERT_NE(addedNet, "") << "the added net was not stored";
  std::map<std::string, int> shown;
  auto check = [&](const Row& r, const std::multiset<std::string>& other, const char* how) {
    if (other.count(r.text) != 0) return;
    for (uint64_t owner : r.owners) {
      if (owner == 0) continue;
      if (known.count(owner) == 0) {
        EXPECT_NE(r.text.find(addedNet), std::string::npos) << how << " " << r.text;
      } else {
        EXPECT_NE(allowed.count(owner), 0u) << how << " " << r.text;
      }
      for (const auto& [what, indexes] : edited) shown[what] += int(indexes.count(owner));
    }
  };
  for (const Row& r : before) check(r, afterTexts, "went:");
  for (const Row& r : after) check(r, beforeTexts, "came:");
  for (const auto& [what, indexes] : edited) EXPECT_GT(shown[what], 0) << what << " left no trace";
  for (const Row& r : after)
    for (uint64_t owner : r.owners) EXPECT_EQ(edited["deleted"].count(owner), 0u) << r.text;
}

// ---- A store killed half-way, then run again ----

// A checkpoint in every sheet's store, after its first job list wrote:
// tells the parent, and in lockstep waits for its word to go on.
class Checkpoints : public Qrl::Pellan::StoreJobMaker {
 public:
  int report = -1;  // none: no checkpoints
  int go = -1;      // none: does not wait
  mutable std::chrono::steady_clock::time_point last;  // when the last checkpoint was passed
  void MakeSheetStoreJob(Qrl::Pellan::SheetStoreVisitor& v) override {
    if (report < 0) return;
    v.AddSecondJob(std::make_unique<Checkpoint>(*this));
  }

 private:
  class Checkpoint : public Qrl::Pellan::StoreJob {
   public:
    explicit Checkpoint(const Checkpoints& owner) : owner_(owner) {}
    void CollectLocks(Qrl::Pellan::IndexSet*) override {}
    void Execute() override {
      char mark = 'J';
      if (::write(owner_.report, &mark, 1) != 1) ::_exit(5);
      if (owner_.go >= 0 && ::read(owner_.go, &mark, 1) != 1) ::_exit(6);
      owner_.last = std::chrono::steady_clock::now();
    }

   private:
    const Checkpoints& owner_;
  };
};

// Kills its own process at the given object added to the design.
class KillAtAdd : public Pellan::EventObserver {
 public:
  explicit KillAtAdd(int at) : left_(at) {}
  void OnAfterAdd(const Pellan::Index&, const Pellan::Index&, int32_t, bool) override {
    if (--left_ == 0) ::raise(SIGKILL);
  }

 private:
  int left_;
};

// Rows per table, and the objects by kind, name and label: a design stored
// twice has more of them than the same design stored once.
std::map<std::string, int> RowShape(const std::string& path) {
  std::map<std::string, int> out;
  for (const Row& r : TableRows(path)) {
    const std::string table = r.text.substr(0, r.text.find('|'));
    ++out[table];
    if (table != "object") continue;
    const std::vector<std::string> columns = Columns(r.text);
    // Pins and slots are named after Indexes, which differ from file to file.
    const std::string name = columns[11].rfind('#', 0) == 0 ? "#" : columns[11];
    ++out["object kind " + columns[2] + " name " + name + " label " + columns[12]];
  }
  return out;
}

TEST_F(DesignRoundTrip, AStoreKilledHalfWayAndRunAgainStoresTheDesignOnce) {
  const lintara_host::ProjectScope scope(temp_ + "/generated");
  ASSERT_EQ(scope.Status(), 0);
  // A clean store into a fresh file, timed from the last sheet's last job
  // (commit, top-level marks, flattening).
  Checkpoints checkpoints;
  const StoreJobMakerScope registered(checkpoints);
  int marks[2];
  ASSERT_EQ(::pipe(marks), 0);
  checkpoints.report = marks[1];
  testing::internal::CaptureStdout();
  const lintara_host::RoundTripSummary clean = lintara_host::StoreIntoDatabase(temp_ + "/clean.db");
  testing::internal::GetCapturedStdout();
  const auto ended = std::chrono::steady_clock::now();
  ::close(marks[0]);
  ::close(marks[1]);
  checkpoints.report = -1;  // closed: the stores of this process report no more
  ASSERT_TRUE(clean.stored);
  const auto tail = ended - checkpoints.last;
  const std::map<std::string, int> once = RowShape(temp_ + "/clean.db");
  files_ = FromFiles();
  ASSERT_EQ(files_.size(), 4u);

  // Killed at the checkpoint of each sheet (inside its transaction), at
  // fractions of what follows the last one, and at the first objects the
  // store adds (the symbol's definition, its view, its first pin).
  const int kCheckpoints = 4;
  const int kTail = 2;
  const int kAdds = 3;
  for (int trial = 0; trial < kCheckpoints + kTail + kAdds; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string path = temp_ + "/killed" + std::to_string(trial) + ".db";
    const bool lockstep = trial < kCheckpoints + kTail;
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);  // the store's notes
      checkpoints.report = report[1];
      checkpoints.go = lockstep ? go[0] : -1;
      Pellan::PellanPI observed;  // the file with its snapshot exists before the store
      Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
      KillAtAdd killer(trial - kCheckpoints - kTail + 1);
      if (!lockstep) {
        Pellan::MutableContainerT<Pellan::ISnapshot> added;
        if (!observed.OpenPellan(Pellan::ProjectData(path, "observer", true)).IsSuccess() ||
            !observed.AddSnapshot(added, "main").IsSuccess() ||
            !observed.GetSnapshotByName(snapshot, "main").IsSuccess() ||
            !snapshot->AddEventObserver(&killer).IsSuccess())
          ::_exit(4);
      }
      const lintara_host::RoundTripSummary stored = lintara_host::StoreIntoDatabase(path);
      ::_exit(stored.stored ? 0 : 3);
    }
    ::close(report[1]);
    ::close(go[0]);
    if (trial < kCheckpoints) {
      char mark = 0;
      for (int seen = 0; seen < trial; ++seen) {
        ASSERT_EQ(::read(report[0], &mark, 1), 1);
        ASSERT_EQ(::write(go[1], &mark, 1), 1);
      }
      ASSERT_EQ(::read(report[0], &mark, 1), 1);  // the store stands at checkpoint `trial`
    } else if (trial < kCheckpoints + kTail) {
      char mark = 0;
      for (int seen = 0; seen < kCheckpoints; ++seen) {
        ASSERT_EQ(::read(report[0], &mark, 1), 1);
        ASSERT_EQ(::write(go[1], &mark, 1), 1);
      }
      std::this_thread::sleep_for(tail * (trial - kCheckpoints) / kTail);
    }
    if (lockstep) ::kill(child, SIGKILL);  // else it kills itself
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::close(go[1]);
    if (trial < kCheckpoints || !lockstep) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the store ended by itself, status " << WEXITSTATUS(status);
    }

    // Stored again: the file is sound, every sheet comes back as its file
    // has it, and the design is there once.
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(IntegrityCheck(path), "ok");
    }
    StoreAndCompare(path, 4);
    EXPECT_EQ(IntegrityCheck(path), "ok");
    EXPECT_EQ(RowShape(path), once);
  }
}

}  // namespace
