// The access object: a client of one database file's session, and the
// snapshots of that file.
#include "platform/db/objects_impl.h"
#include "platform/db/pellan_access.h"

namespace Pellan {

using detail::Fail;
using detail::Session;

// Ties an access object to at most one database session and lets callers group reads or writes on
// it. OpenPellan joins as the main client and AttachSubClient as a sub-client; both end in Leave,
// which the destructor also runs. ReadScope and TransactionPart reach the session through a
// snapshot handle instead, and stay inactive when it leads to no open session.
PellanPI::PellanPI() noexcept = default;

PellanPI::~PellanPI() { Leave(); }

bool PellanPI::IsOpen() const noexcept { return session_ != nullptr && session_->IsOpen(); }

Result PellanPI::OpenPellan(const ProjectData& project) {
  // Joining again would overwrite session_ without the Leave that the first join needs.
  if (session_) return Fail(eCategoryModel, eCodeInvalidArgument, "the access object is open already");
  Result r = Session::Join(project.GetDatabase(), project.GetCreate(), project.GetOptions(), true, session_);
  if (r) {
    client_ = project.GetClientName();
    // Remembered because Leave must tell the session in which role this client joined.
    main_ = true;
  }
  return r;
}

Result PellanPI::ClosePellan() { return Leave(); }

Result PellanPI::AttachSubClient(const String& database, const String& name) {
  if (session_) return Fail(eCategoryModel, eCodeInvalidArgument, "the access object is open already");
  Result r = Session::Join(database, false, DatabaseOptions{}, false, session_);
  if (r) client_ = name;
  return r;
}

Result PellanPI::DetachSubClient() { return Leave(); }

Result PellanPI::Leave() {
  if (!session_) return Session::Closed();
  // The session hears of the departure before the pointer is dropped and main_ is reset.
  session_->Leave(main_);
  session_.reset();
  client_.clear();
  main_ = false;
  return Result::Success();
}

Result PellanPI::AddSnapshot(MutableContainerT<ISnapshot>& snapshot, const String& name) {
  if (!session_) return Session::Closed();
  if (name.empty()) return detail::InvalidArgument("a snapshot needs a name");
  Session& s = *session_;
  Index added;
  Session::WriteScope scope(s);
  if (!scope.Opened()) return scope.Opened();
  std::vector<Index> same;
  // The name is checked inside the write scope that also inserts the row, so both steps belong to
  // the same scope.
  Result r = s.Rows().ByName(Index(), eObjSnapshot, name, false, same);
  if (r && !same.empty()) r = Fail(eCategoryModel, eCodeNameExists, "a snapshot named '" + name + "' exists");
  detail::ObjectRow row;
  if (r) r = s.NewContainer(row.container);
  if (r) r = s.NewIndex(eObjSnapshot, 0, added);
  if (r) {
    row.index = added;
    // A snapshot's row names itself as its snapshot.
    row.snapshot = added;
    row.name = name;
    r = s.Rows().Insert(row);
  }
  // Finish receives the outcome so far, and its own answer decides whether the lock is requested.
  // The caller's handle is set only after both succeed.
  r = scope.Finish(r);
  uint64_t ticket = 0;
  if (r) r = s.AcquireLock(added, ticket);
  if (r) {
    auto owner = std::make_shared<const detail::Scope>(session_, added);
    auto impl = std::make_shared<detail::SnapshotImpl>(owner, added, true);
    impl->ticket_ = ticket;
    snapshot = MutableContainerT<ISnapshot>(std::move(impl));
  }
  return r;
}

Result PellanPI::GetSnapshotByName(ContainerT<ISnapshot const>& snapshot, const String& name) const {
  if (!session_) return Session::Closed();
  std::vector<Index> found;
  // A new file whose tables its first write makes holds no snapshot yet.
  bool unmade = false;
  Result r = session_->Unmade(unmade);
  // For an unmade file both steps are skipped; found stays empty and the answer is the usual
  // not-found error.
  if (r && !unmade) r = session_->BeginRead();
  if (r && !unmade) r = session_->Rows().ByName(Index(), eObjSnapshot, name, false, found);
  if (r && found.empty()) r = Fail(eCategoryModel, eCodeNotFound, "no snapshot is named '" + name + "'");
  if (r) {
    auto owner = std::make_shared<const detail::Scope>(session_, found.front());
    snapshot = ContainerT<ISnapshot const>(std::make_shared<detail::SnapshotImpl>(owner, found.front(), false));
  }
  return r;
}

ReadScope::ReadScope(const ContainerT<ISnapshot const>& snapshot) noexcept {
  const auto* core = dynamic_cast<const detail::ObjectCore*>(snapshot.Get());
  if (core == nullptr || !core->S().IsOpen()) return;
  // Shares ownership, so the session object lives at least as long as the scope. Without a
  // session, the destructor does nothing and Changed answers false.
  session_ = core->S().shared_from_this();
  outermost_ = session_->EnterReadScope();
}

ReadScope::~ReadScope() {
  if (session_) session_->LeaveReadScope();
}

bool ReadScope::Changed() const noexcept { return session_ != nullptr && session_->ScopeChanged(); }

TransactionPart::TransactionPart(const ContainerT<ISnapshot const>& snapshot) {
  const auto* core = dynamic_cast<const detail::ObjectCore*>(snapshot.Get());
  if (core == nullptr || !core->S().IsOpen()) {
    begun_ = detail::Session::Closed();
    return;
  }
  session_ = core->S().shared_from_this();
  begun_ = session_->BeginPart();
  open_ = begun_.IsSuccess();
}

// A part that was not ended explicitly is ended without being kept, for instance on an early
// return.
TransactionPart::~TransactionPart() { (void)End(false); }

Result TransactionPart::End(bool keep) {
  // A part that never began repeats its original error; one that began and has ended reports that
  // there is no transaction.
  if (!open_) return begun_ ? Fail(eCategoryTransaction, eCodeNoTransaction, "the part has ended") : begun_;
  // Cleared before EndPart, so the destructor does not end the part again if that call fails.
  open_ = false;
  return session_->EndPart(keep);
}

}  // namespace Pellan
