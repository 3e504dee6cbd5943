// The access object of the design database: a client that opens a database
// file (or joins a file another client of this process opened, as a
// sub-client) and finds or adds snapshots in it. All clients of one file in a
// process share one connection, so they see each other's uncommitted writes
// and share its transaction.
#pragma once

#include <memory>

#include "platform/db/pellan_snapshot.h"
#include "runtime/export.h"

namespace Pellan {

namespace detail {
class Session;
}

class LINTARA_API PellanPI {
 public:
  PellanPI() noexcept;
  PellanPI(const PellanPI&) = delete;
  PellanPI& operator=(const PellanPI&) = delete;
  virtual ~PellanPI();  // leaves the database when still in it

  bool IsOpen() const noexcept;

  // Opens the file named by the project data (created when missing and the
  // data says so). A damaged file or one that is not a design database fails
  // with category 4.
  Result OpenPellan(const ProjectData& project);
  // Closing by the last client that opened the file closes it, even while
  // sub-clients remain: they, and every handle, answer eCodeClosed until the
  // file is opened again.
  Result ClosePellan();
  // Joins the database another client of this process has open (opening it
  // when no client has) under a name; names need not be unique.
  Result AttachSubClient(const String& database, const String& name);
  Result DetachSubClient();

  // A new snapshot, locked; refuses an empty name and one that exists.
  Result AddSnapshot(MutableContainerT<ISnapshot>& snapshot, const String& name);
  Result GetSnapshotByName(ContainerT<ISnapshot const>& snapshot, const String& name) const;

 private:
  Result Leave();

  std::shared_ptr<detail::Session> session_;
  String client_;
  bool main_ = false;  // opened the file (else a sub-client)
};

// One read of the database: from its first read to its end it sees the file
// as one commit left it, with this process's own writes, and its many small
// reads share one lock instead of each taking SQLite's lock and asking the
// file whether another connection committed. It keeps SQLite's shared lock
// meanwhile, so that no commit comes between two of its reads: another
// process's commit waits for it, within the lock time-out (a scope held
// longer makes that commit fail busy, naming this process). A write or
// transaction of this process inside it ends the held read; when another
// process committed meanwhile, that write is undone and fails with category
// 3 eCodeChanged, and so does every later read of the scope: it never goes
// on over two commits, and Changed() tells that its reading has to start
// again (in a new outermost scope). Scopes nest; a null snapshot gives a
// scope that does nothing. Hold one over reads only, never over a wait for
// anything else.
class LINTARA_API ReadScope {
 public:
  explicit ReadScope(const ContainerT<ISnapshot const>& snapshot) noexcept;
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  ~ReadScope();

  // Whether the scope's reads lost their commit (another process committed
  // after its first read and before a write of this process inside it).
  bool Changed() const noexcept;
  // Whether no other scope of its file was open when it began: reading
  // again from a new scope's start then sees one commit again.
  bool Outermost() const noexcept { return outermost_; }

 private:
  std::shared_ptr<detail::Session> session_;
  bool outermost_ = false;
};

// A part of the transaction under way, kept or undone alone; parts nest.
// Undone, it takes back its writes, the object locks first taken in it and
// the containers made in it, and a call that failed the transaction inside
// it fails it no more (unless SQLite ended the transaction). A part neither
// kept nor undone is undone by the destructor.
class LINTARA_API TransactionPart {
 public:
  explicit TransactionPart(const ContainerT<ISnapshot const>& snapshot);
  TransactionPart(const TransactionPart&) = delete;
  TransactionPart& operator=(const TransactionPart&) = delete;
  ~TransactionPart();

  // Why the part could not begin (no transaction, a failed one, a closed file).
  const Result& Begun() const noexcept { return begun_; }
  Result Keep() { return End(true); }
  Result Undo() { return End(false); }

 private:
  Result End(bool keep);

  std::shared_ptr<detail::Session> session_;
  Result begun_;
  bool open_ = false;
};

}  // namespace Pellan
