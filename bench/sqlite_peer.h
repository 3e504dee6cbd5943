// The plain SQLite peer of the design-database benchmarks: the rows a store
// left in a file, read once, and inserted into a new file made with the
// same schema, indexes, page size and pragmas (one prepared statement per table, in
// one transaction), or read back by their keys.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace sqlite_peer {

inline sqlite3* OpenRaw(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) std::abort();
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                   "PRAGMA cache_size=-32768; PRAGMA cache_spill=OFF",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
  return db;
}

inline void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::abort();
  }
}

// One table's rows as the store left them, with its schema and key.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<int> key;  // positions of the primary-key columns
  std::vector<std::vector<sqlite3_value*>> rows;
};

struct Rows {
  int pageSize = 0;                  // the file's page size
  std::vector<std::string> schema;  // CREATE statements, tables first
  std::vector<Table> tables;
  size_t count = 0;
};

// Every row of every table of a file (kept for the run).
inline Rows ReadRows(const std::string& path) {
  Rows rows;
  sqlite3* db = OpenRaw(path, SQLITE_OPEN_READWRITE);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW) rows.pageSize = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY type DESC", -1,
                     &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    rows.schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
    if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "table")
      rows.tables.push_back(Table{reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), {}, {}, {}});
  }
  sqlite3_finalize(s);
  for (Table& t : rows.tables) {
    sqlite3_prepare_v2(db, ("SELECT name, pk FROM pragma_table_info('" + t.name + "') ORDER BY cid").c_str(), -1,
                       &s, nullptr);
    std::map<int, int> key;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (sqlite3_column_int(s, 1) > 0) key[sqlite3_column_int(s, 1)] = int(t.columns.size());
      t.columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    for (const auto& [order, column] : key) t.key.push_back(column);
    sqlite3_prepare_v2(db, ("SELECT * FROM " + t.name).c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<sqlite3_value*> row;
      for (size_t c = 0; c < t.columns.size(); ++c) row.push_back(sqlite3_value_dup(sqlite3_column_value(s, int(c))));
      t.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    rows.count += t.rows.size();
  }
  sqlite3_close(db);
  return rows;
}

// Gives back the values ReadRows kept.
inline void Free(Rows& rows) {
  for (Table& t : rows.tables)
    for (auto& row : t.rows)
      for (sqlite3_value* v : row) sqlite3_value_free(v);
  rows = Rows();
}

inline std::string InsertSql(const Table& t) {
  std::string sql = "INSERT INTO " + t.name + " VALUES(";
  for (size_t c = 0; c < t.columns.size(); ++c) sql += c ? ", ?" : "?";
  return sql + ")";
}

inline std::string LookupSql(const Table& t) {
  std::string sql = "SELECT * FROM " + t.name + " WHERE ";
  if (t.key.empty()) return sql + "rowid = ?1";
  for (size_t k = 0; k < t.key.size(); ++k)
    sql += (k ? " AND " : "") + t.columns[size_t(t.key[k])] + " = ?" + std::to_string(k + 1);
  return sql;
}

// The same rows into the new file at `path`.
inline void PlainInsert(const Rows& rows, const std::string& path) {
  sqlite3* db = OpenRaw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (rows.pageSize > 0) Exec(db, "PRAGMA page_size=" + std::to_string(rows.pageSize));
  Exec(db, "BEGIN IMMEDIATE");
  for (const std::string& create : rows.schema) Exec(db, create);
  for (const Table& t : rows.tables) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, InsertSql(t).c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
    for (const auto& row : t.rows) {
      for (size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(s, int(c + 1), row[c]);
      if (sqlite3_step(s) != SQLITE_DONE) std::abort();
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

}  // namespace sqlite_peer
