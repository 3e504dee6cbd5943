// One SQLite connection to a design database file, shared by every client of
// that file in this process (a registry keyed by the canonical path).
//
// Invariants:
// - Writes run in a write scope: inside the client's transaction as a
//   SAVEPOINT (a failed call leaves nothing behind; in a transaction kept
//   whole, no savepoint, and a call that fails after writing fails the
//   transaction), otherwise as their own BEGIN IMMEDIATE ... COMMIT (a bare
//   SAVEPOINT would open a deferred transaction whose upgrade to a writer
//   can fail without waiting).
// - Serials are drawn from a per-container high-water mark kept in the file
//   and in memory; memory keeps the highest value ever handed out, so a
//   rollback never makes a serial reusable in this process. The file's marks
//   are written as the write transaction commits; a container made in it
//   gets its row then, once, and a part or call undone takes its new
//   containers with it.
// - Row caches follow this connection's writes and are dropped on a rollback
//   and whenever another connection committed since the last look
//   (PRAGMA data_version, checked at the start of every call).
// - The database file is opened by SQLite alone: the open reads its header
//   through the connection's own open, holds the file (os::HoldFile) for the
//   connection's life, so that no other open of it in this process closes
//   meanwhile (that would drop SQLite's locks), and refuses a name of a file
//   that others hold through another before any statement runs.
// - One journal mode at all times: SQLite's rollback journal with synchronous
//   FULL, never switched at open or close, so that a user who may only read
//   needs nothing but the file and a look for a journal beside it. A
//   writer's open turns a file an older version left in WAL mode back (when
//   no connection of such a version has it open meanwhile; else the next
//   writer's open does); until then a reader reads it through its -wal and
//   -shm files, and one without them is refused clearly (code 40) once they
//   stayed missing for the lock time-out (a writer turning the file back
//   deletes them before it rewrites the header that names the mode).
// - A new file opened with tablesWithFirstWrite stays without tables until
//   the session's first write, which makes them in its own transaction (one
//   commit for the tables and what it writes; undone with it, they are still
//   to make). A look-up of a snapshot meanwhile looks only whether the file
//   still has no tables (then none is found); any other read makes them
//   first, in a commit of their own. A file that another process made
//   meanwhile is taken as that process made it (its identity, its format).
// - A write transaction keeps its changed pages in memory (no spill) until
//   its commit: readers wait for the commit alone, never for the rest of a
//   store.
// - One read, one commit: a read scope is one read transaction from its
//   first read to its end, which keeps SQLite's shared lock throughout, so
//   that no commit can come between two of its reads. A writer's commit
//   waits for it (as for any read) within the lock time-out; a scope held
//   longer makes that commit fail busy, and a busy failure names the process
//   that holds the file when the system tells it. A write or transaction of
//   this session inside a scope ends the held read; when the write then
//   finds that another connection committed since the scope's first read, it
//   is undone and fails (category 3 eCodeChanged), and so does every later
//   read of the scope until its outermost end: a scope never goes on over
//   two commits. Outside a scope every call is a read of its own and sees
//   what was committed before it.
// - The header is judged (a file cut short) only under SQLite's shared lock,
//   after a journal a killed writer left was rolled back: never in the
//   middle of another process's commit.
// - A reader is never refused a sound file: a read that SQLite answers as
//   one that could not begin yet (a writer mending a log, a journal made or
//   deleted under its look, also "cannot open" it while the file itself is
//   there and readable and no log lies beside it) is tried again within the
//   lock time-out, the open's first reads (its settings) alike; a journal a
//   killed writer left (hot) answers code 45, a file that is gone or may not
//   be read code 40 at once, other answers their codes.
// - A session belongs to the process that opened it. In a child made by fork
//   it refuses every call (its file and SQLite's record of the file's locks
//   are the parent's: the child holds none of the locks that record names),
//   closing it there touches nothing of SQLite's, and the child's own open
//   of a file the parent had open at the fork is refused, also once the
//   child closed what it inherited (SQLite's copied record of the file's
//   locks stays for the child's life): such a file is opened after exec, or
//   before the parent opens it.
// - A journal a killed writer left that this user may not remove (another
//   member's, in a sticky folder or one this user may not change) is named
//   with its owner and what to do (code 45), never as a bare I/O error.
// - When SQLite ends the client's transaction on an error, the cause is
//   kept: every later failure of that transaction names it (out of memory,
//   a full disk, ...).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/byte_locks.h"
#include "platform/db/events.h"
#include "platform/db/lock_table.h"
#include "platform/db/pellan_index.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_result.h"
#include "platform/db/pellan_types.h"
#include "platform/db/rows.h"
#include "platform/db/stable_map.h"
#include "platform/db/statements.h"

namespace Pellan::detail {

class Session : public std::enable_shared_from_this<Session> {
 public:
  // ---- Joining and leaving ----
  // The session of a database file: the open one of this process, else a new
  // connection (creating the file when `create`). One client more: a main
  // client (one that opened the file) or a sub-client.
  static Result Join(const std::string& path, bool create, const DatabaseOptions& options, bool main,
                     std::shared_ptr<Session>& session);
  // One client less. The connection closes with the last client, or with the
  // last main client however many sub-clients remain: sub-clients, and
  // handles still held, then answer eCodeClosed until a main client opens
  // the file again (Join opens the same session anew).
  void Leave(bool main);

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Open in this process (not a session a forked child inherited).
  bool IsOpen() const noexcept { return db_ != nullptr && fork_ == os::ForkGeneration(); }
  // Open for reading only (the file may not be written).
  bool ReadOnly() const noexcept { return readOnly_; }
  const std::string& Path() const noexcept { return path_; }
  // The file's identity: its own random number told apart by where it is
  // open, so that copies of one file have identities of their own.
  uint64_t DatabaseId() const noexcept { return databaseId_; }
  RowStore& Rows() noexcept { return rows_; }
  EventHub& Events() noexcept { return events_; }
  // The file's key of an Index, and the Index of a key.
  int64_t Key(const Index& index) const noexcept { return StoredKey(index.ToUInt64(), keys_); }
  Index IndexOf(int64_t key) const noexcept { return Index(IndexOfKey(key, keys_)); }

  // ---- Statements ----
  // What a parameter of a cached statement holds: a use binds only what
  // differs from its last use (a store binds the same kinds, parents and
  // empty texts row after row), and those it leaves unbound hold NULL.
  struct Bound {
    enum class Kind : uint8_t { kNull, kInt, kEmpty, kOther };
    Kind kind = Kind::kNull;
    int64_t value = 0;
  };
  // A cached statement and its parameters' values.
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<Bound> bound;
  };
  // One use of a cached prepared statement; reset when the use ends.
  class Query {
   public:
    Query(Session& session, Sql sql);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // What a parameter held at its last use is not bound again (checked in
    // line: a store binds a dozen parameters a row, most as they were).
    Query& Bind(int i, int64_t value) {
      Bound* b = Param(i);
      return b != nullptr && b->kind == Bound::Kind::kInt && b->value == value ? *this : BindInt(i, value, b);
    }
    // An Index, as the file keys it.
    Query& Bind(int i, const Index& index) { return Bind(i, session_.Key(index)); }
    Query& Bind(int i, std::string_view value) {
      Bound* b = Param(i);
      return value.empty() && b != nullptr && b->kind == Bound::Kind::kEmpty ? *this : BindText(i, value, b);
    }
    Query& BindBlob(int i, std::string_view value) {
      Bound* b = Param(i);
      return value.empty() && b != nullptr && b->kind == Bound::Kind::kNull ? *this : BindBytes(i, value, b);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Steps to the end; the failure of a step as a Result.
    Result Run(const char* what);
    int64_t Int(int column) const;
    // The Index a column holds under the file's key.
    Index IndexAt(int column) const { return session_.IndexOf(Int(column)); }
    std::string Text(int column) const { return std::string(TextView(column)); }
    std::string Blob(int column) const { return std::string(BlobView(column)); }
    // The column's bytes in place: valid until the next step or reset.
    std::string_view TextView(int column) const;
    std::string_view BlobView(int column) const;
    Result Failure(int rc, const char* what) const { return session_.SqlFailure(rc, what); }

   private:
    // Bind what differs from the last use; `b` is the parameter's record.
    Query& BindInt(int i, int64_t value, Bound* b);
    Query& BindText(int i, std::string_view value, Bound* b);
    Query& BindBytes(int i, std::string_view value, Bound* b);
    // The parameter's record, marked as set by this use; none for a number
    // the statement does not have (SQLite answers its bind).
    Bound* Param(int i) noexcept {
      if (i < 1 || i > count_) return nullptr;
      set_ |= uint64_t(1) << (i - 1);
      return &bound_[size_t(i - 1)];
    }

    Session& session_;
    Sql sql_;
    sqlite3_stmt* stmt_ = nullptr;
    Bound* bound_ = nullptr;
    int count_ = 0;     // the statement's parameters
    uint64_t set_ = 0;  // parameters this use bound, a bit each
    int prepareRc_ = SQLITE_OK;
    bool filled_ = false;  // the unbound ones were made NULL
  };

  // How many times each statement was run since the session opened (tests
  // count a store's writes with it).
  uint64_t Runs(Sql sql) const noexcept { return runs_[size_t(sql)]; }

  // ---- Reads and writes ----
  // Starts a call that reads: drops the caches when another connection
  // committed since the last call.
  Result BeginRead();
  // While a read scope is entered, the first read takes a read transaction
  // and keeps it to the scope's end: later reads skip the lock and the
  // check for other connections' commits (none can come). Writes and
  // transactions of this session end the held read; the scope's next read
  // or write fails with eCodeChanged when another connection committed
  // since its first read (ScopeChanged then answers true until the
  // outermost scope ends). Nests. Entering answers whether the scope is the
  // outermost one.
  bool EnterReadScope() noexcept;
  void LeaveReadScope() noexcept;
  bool ScopeChanged() const noexcept { return scopeChanged_; }
  // The scope of one mutating call; nested scopes join the outer one.
  class WriteScope {
   public:
    explicit WriteScope(Session& session);
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    ~WriteScope();
    const Result& Opened() const noexcept { return opened_; }
    // Ends the scope with the call's result: kept on success, undone on
    // failure. Answers the call's result, or the failure to keep it.
    Result Finish(Result result);

   private:
    Session& session_;
    Result opened_;
    bool done_ = false;
  };

  // ---- Transactions ----
  // `undoCalls`: a failed call is undone alone (a savepoint per call);
  // otherwise a call that fails after writing fails the transaction.
  Result Begin(bool undoCalls);
  Result Commit();
  Result Rollback();
  bool InTransaction() const noexcept { return inTransaction_; }
  // Whether the file is a new one still without its tables (opened with
  // tablesWithFirstWrite, nothing written yet, nor made by another process
  // meanwhile: looked at under a read lock of its own).
  Result Unmade(bool& unmade);
  // Whether the transaction has written anything it keeps (what its commit
  // counts): rows written by a call or part undone since do not count.
  bool ChangedInTransaction() const { return inTransaction_ && WroteSinceBegin(); }
  // Whether SQLite ended the client's transaction on an error.
  bool TransactionEnded() const noexcept { return inTransaction_ && IsOpen() && sqlite3_get_autocommit(db_) != 0; }
  // A part of the client's transaction, kept or undone alone (nests): an
  // undone part takes back its writes, the locks first taken in it (given
  // up at once, also those released within it) and the containers made in
  // it, and a call that failed the transaction inside it fails it no more
  // (unless SQLite ended the transaction).
  Result BeginPart();
  Result EndPart(bool keep);
  // When a statement fails in a way that makes SQLite end the client's
  // transaction (a full disk, an I/O error), the transaction is failed:
  // nothing of it is kept, and every write and the commit answer category 3
  // eCodeTransactionFailed until the client rolls it back. A failed call
  // whose savepoint cannot be undone fails the transaction the same way.

  // ---- What the file's content went through ----
  // Grows by one with every committed write transaction that changed a row,
  // of any client of the file (0 for a file never changed so).
  Result ContentVersion(int64_t& version);
  // A client's named number kept in the file (-1 when none was set); set in
  // a write like any change.
  Result Mark(const std::string& name, int64_t& value);
  Result SetMark(const std::string& name, int64_t value);

  // ---- Identities (inside a write scope) ----
  Result NewContainer(uint32_t& number);
  Result NewIndex(EObjectType type, uint32_t container, Index& index);

  // ---- Object locks ----
  // Kept in the file's lock table (lock_table.h): exclusive across sessions,
  // here or in other processes, and freed when the holding process dies,
  // whatever it forked. Counted per object within the session, so clients
  // of one session share their locks. Every acquisition answers a ticket
  // that its release gives back: a release of an acquisition that a
  // rollback has undone already does nothing.
  // category 2 eCodeLockedElsewhere when another session holds it.
  Result AcquireLock(const Index& index, uint64_t& ticket);
  // The lock of an object made in the client's write transaction (its own
  // lock or a later one): no other process can see the object before the
  // commit, so it enters the lock table at the commit (all of the
  // transaction's new objects at once), and not at all when it is given up
  // before; a rollback forgets it.
  // A lock released while the client's transaction is open stays in the
  // lock table until the transaction commits or rolls back (or the part
  // that first took it is undone): another client can neither lock nor
  // change what the transaction may have written before it ends. Taken
  // again meanwhile, it is held as before.
  void ReleaseLock(const Index& index, uint64_t ticket);
  // While a batch is open, released locks stay in the lock table; the last
  // batch to close gives them up in one operation. One taken again before
  // stays held.
  void OpenReleaseBatch() noexcept { ++releaseBatches_; }
  void CloseReleaseBatch() noexcept;
  // All or nothing, without waiting: on failure nothing more is held and the
  // Indexes held elsewhere are in `refused`. Each distinct Index counts once;
  // `tickets` gets one per distinct Index, in the order of first appearance.
  Result AcquireLocks(const std::vector<Index>& indexes, std::vector<Index>& refused,
                      std::vector<uint64_t>& tickets);
  // Whether anyone holds the object, and who (this session's own name when
  // it holds it).
  Result GetLockInfo(const Index& index, bool& locked, LockInfo& info);
  bool HoldsLock(const Index& index) const { return locks_.Find(index.ToUInt64()) != nullptr; }
  // Made in the client's open transaction: no other client sees it, so none
  // can hold its lock.
  bool NewInTransaction(const Index& index) const { return inTransaction_ && MadeInTransaction(index.ToUInt64()); }
  // Entries of the file's lock table (for tests).
  size_t LockTableEntries() { return lockTable_.EntryCount(); }
  const LockInfo& Owner() const noexcept { return owner_; }
  // Containers whose serial high-water mark the session keeps in memory.
  size_t TrackedContainers() const noexcept { return marks_.size(); }

  // ---- Errors ----
  Result SqlFailure(int rc, const char* what) const;
  static Result Closed();
  // Why a session that is not open refuses a call: closed, or a forked
  // child's copy of its parent's.
  Result Unusable() const;
  Result ReadOnlyFailure() const;

 private:
  struct ContainerMark {
    uint32_t serial = 0;  // highest serial handed out (memory)
    uint32_t base = 0;    // the serial when it was synced: later ones are new
    bool synced = false;  // compared with the file in this write transaction
    bool dirty = false;   // memory is ahead of the file
    bool unwritten = false;  // made in this write transaction, its row not yet written
  };

  // What the file holds, as the open finds it.
  struct FileFacts {
    bool empty = false;    // no tables at all (a new or empty file)
    bool foreign = false;  // tables, but not a design database's
    int64_t format = 0;
    int64_t database = 0;  // the number drawn when it was made
  };

  Session(std::string path, const DatabaseOptions& options);
  Result Open(bool create);
  // The file's first bytes and its size, as the connection reads them.
  struct Header {
    unsigned char bytes[100] = {};
    bool whole = false;  // all 100 read
    uint64_t size = 0;
  };
  // The refusal of a forked child's open of a file its parent process had
  // open at the fork.
  static Result InheritedOpenFailure(const std::string& path, int parent);
  Result Identify();
  Result ReadHeader(Header& header);
  // A file in WAL mode without its -wal and -shm files, which a reader
  // cannot make: refused.
  Result CheckWalSideFiles(const Header& header) const;
  // The same, looked at again while another process holds the file's lock
  // (a writer turning it back), up to the lock time-out.
  Result AwaitWalSideFiles();
  Result TurnBackFromWal();
  // `judge`: the header is judged (CheckIntegrity) under the read's lock.
  Result ReadFacts(FileFacts& facts, const char* what, bool judge = false);
  Result CheckFacts(const FileFacts& facts, bool create) const;
  // pellan_rekey: a key of a file keyed by `from` as this format keys it.
  Result RegisterRekey(KeyScheme from);
  // Makes the tables in a write transaction of their own.
  Result PrepareSchema(bool create);
  // Inside a write transaction just begun: makes the tables of an empty file
  // or brings an older format up to date, unless another process did so
  // meanwhile; takes the file's identity.
  Result MakeTables(bool create);
  Result WriteSchema(const FileFacts& facts);
  // A write transaction that made the tables ends: undone, they are still
  // to be made.
  void EndMadeTables(bool committed) noexcept;
  Result CheckIntegrity(const Header& header);
  void Close();
  Prepared* Statement(Sql sql, int& rc);
  Result Exec(Sql sql, const char* what);
  Result OpenWrite();
  Result CloseWrite(bool keep);
  Result Undo(const Result& cause);
  // Whether the client's transaction is failed (SQLite ended it).
  bool TransactionLost() noexcept;
  // Keeps the connection's last error as why the client's transaction was
  // failed, unless a cause is kept already.
  void NoteLostCause() noexcept;
  Result TransactionFailure() const;
  Result SyncWithFile();
  void ReleaseRead() noexcept;
  // Inside a read scope, after a read or write transaction began: notes the
  // commit the scope's first read sees, or fails with eCodeChanged when the
  // file is at another one now.
  Result KeepScopeCommit();
  // Why a busy wait ended: the process that holds SQLite's lock of the file
  // and what it does, as far as the system tells ("" when it cannot).
  std::string BusyHolder() const;
  Result FlushMarks();
  // Counts the write transaction about to commit when it changed a row.
  Result CountContentChange();
  // Whether rows changed since the write transaction under way began, less
  // those a ROLLBACK TO took back (SQLite's count keeps them).
  bool WroteSinceBegin() const;
  // Ends the lock side of a part that is undone: the locks first taken in it
  // go from the lock table.
  void DropPartLocks(size_t first) noexcept;
  // Forgets the containers made since newContainers_ held `first` (their
  // part or call was undone).
  void DropNewContainers(size_t first) noexcept;
  // Gives up the locks the transaction kept after their release.
  void DropTransactionLocks() noexcept;
  void EndWriteTransaction(bool committed);
  int Step(sqlite3_stmt* statement);
  // Whether a journal lies beside the file that no writer holds (a killed
  // writer's, left to roll back).
  bool HotJournal();
  // Whether SQLite's "cannot open" of a read can be only a journal that a
  // writer made or deleted meanwhile: the file is there and readable, and no
  // log lies beside it. A missing or unreadable file, or a log's file that
  // cannot be opened, is a failure of its own and answered at once.
  bool JournalRaced() const;
  static int OnBusy(void* session, int count);
  Result OpenLocks();
  // Whether the session takes no locks in the lock file (a reader), and the
  // failure of a lock asked of it.
  bool LocksNothing() const noexcept;
  Result NoLocks() const;
  Result LockedElsewhere(const Index& index);
  // Counts one more acquisition of a held (or just taken) lock.
  // Counts a hold of the lock; `deferred` marks a new object's lock, which
  // goes into the lock table at the commit.
  uint64_t Count(const Index& index, bool deferred = false);
  // Whether the object was made in the write transaction under way (its
  // serial lies above its container's mark at the transaction's first use).
  bool MadeInTransaction(uint64_t key) const;
  // Puts the deferred locks into the lock table, all or none.
  Result TakeDeferredLocks();
  // Ends the lock side of a write transaction: a commit keeps the new
  // objects' locks, a rollback gives them up.
  void EndNewLocks(bool committed) noexcept;

  std::string path_;
  DatabaseOptions options_;
  int pid_;  // the process that made the session
  uint64_t fork_ = 0;  // the fork generation it was opened in (os::ForkGeneration)
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  int64_t busyCap_ = 0;  // a shorter busy wait for one step (0: none)
  os::FileId file_;         // the file the connection holds
  bool held_ = false;       // file_ is held (os::HoldFile)
  // How the file keys rows: this format's, or an older file's own that this
  // session may not convert.
  KeyScheme keys_ = KeySchemeOf(kFormat);
  std::vector<Prepared> statements_;
  uint64_t runs_[size_t(Sql::kCount)] = {};  // uses of each statement that stepped
  int clients_ = 0;
  int mains_ = 0;  // clients that opened the file (not sub-clients)
  uint64_t databaseId_ = 0;
  int64_t dataVersion_ = -1;
  int writeDepth_ = 0;
  bool unmade_ = false;       // the tables are still to be made (tablesWithFirstWrite)
  bool madeInWrite_ = false;  // the write transaction under way made them
  bool inTransaction_ = false;
  bool failed_ = false;  // the client's transaction was ended by an error
  bool undoCalls_ = true;        // the client's transaction undoes a failed call alone
  int64_t changesAtCall_ = 0;    // rows changed before the call under way
  int64_t undoneAtCall_ = 0;     // undone_ when the call under way began
  size_t containersAtCall_ = 0;  // newContainers_ when the call under way began
  int64_t changesAtBegin_ = 0;   // rows changed before the write transaction under way
  int64_t undone_ = 0;           // rows changed in it that a ROLLBACK TO took back
  int readScopes_ = 0;
  bool readHeld_ = false;        // a read transaction kept for the read scopes
  int64_t scopeVersion_ = -1;    // the data version the scopes' first read saw (-1: none yet)
  bool scopeChanged_ = false;    // another connection committed within the scopes
  std::string lostCause_;        // why SQLite ended the client's transaction
  int64_t busySince_ = 0;
  std::unordered_map<uint32_t, ContainerMark> marks_;
  std::vector<uint32_t> touched_;  // containers synced in the write transaction under way
  // Containers made in the write transaction under way: a rollback ends them
  // for good (their numbers are never handed out again), and their marks go.
  // Each one's row is written once, by FlushMarks, with its last serial.
  std::vector<uint32_t> newContainers_;
  uint32_t containerMark_ = 0;  // highest container number handed out (memory)
  bool containerSynced_ = false;
  struct Held {
    int count = 0;
    bool deferred = false;  // a new object's, not yet in the lock table
    uint64_t ticket = 0;
  };
  StableMap<Held> locks_;
  uint64_t nextTicket_ = 0;
  std::vector<uint64_t> deferred_;  // keys marked deferred (some since released)
  std::vector<uint64_t> takenAtCommit_;          // the deferred locks a commit put in the table
  struct Part {
    size_t locks = 0;       // partLocks_ at its start
    size_t containers = 0;  // newContainers_ at its start
    bool failed = false;    // failed_ at its start
    int64_t changes = 0;    // rows changed at its start
    int64_t undone = 0;     // undone_ at its start
  };
  std::vector<Part> parts_;           // open parts, innermost last
  std::vector<uint64_t> partLocks_;   // locks first held while a part is open
  int releaseBatches_ = 0;
  std::unordered_set<uint64_t> released_;  // released in a batch, still in the lock table
  // Released while the client's transaction is open, kept in the lock table
  // until it ends.
  std::unordered_set<uint64_t> keptForTransaction_;
  LockTable lockTable_;
  std::string noLocks_;  // why a client that may only read has no lock file
  bool reader_ = false;  // a user who may only read: locks nothing, writes nothing
  std::unordered_set<uint64_t> reserved_;  // locks held for this session alone (a reader's snapshot)
  LockInfo owner_;
  EventHub events_;
  RowStore rows_;
};

}  // namespace Pellan::detail
