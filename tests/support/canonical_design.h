// A design database file as rows of text, each Index replaced by what it
// names, so that two files holding the same design compare equal whatever
// Indexes and serials they handed out: what a store into a used file and a
// clean store of the same files are compared by.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/statements.h"

namespace test_support {

struct StoredObject {
  std::string kind, name, label;
  uint64_t parent = 0;
};

inline std::string TextColumn(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

// The Index a column of the file holds (under this format's keys).
inline uint64_t IndexColumn(sqlite3_stmt* s, int column) {
  return Pellan::detail::IndexOfKey(sqlite3_column_int64(s, column), Pellan::detail::KeySchemeOf(Pellan::detail::kFormat));
}

inline std::string LibraryFolded(std::string name) {
  const size_t end = name.find(")_");
  if (name.empty() || name[0] != '(' || end == std::string::npos) return name;
  for (size_t i = 1; i < end; ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return name;
}

// A name made of an Index ("#123"-like) says nothing across files; a
// library's name compares without case (a file keeps the spelling it was
// first stored with), in "(library)_name" and as a definition's partition.
inline std::string PortableName(const std::string& name) {
  if (!name.empty() && name[0] == '#') return "#";
  return LibraryFolded(name);
}

class CanonicalFile {
 public:
  static constexpr const char* kNetKind = "14";  // the object kind of a database net

  explicit CanonicalFile(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    Query("SELECT idx, kind, parent, name, label FROM object", [&](sqlite3_stmt* s) {
      StoredObject o{TextColumn(s, 1), PortableName(TextColumn(s, 3)), TextColumn(s, 4),
                     IndexColumn(s, 2)};
      objects_[IndexColumn(s, 0)] = o;
    });
    // Which of two libraries' top sheets took the plain name depends on
    // which was stored first: a block goes by the name it was stored under.
    const char* marks = "SELECT owner, value FROM attr WHERE name = char(31) || '4' || char(31) || '__StoredAs'";
    Query(marks, [&](sqlite3_stmt* s) {
      const uint64_t owner = IndexColumn(s, 0);
      if (objects_.count(owner) != 0) objects_[owner].name = storedAs_[owner] = LibraryFolded(TextColumn(s, 1));
    });
  }
  ~CanonicalFile() { sqlite3_close(db_); }
  CanonicalFile(const CanonicalFile&) = delete;
  CanonicalFile& operator=(const CanonicalFile&) = delete;

  // Every row of the design tables as text, sorted; Indexes (columns that
  // hold one, and 8-byte values inside records) as the object they name.
  std::vector<std::string> Rows() {
    struct Table {
      const char* name;
      std::vector<std::string> indexColumns;
    };
    const Table tables[] = {{"object", {"idx", "parent", "ref", "child"}},
                            {"attr", {"owner"}},
                            {"bus_net", {"bus", "net"}},
                            {"display", {"view", "obj"}},
                            {"pin_net", {"pin", "net"}}};
    std::vector<std::string> out;
    for (const Table& table : tables) {
      const bool attributes = table.name == std::string("attr");
      // An attribute list's order says which entry of a name comes first, not
      // where entries of other names stand (a store puts an added one first):
      // an entry's place is its rank among the owner's entries of its name.
      std::map<std::string, int> ranks;
      Query(std::string("SELECT * FROM ") + table.name + (attributes ? " ORDER BY owner, pos" : ""),
            [&](sqlite3_stmt* s) {
        std::string row = table.name;
        const std::string rankKey = attributes ? std::to_string(sqlite3_column_int64(s, 0)) + "|" +
                                                     std::to_string(sqlite3_column_int64(s, 2)) + "|" + TextColumn(s, 3)
                                               : std::string();
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          const std::string column = sqlite3_column_name(s, i);
          row += "|" + column + "=";
          bool isIndex = false;
          for (const std::string& c : table.indexColumns) isIndex = isIndex || c == column;
          if (isIndex) {
            row += Describe(IndexColumn(s, i));
          } else if (attributes && column == "pos") {
            // A net's list holds the texts of all its drawings: their order
            // within each drawing shows when a sheet loads back, across the
            // drawings it is the order they were stored in.
            const auto owner = objects_.find(IndexColumn(s, 0));
            row += owner != objects_.end() && owner->second.kind == kNetKind ? std::string("*")
                                                                            : std::to_string(ranks[rankKey]++);
          } else if (column == "container" || column == "num") {
            row += "-";  // serial counters and numbers made of them
          } else if (sqlite3_column_type(s, i) == SQLITE_BLOB) {
            row += Blob(static_cast<const unsigned char*>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
          } else if (attributes && column == "value") {
            row += LibraryFolded(NumbersDescribed(TextColumn(s, i)));
          } else if (column == "partition") {
            row += LibraryFolded("(" + TextColumn(s, i) + ")_");
          } else {
            row += table.name == std::string("object") && column == "name" ? ObjectName(s, i) : TextColumn(s, i);
          }
        }
        out.push_back(row);
      });
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void Query(const std::string& sql, const std::function<void(sqlite3_stmt*)>& each) {
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (sqlite3_step(s) == SQLITE_ROW) each(s);
    sqlite3_finalize(s);
  }

  std::string Describe(uint64_t index, int depth = 0) const {
    if (index == 0) return "0";
    const auto found = objects_.find(index);
    if (found == objects_.end() || depth > 8) return "?";
    const StoredObject& o = found->second;
    return "[" + o.kind + ":" + o.name + ":" + o.label + " in " + Describe(o.parent, depth + 1) + "]";
  }

  std::string ObjectName(sqlite3_stmt* s, int column) const {
    const auto renamed = storedAs_.find(IndexColumn(s, 0));
    return renamed != storedAs_.end() ? renamed->second : PortableName(TextColumn(s, column));
  }

  // The library's own attribute values name Indexes in decimal.
  std::string NumbersDescribed(const std::string& value) const {
    std::string out, digits;
    auto flush = [&] {
      if (digits.empty()) return;
      const uint64_t number = std::strtoull(digits.c_str(), nullptr, 10);
      out += objects_.count(number) != 0 ? Describe(number) : digits;
      digits.clear();
    };
    for (char c : value) {
      if (c >= '0' && c <= '9') {
        digits += c;
      } else {
        flush();
        out += c;
      }
    }
    flush();
    return out;
  }

  std::string Blob(const unsigned char* bytes, int size) const {
    std::string out;
    for (int k = 0; k < size; ++k) {
      if (k + 8 <= size) {
        uint64_t value = 0;
        for (int b = 7; b >= 0; --b) value = (value << 8) | bytes[k + b];
        if (objects_.count(value) != 0) {
          out += Describe(value);
          k += 7;
          continue;
        }
      }
      out += "0123456789abcdef"[bytes[k] >> 4];
      out += "0123456789abcdef"[bytes[k] & 15];
    }
    return out;
  }

  sqlite3* db_ = nullptr;
  std::map<uint64_t, StoredObject> objects_;
  std::map<uint64_t, std::string> storedAs_;  // blocks by the name they were stored under
};

// The rows one list holds more of than the other, for the failure message.
inline std::string RowDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::vector<std::string> extra, missing;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::ostringstream out;
  for (const std::string& r : extra) out << "  left over: " << r << "\n";
  for (const std::string& r : missing) out << "  missing:   " << r << "\n";
  return out.str();
}

}  // namespace test_support
