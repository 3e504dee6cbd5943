// Sessions: the process's one connection per design database file, its
// statements, write scopes, transactions and serial allocation.
#include "platform/db/session.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "os/byte_locks.h"
#include "os/os.h"

namespace Pellan::detail {

namespace {

// Open sessions by canonical path (deliberately leaked: sessions close when
// their last client leaves, not at exit).
std::map<std::string, Session*>& Registry() {
  static auto* registry = new std::map<std::string, Session*>();
  return *registry;
}

// SQLite's lock bytes of a database file (its os_unix.c): the pending byte,
// then the reserved byte, then the bytes readers share.
constexpr uint64_t kPendingByte = 0x40000000, kReservedByte = kPendingByte + 1, kSharedFirst = kPendingByte + 2,
                   kSharedSize = 510;

// Files a parent process had open when this one was forked from it, once
// this process closed its inherited copy: SQLite's record of their locks
// stays in this process's memory, so that they stay refused.
struct InheritedFile {
  os::FileId file;
  std::string path;
  int pid = 0;  // the parent that had it open
};
std::vector<InheritedFile>& InheritedFiles() {
  static auto* files = new std::vector<InheritedFile>();
  return *files;
}

Result Fail(int32_t category, int32_t code, std::string description) {
  return Result::Failure(category, code, std::move(description));
}

std::string Quoted(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// The identity of a design file in this process: the random number drawn
// when the file was made, mixed with the canonical path it is open at, so
// that a copy (which carries the same number) is told from its original,
// and one file keeps one identity for as long as it stays where it is.
uint64_t FileIdentity(uint64_t number, const std::string& path) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ULL;
  uint64_t x = number ^ (h + 0x9e3779b97f4a7c15ULL + (number << 6) + (number >> 2));
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x != 0 ? x : 1;
}

}  // namespace

// ---- Joining and leaving ----

Session::Session(std::string path, const DatabaseOptions& options)
    : path_(std::move(path)), options_(options), pid_(os::ProcessId()), rows_(*this) {}

Session::~Session() {
  Close();
  auto it = Registry().find(path_);
  if (it != Registry().end() && it->second == this) Registry().erase(it);
}

Result Session::Join(const std::string& path, bool create, const DatabaseOptions& options, bool main,
                     std::shared_ptr<Session>& session) {
  // A sub-client names the file as its session does (SnapshotInfo): the open
  // session of that path is the one, without resolving the path again. A
  // main client's path is resolved: a link along it may lead elsewhere now.
  if (!main) {
    const auto known = Registry().find(path);
    if (known != Registry().end() && known->second->pid_ == os::ProcessId() && known->second->IsOpen()) {
      ++known->second->clients_;
      session = known->second->shared_from_this();
      return Result::Success();
    }
  }
  std::string canonical;
  if (path.empty() || !os::CanonicalPath(path, canonical))
    return Fail(eCategoryIo, eCodeCannotOpen, "cannot open the database file '" + path + "': no such directory");
  // A file a parent process had open at the fork is not this child's to
  // open: SQLite's record of its locks came along, the locks did not.
  os::FileId id;
  const bool identified = os::PathFileId(canonical, id);
  for (const auto& [known, other] : Registry())
    if (other->db_ != nullptr && !other->IsOpen() && (known == canonical || (identified && other->file_ == id)))
      return InheritedOpenFailure(canonical, other->pid_);
  for (const InheritedFile& inherited : InheritedFiles())
    if (inherited.path == canonical || (identified && inherited.file == id))
      return InheritedOpenFailure(canonical, inherited.pid);
  auto it = Registry().find(canonical);
  // A closed session a parent process left behind in a forked child is not
  // this process's to open again.
  if (it != Registry().end() && it->second->pid_ != os::ProcessId()) {
    Registry().erase(it);
    it = Registry().end();
  }
  if (it != Registry().end()) {
    Session& known = *it->second;
    if (!known.IsOpen()) {
      // Closed by its last main client while sub-clients stayed: the same
      // session opens the file again, so that they and their handles work
      // on with it.
      known.options_ = options;
      Result r = known.Open(create);
      if (!r) return r;
    }
    ++known.clients_;
    known.mains_ += main;
    session = known.shared_from_this();
    return Result::Success();
  }
  std::shared_ptr<Session> fresh(new Session(canonical, options));
  Result r = fresh->Open(create);
  if (!r) return r;
  fresh->clients_ = 1;
  fresh->mains_ = main;
  Registry()[canonical] = fresh.get();
  session = std::move(fresh);
  return r;
}

// The last main client closes the connection; the session stays known while
// sub-clients remain, to open again for the next main client.
void Session::Leave(bool main) {
  if (clients_ == 0) return;
  --clients_;
  if (main && mains_ > 0 && --mains_ == 0) Close();
  if (clients_ == 0) {
    Close();
    auto it = Registry().find(path_);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
  }
}

// Nothing is written before the file is known to be a design database (or
// an empty file that creation may initialise), and an existing design is
// only read on opening, so that it opens while another process writes. The
// file is opened by SQLite alone: what the open needs of it (its header, its
// identity) comes through the connection, and a second name of a file that
// others hold through its first is refused before anything is read or made.
Result Session::Open(bool create) {
  const bool exists = os::IsFile(path_);
  if (!create && !exists)
    return Fail(eCategoryIo, eCodeCannotOpen, "cannot open the database file '" + path_ + "': it does not exist");
  readOnly_ = exists && !os::CanWrite(path_);
  const int flags = SQLITE_OPEN_NOMUTEX |
                    (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  fork_ = os::ForkGeneration();
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return Fail(eCategoryIo, eCodeCannotOpen, "cannot open the database file '" + path_ + "': " + why);
  }
  if (sqlite3_db_readonly(db_, "main") == 1) readOnly_ = true;
  // A new file in a folder a group shares serves the group as every new file
  // there does; its side files take its mode and group.
  if (!exists) os::ServeFolderGroup(path_);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, &Session::OnBusy, this);
  statements_.assign(size_t(Sql::kCount), Prepared());

  Result r = Identify();
  // Before any statement reads it (settings included).
  if (r && readOnly_) r = AwaitWalSideFiles();
  // Connection settings. The rollback journal is durable with FULL alone.
  // A call's undo pages (its savepoint) stay in memory: on a file they cost
  // a write per page a call touches. A store of many sheets is one
  // transaction that changes pages all over the tables (an Index's type
  // leads its key): 32 MB of cache keeps a thousand small sheets' pages,
  // and none is spilled into the file before the commit (a spill takes the
  // exclusive lock, and readers would wait for the rest of the store).
  // A new file takes 16 KB pages (a file made before keeps its own): a
  // store adds rows at several places of every table and index at once,
  // and larger pages split less often and are written in fewer pieces.
  static const char* const kPragmas[] = {"PRAGMA page_size=16384", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                                         "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-32768",
                                         "PRAGMA cache_spill=OFF"};
  // They read the file's schema: a read like any other, tried again while
  // a writer's commit passes.
  for (const char* pragma : kPragmas) {
    if (!r) break;
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db_, pragma, -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = Step(s)) == SQLITE_ROW) {
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) r = SqlFailure(rc, "opening the database file");
  }
  if (r && !readOnly_) r = LockTable::Probe(path_ + "-locks", path_, file_);
  if (r && !readOnly_) r = TurnBackFromWal();
  FileFacts facts;
  if (r) r = ReadFacts(facts, "opening the database file", true);
  if (r) r = CheckFacts(facts, create);
  if (r) databaseId_ = FileIdentity(uint64_t(facts.database), path_);
  if (r && !readOnly_ && (facts.empty || facts.format < kFormat)) {
    if (facts.empty && options_.tablesWithFirstWrite)
      unmade_ = true;
    else
      r = PrepareSchema(create);
  }
  if (r) r = SyncWithFile();
  if (r) r = OpenLocks();
  if (!r) Close();
  return r;
}

// The file the connection opened, as the path names it now: held for the
// connection's life (os::HoldFile), so that no other open of it in this
// process is closed before the connection is.
Result Session::Identify() {
  int moved = 0;
  os::FileId id;
  if (!os::PathFileId(path_, id) || sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
      moved != 0)
    return Fail(eCategoryIo, eCodeCannotOpen,
                "cannot open the database file '" + path_ + "': it was removed or replaced while it was opened");
  file_ = id;
  os::HoldFile(file_);
  held_ = true;
  return Result::Success();
}

// The file's first 100 bytes and its size, read through the connection's own
// open of the file.
Result Session::ReadHeader(Header& header) {
  header = Header();
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
    return Fail(eCategoryIo, eCodeIo, "cannot read the database file '" + path_ + "'");
  header.size = uint64_t(size);
  header.whole = size >= sqlite3_int64(sizeof header.bytes) &&
                 file->pMethods->xRead(file, header.bytes, int(sizeof header.bytes), 0) == SQLITE_OK;
  return Result::Success();
}

// A reader never makes SQLite's -wal and -shm files (made by a user who may
// only read, they would stop the file's writers; in a folder it may not
// write it cannot make them). A file an older version left in WAL mode is
// read through the files a writer left; without them it is refused clearly.
Result Session::CheckWalSideFiles(const Header& header) const {
  const bool walMode = header.whole && (header.bytes[18] == 2 || header.bytes[19] == 2);
  if (!walMode || (os::IsFile(path_ + "-wal") && os::IsFile(path_ + "-shm"))) return Result::Success();
  return Fail(eCategoryIo, eCodeCannotOpen,
              "cannot open the database file '" + path_ +
                  "' for reading: an older version left it with a write-ahead log whose files '-wal' and '-shm' "
                  "are missing, and a user who may only read makes none; it can be read once a user who may write "
                  "it has opened it (which turns it back)");
}

// A writer turning a file back from WAL mode deletes the log's files before
// it rewrites the header that names the mode, holding SQLite's lock of the
// file meanwhile: while some process holds that lock, the header is read
// again, up to the lock time-out.
Result Session::AwaitWalSideFiles() {
  const int64_t start = os::MonotonicMillis();
  for (int tries = 0;; ++tries) {
    Header header;
    Result r = ReadHeader(header);
    if (r) r = CheckWalSideFiles(header);
    int pid = 0;
    bool writes = false;
    if (r || os::MonotonicMillis() - start >= LockTimeoutMillis() ||
        !os::PosixLockHolder(file_, path_, kPendingByte, kSharedFirst + kSharedSize - kPendingByte, pid, writes))
      return r;
    os::SleepMillis(tries < 10 ? 1 : 5);
  }
}

// The rollback journal at all times. A file an older version left in WAL
// mode is turned back here; the turn needs the file to itself for a moment,
// and while a connection of such a version keeps it open the file stays as
// it is (SQLite keeps it consistent in either mode) for the next writer's
// open to turn back.
Result Session::TurnBackFromWal() {
  busyCap_ = std::min<int64_t>(LockTimeoutMillis(), 200);
  const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  busyCap_ = 0;
  if (rc == SQLITE_OK || (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return Result::Success();
  return SqlFailure(rc, "opening the database file");
}

// What the file holds, read in a read transaction of its own.
Result Session::ReadFacts(FileFacts& facts, const char* what, bool judge) {
  auto value = [&](const char* sql, int64_t& out) -> Result {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = Step(s);
      if (rc == SQLITE_ROW) out = sqlite3_column_int64(s, 0);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc == SQLITE_OK ? Result::Success() : SqlFailure(rc, what);
  };
  const bool own = sqlite3_get_autocommit(db_) != 0;  // not inside a transaction already
  if (own) {
    const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFailure(rc, what);
  }
  facts = FileFacts();
  int64_t objects = 0, meta = 0;
  Result r = value("SELECT count(*) FROM sqlite_schema", objects);
  // Judged under the read's shared lock: no commit is under way, and a
  // journal a killed writer left has been rolled back.
  Header header;
  if (r && judge) r = ReadHeader(header);
  if (r && judge) r = CheckIntegrity(header);
  if (r) r = value("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'meta'", meta);
  if (r) facts.empty = objects == 0;
  if (r) facts.foreign = objects != 0 && meta == 0;
  if (r && meta != 0) r = value(SqlText(Sql::kFormatRead), facts.format);
  if (r && meta != 0) r = value("SELECT value FROM meta WHERE key = 'database'", facts.database);
  if (own) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return r;
}

// Refuses what is not a design database of a format this library reads; an
// empty file is one only when creation was asked (and it may be written).
Result Session::CheckFacts(const FileFacts& facts, bool create) const {
  std::string why;
  if (facts.empty && !create)
    why = " is not a design database (the file is empty)";
  else if (facts.foreign)
    why = " is not a design database";
  else if (!facts.empty && facts.format <= 0)
    why = " is not a design database (no format)";
  if (!why.empty()) return Fail(eCategoryIo, eCodeNotADatabase, Quoted(path_) + why);
  if (facts.empty && readOnly_)
    return Fail(eCategoryIo, eCodeReadOnly, "cannot make a design database of the read-only file " + Quoted(path_));
  if (facts.format > kFormat)
    return Fail(eCategoryIo, eCodeNewerFormat,
                Quoted(path_) + " has format " + std::to_string(facts.format) + ", newer than this library reads");
  return Result::Success();
}

// Creates the tables of an empty file or brings an older format up to date,
// in one write transaction that looks at the file again (another process may
// have done it meanwhile).
Result Session::PrepareSchema(bool create) {
  Result r = Exec(Sql::kBegin, "opening the database file");
  if (!r) return r;
  r = MakeTables(create);
  if (r) r = Exec(Sql::kCommit, "opening the database file");
  if (!r) Undo(r);
  EndMadeTables(r.IsSuccess());
  return r;
}

Result Session::MakeTables(bool create) {
  FileFacts facts;
  Result r = ReadFacts(facts, "opening the database file");
  if (r) r = CheckFacts(facts, create);
  if (r && (facts.empty || facts.format < kFormat)) {
    r = WriteSchema(facts);
    if (r) madeInWrite_ = true;
    if (r) r = ReadFacts(facts, "opening the database file");
  }
  if (!r) return r;
  databaseId_ = FileIdentity(uint64_t(facts.database), path_);
  unmade_ = false;
  return r;
}

void Session::EndMadeTables(bool committed) noexcept {
  if (madeInWrite_ && !committed) unmade_ = true;
  madeInWrite_ = false;
}

Result Session::Unmade(bool& unmade) {
  unmade = false;
  if (!IsOpen()) return Unusable();
  if (!unmade_) return Result::Success();
  FileFacts facts;
  Result r = ReadFacts(facts, "reading the database");
  if (r) unmade = facts.empty;
  return r;
}

Result Session::WriteSchema(const FileFacts& facts) {
  auto step = [&](const char* sql) -> Result {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Result::Success() : SqlFailure(rc, "preparing the database tables");
  };
  const bool convert = !facts.empty && KeySchemeOf(facts.format) != KeySchemeOf(kFormat);
  Result r = convert ? RegisterRekey(KeySchemeOf(facts.format)) : Result::Success();
  for (int i = 0; r && convert && i < kKeysSetAsideCount; ++i) r = step(kKeysSetAside[i]);
  for (int i = 0; r && i < kSchemaCount; ++i) r = step(kSchema[i]);
  for (int i = 0; r && convert && i < kKeysCopiedCount; ++i) r = step(kKeysCopied[i]);
  if (r && facts.empty) {
    int64_t id = 0;
    sqlite3_randomness(sizeof id, &id);
    if (id == 0) id = 1;
    r = step(("INSERT INTO meta(key, value) VALUES('format', " + std::to_string(kFormat) + "), ('database', " +
              std::to_string(id) + ")")
                 .c_str());
  } else if (r && facts.format < kFormat) {
    r = step(("UPDATE meta SET value = " + std::to_string(kFormat) + " WHERE key = 'format'").c_str());
  }
  return r;
}

Result Session::RegisterRekey(KeyScheme from) {
  static constexpr KeyScheme kSchemes[] = {KeyScheme::kIndex, KeyScheme::kContainerFirst, KeyScheme::kCreationOrder};
  auto rekey = [](sqlite3_context* context, int, sqlite3_value** values) {
    const KeyScheme scheme = *static_cast<const KeyScheme*>(sqlite3_user_data(context));
    const uint64_t index = IndexOfKey(sqlite3_value_int64(values[0]), scheme);
    sqlite3_result_int64(context, StoredKey(index, KeySchemeOf(kFormat)));
  };
  void* scheme = const_cast<KeyScheme*>(&kSchemes[int(from)]);
  const int rc = sqlite3_create_function_v2(db_, "pellan_rekey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, scheme, rekey,
                                            nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Result::Success() : SqlFailure(rc, "converting the database file");
}

// A file cut short is refused at once rather than at the first read of a
// missing page: the main file's header records how many pages it holds (when
// its version-valid-for number matches its change counter), and the file must
// hold them all. It is judged under the shared lock of a read: a commit
// writes the header page before the pages that follow it, and a journal a
// killed writer left is rolled back by then. Pages still only in the
// write-ahead log of a file an older version kept are not counted there, and
// a checkpoint cut short (a process killed in it) writes the header page
// first too: while a log with frames lies beside the file, SQLite answers
// for the pages from it, so the file is not judged.
Result Session::CheckIntegrity(const Header& h) {
  if (os::FileStat wal{}; os::Stat(path_ + "-wal", wal) == os::FsError::kOk && wal.size > 0)
    return Result::Success();
  if (!h.whole) return Result::Success();  // a new file, or SQLite refuses it
  const unsigned char* header = h.bytes;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return Result::Success();  // SQLite refuses it
  auto word = [&](int at) {
    return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 | header[at + 3];
  };
  const uint64_t pageSize = header[16] == 0 && header[17] == 1 ? 65536 : (uint64_t(header[16]) << 8 | header[17]);
  const uint64_t pages = word(28);
  if (pages == 0 || word(24) != word(92)) return Result::Success();
  if (h.size < pages * pageSize)
    return Fail(eCategoryIo, eCodeDamaged,
                "the database file '" + path_ + "' is damaged: it holds " + std::to_string(h.size) + " bytes of " +
                    std::to_string(pages * pageSize));
  return Result::Success();
}

void Session::Close() {
  if (db_ != nullptr && !IsOpen()) {
    // A forked child's copy of its parent's connection: SQLite's state of it
    // (its journal, its record of the file's locks) is the parent's, and is
    // left untouched, the connection and its statements unfreed; the file
    // stays refused to this process.
    for (Prepared& s : statements_) s = Prepared();
    db_ = nullptr;
    InheritedFiles().push_back(InheritedFile{file_, path_, pid_});
  }
  for (Prepared& s : statements_) {
    sqlite3_finalize(s.stmt);
    s = Prepared();
  }
  if (db_ != nullptr && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  dataVersion_ = -1;
  writeDepth_ = 0;
  unmade_ = false;
  madeInWrite_ = false;
  inTransaction_ = false;
  readScopes_ = 0;
  readHeld_ = false;
  scopeVersion_ = -1;
  scopeChanged_ = false;
  failed_ = false;
  lostCause_.clear();
  marks_.clear();
  touched_.clear();
  newContainers_.clear();
  containerSynced_ = false;
  locks_.Clear();
  deferred_.clear();
  released_.clear();
  keptForTransaction_.clear();
  reserved_.clear();
  takenAtCommit_.clear();
  lockTable_.Close();
  if (held_) os::ReleaseFile(file_);  // the opens of the file kept for the connection close now
  held_ = false;
  noLocks_.clear();
  rows_.Clear();
}

// ---- Statements ----

Session::Prepared* Session::Statement(Sql sql, int& rc) {
  if (!IsOpen()) {
    rc = SQLITE_MISUSE;
    return nullptr;
  }
  Prepared& p = statements_[size_t(sql)];
  if (p.stmt == nullptr) {
    rc = sqlite3_prepare_v3(db_, SqlText(sql), -1, SQLITE_PREPARE_PERSISTENT, &p.stmt, nullptr);
    if (rc != SQLITE_OK || p.stmt == nullptr) return nullptr;
    // Every parameter's bit fits the mask of a use.
    if (sqlite3_bind_parameter_count(p.stmt) > 64) {
      sqlite3_finalize(p.stmt);
      p.stmt = nullptr;
      rc = SQLITE_RANGE;
      return nullptr;
    }
    p.bound.assign(size_t(sqlite3_bind_parameter_count(p.stmt)), Bound());
  }
  return &p;
}

Session::Query::Query(Session& session, Sql sql) : session_(session), sql_(sql) {
  if (Prepared* p = session.Statement(sql, prepareRc_)) {
    stmt_ = p->stmt;
    bound_ = p->bound.data();
    count_ = int(p->bound.size());
  }
}

// The values bound stay for the next use, which binds only what differs.
// A text or blob bound in place is always bound again (its bytes are the
// caller's, gone once the use ends).
Session::Query::~Query() {
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

Session::Query& Session::Query::BindInt(int i, int64_t value, Bound* b) {
  if (stmt_ == nullptr) return *this;
  sqlite3_bind_int64(stmt_, i, value);
  if (b != nullptr) *b = Bound{Bound::Kind::kInt, value};
  return *this;
}

Session::Query& Session::Query::BindText(int i, std::string_view value, Bound* b) {
  if (stmt_ == nullptr) return *this;
  if (value.empty()) {
    sqlite3_bind_text(stmt_, i, "", 0, SQLITE_STATIC);
    if (b != nullptr) *b = Bound{Bound::Kind::kEmpty, 0};
  } else {
    sqlite3_bind_text(stmt_, i, value.data(), int(value.size()), SQLITE_STATIC);
    if (b != nullptr) *b = Bound{Bound::Kind::kOther, 0};
  }
  return *this;
}

Session::Query& Session::Query::BindBytes(int i, std::string_view value, Bound* b) {
  if (stmt_ == nullptr) return *this;
  if (value.empty()) {
    sqlite3_bind_null(stmt_, i);
    if (b != nullptr) *b = Bound();
  } else {
    sqlite3_bind_blob(stmt_, i, value.data(), int(value.size()), SQLITE_STATIC);
    if (b != nullptr) *b = Bound{Bound::Kind::kOther, 0};
  }
  return *this;
}

int Session::Query::Step() {
  if (stmt_ == nullptr) return prepareRc_ != SQLITE_OK ? prepareRc_ : SQLITE_MISUSE;
  if (!filled_) {
    // What this use did not bind is NULL, whatever an earlier use bound.
    filled_ = true;
    ++session_.runs_[size_t(sql_)];
    for (int i = 1; i <= count_; ++i) {
      Bound& b = bound_[size_t(i - 1)];
      if ((set_ >> (i - 1) & 1) == 0 && b.kind != Bound::Kind::kNull) {
        sqlite3_bind_null(stmt_, i);
        b = Bound();
      }
    }
  }
  return session_.Step(stmt_);
}

Result Session::Query::Run(const char* what) {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? Result::Success() : Failure(rc, what);
}

int64_t Session::Query::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Session::Query::TextView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string_view(text, size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

std::string_view Session::Query::BlobView(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return data ? std::string_view(data, size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

Result Session::Exec(Sql sql, const char* what) {
  Query q(*this, sql);
  int rc = q.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? Result::Success() : q.Failure(rc, what);
}

// ---- Reads and writes ----

Result Session::BeginRead() {
  if (!IsOpen()) return Unusable();
  if (writeDepth_ == 0 && inTransaction_) rows_.Trim(true);  // between the transaction's calls
  if (writeDepth_ > 0 || inTransaction_) {
    // A scope begun inside a write transaction sees what it committed.
    if (readScopes_ > 0 && scopeVersion_ < 0) scopeVersion_ = dataVersion_;
    return Result::Success();
  }
  if (readHeld_) {
    rows_.TrimRows();  // between the calls of a read scope (a large sheet's load)
    return Result::Success();
  }
  if (unmade_) {
    Result made = PrepareSchema(true);
    if (!made) return made;
  }
  rows_.Trim();
  if (readScopes_ == 0) return SyncWithFile();
  Result r = Exec(Sql::kBeginRead, "reading the database");
  if (!r) return r;
  readHeld_ = true;
  r = SyncWithFile();  // takes the read lock the scope keeps
  if (r) r = KeepScopeCommit();
  if (!r) ReleaseRead();
  return r;
}

bool Session::EnterReadScope() noexcept {
  if (!IsOpen()) return false;
  return ++readScopes_ == 1;
}

void Session::LeaveReadScope() noexcept {
  if (readScopes_ == 0 || --readScopes_ > 0) return;
  ReleaseRead();
  scopeVersion_ = -1;
  scopeChanged_ = false;
}

void Session::ReleaseRead() noexcept {
  if (!readHeld_) return;
  readHeld_ = false;
  if (IsOpen() && !sqlite3_get_autocommit(db_)) Exec(Sql::kCommit, "reading the database");
}

// SQLite's data version moves only with other connections' commits: the
// scope's own writes keep it.
Result Session::KeepScopeCommit() {
  if (readScopes_ == 0) return Result::Success();
  if (scopeVersion_ < 0) scopeVersion_ = dataVersion_;
  if (!scopeChanged_ && dataVersion_ == scopeVersion_) return Result::Success();
  scopeChanged_ = true;
  return Fail(eCategoryTransaction, eCodeChanged,
              "the design in '" + path_ +
                  "' changed under a read: another process committed after its first read and before a write of "
                  "this process inside it, so that it no longer sees one commit; read it again from its start");
}

Result Session::SyncWithFile() {
  Query q(*this, Sql::kDataVersion);
  int rc = q.Step();
  if (rc != SQLITE_ROW) return q.Failure(rc, "reading the database");
  int64_t version = q.Int(0);
  if (version == dataVersion_) return Result::Success();
  rows_.Clear();
  // Another writer may have converted an older file's keys meanwhile; a file
  // without tables is keyed as this format keys it.
  keys_ = KeySchemeOf(kFormat);
  if (!unmade_) {
    Query format(*this, Sql::kFormatRead);
    rc = format.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return format.Failure(rc, "reading the database");
    if (rc == SQLITE_ROW) keys_ = KeySchemeOf(format.Int(0));
  }
  dataVersion_ = version;
  return Result::Success();
}

Result Session::OpenWrite() {
  if (!IsOpen()) return Unusable();
  if (readOnly_) return ReadOnlyFailure();
  if (writeDepth_ > 0) {
    ++writeDepth_;
    return Result::Success();
  }
  ReleaseRead();
  Result r;
  if (inTransaction_) {
    // A savepoint outside the transaction SQLite ended would begin a new one.
    if (TransactionLost()) return TransactionFailure();
    rows_.Trim(true);
    changesAtCall_ = sqlite3_total_changes64(db_);
    undoneAtCall_ = undone_;
    containersAtCall_ = newContainers_.size();
    if (undoCalls_) r = Exec(Sql::kSavepoint, "writing");
  } else {
    rows_.Trim();
    r = Exec(Sql::kBegin, "writing");
    if (r && unmade_) r = MakeTables(true);
    changesAtBegin_ = sqlite3_total_changes64(db_);
    undone_ = 0;
    if (r) r = SyncWithFile();
    if (r) r = KeepScopeCommit();
    if (!r) {
      r = Undo(r);
      EndMadeTables(false);
    }
  }
  if (r) ++writeDepth_;
  return r;
}

Result Session::CloseWrite(bool keep) {
  if (!IsOpen()) return Unusable();
  if (writeDepth_ == 0 || --writeDepth_ > 0) return Result::Success();
  Result r;
  if (inTransaction_) {
    if (TransactionLost()) {
      rows_.Clear();
      return TransactionFailure();
    }
    if (!undoCalls_) {
      // Nothing to undo alone: a call that wrote and failed fails the whole.
      // The containers it made go with it (their rows are not written yet).
      if (!keep) DropNewContainers(containersAtCall_);
      if (!keep && sqlite3_total_changes64(db_) != changesAtCall_) {
        failed_ = true;
        rows_.Clear();
      }
      return r;
    }
    if (keep) {
      r = Exec(Sql::kRelease, "writing");
      if (r) return r;
    }
    // The call is undone whole (with the containers it made), or the
    // transaction is failed.
    DropNewContainers(containersAtCall_);
    Result undo = Exec(Sql::kRollbackTo, "undoing a failed call");
    if (undo) undone_ = undoneAtCall_ + (sqlite3_total_changes64(db_) - changesAtCall_);
    if (undo) undo = Exec(Sql::kRelease, "undoing a failed call");
    if (!undo || TransactionLost()) {
      failed_ = true;
      NoteLostCause();
    }
    if (r && !undo) r = undo;
  } else {
    if (keep) {
      // Counted before the marks: a serial mark moved by an undone write
      // alone is no change of the content.
      r = CountContentChange();
      if (r) r = FlushMarks();
      if (r) r = Exec(Sql::kCommit, "writing");
      if (r) {
        EndWriteTransaction(true);
        return r;
      }
    }
    Result undo = Undo(r);
    EndWriteTransaction(false);
    if (r) r = undo;
  }
  rows_.Clear();
  return r;
}

// Rolls back the write transaction of a call outside the client's
// transaction (when SQLite has not ended it already); the failure that
// made it necessary, or the rollback's own.
Result Session::Undo(const Result& cause) {
  if (sqlite3_get_autocommit(db_)) return cause;
  Result r = Exec(Sql::kRollback, "rolling back a failed call");
  return cause ? r : cause;
}

bool Session::TransactionLost() noexcept {
  if (inTransaction_ && !failed_ && sqlite3_get_autocommit(db_)) {
    failed_ = true;
    NoteLostCause();
  }
  return inTransaction_ && failed_;
}

void Session::NoteLostCause() noexcept {
  const int rc = sqlite3_errcode(db_);
  if (!lostCause_.empty() || rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  try {
    lostCause_ = sqlite3_errmsg(db_);
  } catch (...) {
  }
}

Result Session::TransactionFailure() const {
  const std::string cause = lostCause_.empty() ? std::string() : " (" + lostCause_ + ")";
  return Fail(eCategoryTransaction, eCodeTransactionFailed,
              "an error ended the transaction in " + Quoted(path_) + cause + "; nothing of it is kept: roll it back");
}

Session::WriteScope::WriteScope(Session& session) : session_(session), opened_(session.OpenWrite()) {}

Session::WriteScope::~WriteScope() {
  if (opened_ && !done_) session_.CloseWrite(false);
}

Result Session::WriteScope::Finish(Result result) {
  if (!opened_ || done_) return result;
  done_ = true;
  Result closed = session_.CloseWrite(result.IsSuccess());
  return result ? closed : result;
}

// ---- What the file's content went through ----

Result Session::CountContentChange() {
  if (!WroteSinceBegin()) return Result::Success();
  return Query(*this, Sql::kContentBump).Run("counting the change");
}

bool Session::WroteSinceBegin() const {
  return IsOpen() && sqlite3_total_changes64(db_) - changesAtBegin_ - undone_ > 0;
}

Result Session::ContentVersion(int64_t& version) {
  Result r = BeginRead();
  if (!r) return r;
  Query q(*this, Sql::kContentRead);
  const int rc = q.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return q.Failure(rc, "reading the database");
  version = rc == SQLITE_ROW ? q.Int(0) : 0;
  return r;
}

Result Session::Mark(const std::string& name, int64_t& value) {
  Result r = BeginRead();
  if (!r) return r;
  Query q(*this, Sql::kMarkRead);
  const int rc = q.Bind(1, name).Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return q.Failure(rc, "reading the database");
  value = rc == SQLITE_ROW ? q.Int(0) : -1;
  return r;
}

Result Session::SetMark(const std::string& name, int64_t value) {
  WriteScope scope(*this);
  if (!scope.Opened()) return scope.Opened();
  return scope.Finish(Query(*this, Sql::kMarkWrite).Bind(1, name).Bind(2, value).Run("writing a mark"));
}

// ---- Transactions ----

Result Session::Begin(bool undoCalls) {
  if (!IsOpen()) return Unusable();
  if (readOnly_) return ReadOnlyFailure();
  if (inTransaction_) return Fail(eCategoryTransaction, eCodeTransactionActive, "a transaction is already active");
  Result r = events_.Before(Index(), [](EventObserver* o) { o->OnBeforeTransaction(); });
  if (r) {
    rows_.Trim();  // as any call outside: the transaction counts only the rows it adds
    ReleaseRead();  // a held read would refuse the BEGIN
    r = Exec(Sql::kBegin, "beginning a transaction");
  }
  if (!r) return r;
  inTransaction_ = true;
  failed_ = false;
  lostCause_.clear();
  undoCalls_ = undoCalls;
  if (unmade_) r = MakeTables(true);
  // What the client's calls change counts, not the tables made for them.
  changesAtBegin_ = sqlite3_total_changes64(db_);
  undone_ = 0;
  if (r) r = SyncWithFile();
  if (r) r = KeepScopeCommit();
  if (!r) Rollback();
  return r;
}

Result Session::Commit() {
  if (!IsOpen()) return Unusable();
  if (!inTransaction_) return Fail(eCategoryTransaction, eCodeNoTransaction, "no transaction is active");
  if (TransactionLost()) return TransactionFailure();
  // Objects made in the transaction become visible with the commit: their
  // held locks must be in the lock file by then.
  Result r = TakeDeferredLocks();
  if (r) r = CountContentChange();
  if (r) r = FlushMarks();
  if (r) r = Exec(Sql::kCommit, "committing the transaction");
  // A commit that failed may leave the transaction open for a rollback.
  if (sqlite3_get_autocommit(db_)) {
    inTransaction_ = false;
    EndWriteTransaction(r.IsSuccess());
  }
  if (!r) rows_.Clear();
  if (!inTransaction_) events_.After(Index(), [&](EventObserver* o) { o->OnAfterTransaction(r.IsSuccess()); });
  return r;
}

Result Session::Rollback() {
  if (!IsOpen()) return Unusable();
  if (!inTransaction_) return Fail(eCategoryTransaction, eCodeNoTransaction, "no transaction is active");
  events_.After(Index(), [](EventObserver* o) { o->OnBeforeRollbackTransaction(); });
  // A transaction SQLite ended has nothing left to roll back.
  Result r = sqlite3_get_autocommit(db_) ? Result::Success() : Exec(Sql::kRollback, "rolling the transaction back");
  rows_.Clear();
  if (!r && !sqlite3_get_autocommit(db_)) {
    failed_ = true;  // still open: the client may try again
    return r;
  }
  inTransaction_ = false;
  failed_ = false;
  EndWriteTransaction(false);
  events_.After(Index(), [](EventObserver* o) { o->OnAfterTransaction(false); });
  return r;
}

Result Session::BeginPart() {
  if (!IsOpen()) return Unusable();
  if (!inTransaction_) return Fail(eCategoryTransaction, eCodeNoTransaction, "no transaction is active");
  if (TransactionLost()) return TransactionFailure();
  Result r = Exec(Sql::kPartBegin, "beginning a part of the transaction");
  if (r)
    parts_.push_back(Part{partLocks_.size(), newContainers_.size(), failed_, sqlite3_total_changes64(db_), undone_});
  return r;
}

Result Session::EndPart(bool keep) {
  if (!IsOpen()) return Unusable();
  if (!inTransaction_ || parts_.empty())
    return Fail(eCategoryTransaction, eCodeNoTransaction, "no part of a transaction is open");
  const Part part = parts_.back();
  parts_.pop_back();
  if (sqlite3_get_autocommit(db_)) {
    failed_ = true;  // SQLite ended the transaction: only its rollback is left
    NoteLostCause();
    return TransactionFailure();
  }
  Result r;
  if (keep && !failed_) {
    r = Exec(Sql::kPartRelease, "keeping a part of the transaction");
    if (r) {
      rows_.TrimAfterPart();
      // No part is left to undo the locks first taken in it.
      if (parts_.empty()) partLocks_ = {};
      return r;
    }
  }
  if (keep && failed_) r = TransactionFailure();
  // What observers cached may be gone with the part.
  events_.After(Index(), [](EventObserver* o) { o->OnBeforeRollbackTransaction(); });
  Result undo = Exec(Sql::kPartRollback, "undoing a part of the transaction");
  if (undo) undone_ = part.undone + (sqlite3_total_changes64(db_) - part.changes);
  if (undo) undo = Exec(Sql::kPartRelease, "undoing a part of the transaction");
  rows_.Clear();
  if (!undo || sqlite3_get_autocommit(db_)) {
    failed_ = true;
    NoteLostCause();
    return r ? undo : r;
  }
  failed_ = part.failed;
  DropPartLocks(part.locks);
  DropNewContainers(part.containers);
  return r;
}

void Session::DropNewContainers(size_t first) noexcept {
  for (size_t i = first; i < newContainers_.size(); ++i) marks_.erase(newContainers_[i]);
  if (first < newContainers_.size()) newContainers_.resize(first);
}

void Session::EndWriteTransaction(bool committed) {
  EndMadeTables(committed);
  parts_.clear();
  partLocks_.clear();
  DropTransactionLocks();
  EndNewLocks(committed);
  if (!committed)
    for (uint32_t number : newContainers_) marks_.erase(number);
  newContainers_.clear();
  for (uint32_t number : touched_) {
    auto mark = marks_.find(number);
    if (mark == marks_.end()) continue;
    mark->second.synced = false;
    mark->second.dirty = false;
  }
  touched_.clear();
  containerSynced_ = false;
}

// ---- Identities ----

Result Session::NewContainer(uint32_t& number) {
  if (!containerSynced_) {
    Query q(*this, Sql::kContainerMax);
    int rc = q.Step();
    if (rc != SQLITE_ROW) return q.Failure(rc, "allocating a container");
    containerMark_ = std::max<uint32_t>(containerMark_, uint32_t(q.Int(0)));
    containerSynced_ = true;
  }
  if (containerMark_ == UINT32_MAX) return Fail(eCategoryModel, eCodeContainerFull, "no container number left");
  number = ++containerMark_;
  newContainers_.push_back(number);
  // Nothing in it yet: its row is written with its first serials at the
  // flush, not written now and changed then.
  ContainerMark& mark = marks_[number];
  mark = ContainerMark{0, 0, true, true, true};
  touched_.push_back(number);
  return Result::Success();
}

Result Session::NewIndex(EObjectType type, uint32_t container, Index& index) {
  ContainerMark& mark = marks_[container];
  if (!mark.synced) {
    Query q(*this, Sql::kContainerRead);
    int rc = q.Bind(1, container).Step();
    if (rc == SQLITE_DONE)
      return Fail(
          eCategoryIo, eCodeDamaged,
          "the database file '" + path_ + "' is damaged: container " + std::to_string(container) + " is missing");
    if (rc != SQLITE_ROW) return q.Failure(rc, "allocating an Index");
    mark.serial = std::max<uint32_t>(mark.serial, uint32_t(q.Int(0)));
    mark.base = mark.serial;
    mark.synced = true;
    touched_.push_back(container);
  }
  if (mark.serial >= Index::kMaxSerial)
    return Fail(eCategoryModel, eCodeContainerFull, "container " + std::to_string(container) + " is full");
  ++mark.serial;
  mark.dirty = true;
  index = Index::Make(type, mark.serial, container);
  return Result::Success();
}

Result Session::FlushMarks() {
  for (uint32_t number : touched_) {
    auto found = marks_.find(number);
    if (found == marks_.end() || !found->second.dirty) continue;
    ContainerMark& mark = found->second;
    Query q(*this, mark.unwritten ? Sql::kContainerInsert : Sql::kContainerWrite);
    Result r = q.Bind(1, number).Bind(2, mark.serial).Run("recording allocated Indexes");
    if (!r) return r;
    mark.dirty = mark.unwritten = false;
  }
  return Result::Success();
}

// ---- Errors ----

Result Session::Closed() { return Fail(eCategoryIo, eCodeClosed, "the database is closed"); }

Result Session::Unusable() const {
  if (db_ == nullptr) return Closed();
  return Fail(eCategoryIo, eCodeClosed,
              "the database file '" + path_ + "' was opened by process " + std::to_string(pid_) +
                  " before this process was forked from it: a connection is not carried across a fork; open the "
                  "file in a process that did not inherit it (after exec)");
}

Result Session::InheritedOpenFailure(const std::string& path, int parent) {
  return Fail(eCategoryIo, eCodeCannotOpen,
              "cannot open the database file '" + path + "': process " + std::to_string(parent) +
                  ", of which this process is a forked child, had it open at the fork, and SQLite's record of its "
                  "locks came along without the locks; open it in a process that did not inherit it (after exec, "
                  "or forked before the file was opened)");
}

Result Session::ReadOnlyFailure() const {
  return Fail(eCategoryIo, eCodeReadOnly, "the database file " + Quoted(path_) + " is open for reading only");
}

Result Session::SqlFailure(int rc, const char* what) const {
  if (!IsOpen()) return Unusable();
  std::string text = std::string(what) + ": " + sqlite3_errstr(rc);
  const char* detail = sqlite3_errmsg(db_);
  if (detail != nullptr && text.find(detail) == std::string::npos) text += std::string(" (") + detail + ")";
  text += " in '" + path_ + "'";
  // A log an older version kept, left half made by a writer that died in
  // it: a user who may only read cannot mend it.
  const std::string walLeft = "a writer of the database file '" + path_ +
                              "' stopped while it used the write-ahead log an older version keeps the file with, "
                              "and left it half made: the file can be read once a user who may write it has opened "
                              "it; ";
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Fail(eCategoryTransaction, eCodeBusy, text + BusyHolder());
    case SQLITE_PROTOCOL:
      if (readOnly_) return Fail(eCategoryIo, eCodeReadOnly, walLeft + text);
      return Fail(eCategoryTransaction, eCodeBusy, text);
    case SQLITE_CORRUPT:
      return Fail(eCategoryIo, eCodeDamaged, "the database file is damaged; " + text);
    case SQLITE_NOTADB:
      return Fail(eCategoryIo, eCodeNotADatabase, "not a design database; " + text);
    case SQLITE_FULL:
      return Fail(eCategoryIo, eCodeDiskFull, text);
    case SQLITE_READONLY:
      if (rc == SQLITE_READONLY_ROLLBACK)
        return Fail(eCategoryIo, eCodeReadOnly,
                    "a writer of the database file '" + path_ +
                        "' stopped in the middle of a commit and left its journal: the file can be read once a "
                        "user who may write it has opened it; " + text);
      if (rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT)
        return Fail(eCategoryIo, eCodeReadOnly, walLeft + text);
      return Fail(eCategoryIo, eCodeReadOnly, text);
    case SQLITE_PERM:
      return Fail(eCategoryIo, eCodeReadOnly, text);
    case SQLITE_CANTOPEN:
      return Fail(eCategoryIo, eCodeCannotOpen, text);
    case SQLITE_IOERR:
      if (rc == SQLITE_IOERR_DELETE && os::IsFile(path_ + "-journal")) {
        // A killed writer's journal: rolling it back ends with removing it,
        // which the folder forbids this user.
        int64_t uid = -1;
        std::string owner;
        const bool known = os::PathOwner(path_ + "-journal", uid);
        if (!known || !os::UserName(uid, owner)) owner = known ? "user id " + std::to_string(uid) : "another user";
        return Fail(eCategoryIo, eCodeReadOnly,
                    "a writer of the database file '" + path_ + "' stopped in the middle of a commit and left its "
                        "journal '" + path_ + "-journal', owned by " + owner +
                        ", which this user may not remove from its folder (a shared sticky folder, or one this user "
                        "may not change): the file can be used once " + owner +
                        " (or a user who may remove the journal) has opened it, which rolls that commit back; " + text);
      }
      if (rc == SQLITE_IOERR_SHORT_READ)
        return Fail(eCategoryIo, eCodeDamaged, "the database file is damaged; " + text);
      if (rc == SQLITE_IOERR_LOCK || rc == SQLITE_IOERR_RDLOCK || rc == SQLITE_IOERR_UNLOCK ||
          rc == SQLITE_IOERR_CHECKRESERVEDLOCK)
        return Fail(eCategoryIo, eCodeIo,
                    "the file system that holds the database file '" + path_ +
                        "' refuses file locks, without which the file cannot be shared safely: keep it on a file "
                        "system that grants them (a local disk, or a network file system mounted with locking); " +
                        text);
      return Fail(eCategoryIo, eCodeIo, text);
    case SQLITE_CONSTRAINT:
      return Fail(eCategoryModel, eCodeInvalidArgument, text);
    default:
      return Fail(eCategoryIo, eCodeIo, text);
  }
}

std::string Session::BusyHolder() const {
  int pid = 0;
  bool writes = false;
  const bool found = held_ && (os::PosixLockHolder(file_, path_, kReservedByte, 1, pid, writes) ||
                               os::PosixLockHolder(file_, path_, kPendingByte, 1, pid, writes) ||
                               os::PosixLockHolder(file_, path_, kSharedFirst, kSharedSize, pid, writes));
  if (!found) return std::string();
  std::string who = "a process of another machine or process namespace";
  if (pid > 0) {
    who = "process " + std::to_string(pid);
    int64_t uid = -1;
    std::string user;
    if (os::ProcessOwner(pid, uid) && os::UserName(uid, user)) who += " of user " + user;
  }
  const int64_t limit = options_.busyTimeoutMillis > 0 ? std::min<int64_t>(options_.busyTimeoutMillis, 60000)
                                                       : LockTimeoutMillis();
  return ": " + who + (writes ? " was writing it" : " kept a read of it open") + " for longer than the lock time-out (" +
         std::to_string(limit) + " ms)";
}

// Answers SQLite gives a read that could not begin yet: a connection that
// may not write a log's index met a writer mending it (recovery, an index it
// cannot set up), a log whose index kept changing under its look (protocol),
// a journal it took for a killed writer's because it went while it looked
// (a writer's rollback deletes it holding only its reserved lock), or a
// journal it could not open because a writer's commit made or deleted it
// meanwhile (cannot open, outside a write transaction, while the file itself
// is there to read and no log lies beside it: in rollback mode the journal
// is the only other file a read opens). Each is tried again, as a busy wait is, up to the lock
// time-out; a journal seen lying there with no writer holding the file a few
// looks in a row is a killed writer's, left for a writer to roll back, and
// answered at once.
int Session::Step(sqlite3_stmt* statement) {
  // Inside a write transaction "cannot open" is the writer's own journal.
  const bool writing = sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE;
  const auto passing = [&](int rc) {
    return rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT || rc == SQLITE_PROTOCOL ||
           rc == SQLITE_READONLY_ROLLBACK || (!writing && (rc & 0xFF) == SQLITE_CANTOPEN && JournalRaced());
  };
  int rc = sqlite3_step(statement);
  if (!passing(rc)) {
    // The first error that ended the client's transaction is its cause.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && inTransaction_ && sqlite3_get_autocommit(db_)) NoteLostCause();
    return rc;
  }
  const int64_t start = os::MonotonicMillis();
  for (int tries = 0, hot = 0; passing(rc) && os::MonotonicMillis() - start < LockTimeoutMillis(); ++tries) {
    const bool journalAnswer = rc == SQLITE_READONLY_ROLLBACK || (rc & 0xFF) == SQLITE_CANTOPEN;
    if (journalAnswer && (hot = HotJournal() ? hot + 1 : 0) >= 3) break;
    sqlite3_reset(statement);
    os::SleepMillis(tries < 10 ? 1 : 5);
    rc = sqlite3_step(statement);
  }
  return rc;
}

bool Session::JournalRaced() const {
  return os::IsFile(path_) && os::CanRead(path_) && !os::IsFile(path_ + "-wal");
}

bool Session::HotJournal() {
  if (!os::IsFile(path_ + "-journal")) return false;
  sqlite3_file* file = nullptr;
  int reserved = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK)
    return true;
  return reserved == 0;
}

int Session::OnBusy(void* session, int count) {
  auto* s = static_cast<Session*>(session);
  int64_t now = os::MonotonicMillis();
  if (count == 0) s->busySince_ = now;
  const int64_t limit = s->busyCap_ > 0                   ? s->busyCap_
                        : s->options_.busyTimeoutMillis > 0 ? std::min<int64_t>(s->options_.busyTimeoutMillis, 60000)
                                                            : LockTimeoutMillis();
  if (now - s->busySince_ >= limit) return 0;
  os::SleepMillis(count < 10 ? 1 : 5);
  return 1;
}

}  // namespace Pellan::detail
