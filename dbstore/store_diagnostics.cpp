// Lock diagnostics and trace listeners. The recorder exists between the first
// Acquire and the last Release; the broadcaster lives to the process's end.
#include "dbstore/store_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "settings/string_convert.h"

namespace Qrl::Pellan {

// ---- Observer ----

LockDiagnosticsObserver::LockDiagnosticsObserver(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot)
    : snapshot_(std::move(snapshot)) {}

LockDiagnosticsObserver::~LockDiagnosticsObserver() = default;

// The watch set works as a switch: only its being non-null is tested and its contents are not
// read. The result sets are never cleared here, so they grow over the observer's life, and a
// repeated Index is kept once.
void LockDiagnosticsObserver::OnAfterAdd(const ::Pellan::Index&, const ::Pellan::Index& object, int32_t, bool) {
  if (watch_ != nullptr) added_.insert(object);
}

void LockDiagnosticsObserver::OnAfterDelete(const ::Pellan::Index&, const ::Pellan::Index& object, int32_t, bool) {
  if (watch_ != nullptr) deleted_.insert(object);
}

void LockDiagnosticsObserver::OnLock(const ::Pellan::Index& object, const ::Pellan::String&,
                                     const ::Pellan::String&) {
  if (watch_ != nullptr) locked_.insert(object);
}

// Goes through OnLock for each object, so the test of the watch set stays in one place for single
// and multiple locks.
void LockDiagnosticsObserver::OnMultiLock(const ::Pellan::ListT<::Pellan::Index>& objects,
                                          const ::Pellan::String& user, const ::Pellan::String& host) {
  for (const ::Pellan::Index& index : objects) OnLock(index, user, host);
}

// ---- Process-wide recorder ----

namespace {

// The state shared by Acquire and Release. The snapshot is given the observer as a raw pointer, so
// the observer has to stay alive until it is unregistered.
struct DiagnosticsState {
  int uses = 0;
  std::unique_ptr<LockDiagnosticsObserver> observer;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  ::Pellan::PellanPI access;
};

DiagnosticsState& State() {
  static DiagnosticsState* state = new DiagnosticsState;  // never destroyed
  return *state;
}

}  // namespace

::Pellan::ContainerT<::Pellan::ISnapshot const> LockDiagnostics::Acquire(
    ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot) {
  DiagnosticsState& s = State();
  // Set-up is tried only when the count is 0. If it fails, later Acquire calls see a count above 0
  // and do not retry until the last Release has brought it back down.
  if (s.uses == 0) {
    try {
      ::Pellan::SnapshotInfo info;
      ::Pellan::ThrowIfFailed(snapshot->GetInfo(info));
      const std::string client = "LockDiagnostics" + Int2String(std::rand());
      ::Pellan::ThrowIfFailed(s.access.AttachSubClient(info.database, client));
      ::Pellan::ThrowIfFailed(s.access.GetSnapshotByName(s.snapshot, info.name));
      s.observer = std::make_unique<LockDiagnosticsObserver>(s.snapshot);
      ::Pellan::ThrowIfFailed(s.snapshot->AddEventObserver(s.observer.get()));
    } catch (const ::Pellan::Result&) {
      // The facility counts the use but may observe nothing.
    }
  }
  // Counted even after a failed set-up, so that each Acquire pairs with one Release whatever
  // happened. The handle returned below is then empty if the snapshot was not reached.
  ++s.uses;
  return s.snapshot;
}

void LockDiagnostics::Release() {
  DiagnosticsState& s = State();
  if (s.uses <= 0) return;  // an unmatched release changes nothing
  if (--s.uses > 0) return;
  // The order matters: unregistering needs the snapshot handle, so it comes before that handle is
  // released, and the observer itself is freed last. Each step copes with a set-up that stopped
  // halfway.
  if (s.observer) (void)s.snapshot->RemoveEventObserver(s.observer.get());
  (void)s.snapshot.Release();
  if (s.access.IsOpen()) (void)s.access.DetachSubClient();
  s.observer.reset();
}

// Null before the first Acquire and after the last Release; a pointer kept beyond that Release
// dangles.
LockDiagnosticsObserver* LockDiagnostics::GetObserver() noexcept { return State().observer.get(); }

int LockDiagnostics::GetUseCount() noexcept { return State().uses; }

// ---- Trace output ----

TraceListener::~TraceListener() = default;

// A null text is written as an empty string, so listeners reached through this operator need no
// null check.
TraceListener& operator<<(TraceListener& out, const char* text) {
  out.Write(text != nullptr ? text : "");
  return out;
}

TraceListener& operator<<(TraceListener& out, const std::string& text) {
  out.Write(text.c_str());
  return out;
}

TraceListener& operator<<(TraceListener& out, const void* pointer) {
  std::ostringstream s;
  s << " [" << pointer << "]";
  out.Write(s.str().c_str());
  return out;
}

TraceListener& operator<<(TraceListener& out, int32_t value) {
  out.Write(Int2String(value).c_str());
  return out;
}

TraceListener& operator<<(TraceListener& out, IndexWriter index) {
  // The text takes 19 bytes with its terminator: two braces, 16 digits and the zero. Index 0x1A
  // gives {000000000000001A}.
  char text[24];
  std::snprintf(text, sizeof text, "{%016llX}", static_cast<unsigned long long>(index.index.ToUInt64()));
  out.Write(text);
  return out;
}

// Lets a manipulator stand in a chain like a value, as in out << Level1 << "text" << EndEntry.
TraceListener& operator<<(TraceListener& out, TraceManipulator manipulator) { return manipulator(out); }

// The level is reset last, so the line end and the flush still run at the level of the entry they
// close, and the next entry starts at 0.
TraceListener& EndEntry(TraceListener& out) {
  out.NewLine();
  out.Flush();
  out.SetLevel(0);
  return out;
}

TraceListener& FlushOnly(TraceListener& out) {
  out.Flush();
  return out;
}

// The level stays in force until EndEntry or another manipulator sets it.
TraceListener& Level1(TraceListener& out) {
  out.SetLevel(1);
  return out;
}

TraceListener& Level2(TraceListener& out) {
  out.SetLevel(2);
  return out;
}

// ---- Broadcaster ----

ListenerBroadcaster& ListenerBroadcaster::Instance() {
  static ListenerBroadcaster* instance = new ListenerBroadcaster;  // lives to the process's end
  return *instance;
}

// Listeners are deleted here, so they must come from new and belong to one broadcaster only. The
// process-wide instance is never deleted, so its listeners are not either.
ListenerBroadcaster::~ListenerBroadcaster() {
  for (TraceListener* listener : listeners_) delete listener;
}

void ListenerBroadcaster::Register(TraceListener* listener) {
  // Forwarding to itself would recurse without end, and the destructor would delete itself again.
  if (listener == nullptr || listener == this) return;
  // The search keeps a listener from receiving each text twice and from being deleted twice.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void ListenerBroadcaster::Flush() {
  for (TraceListener* listener : listeners_) listener->Flush();
}

void ListenerBroadcaster::NewLine() {
  for (TraceListener* listener : listeners_) listener->NewLine();
}

// The loop walks the vector itself, so a listener must not register another one from inside Write:
// growing the vector would invalidate the iteration. The same holds for the other forwarding
// methods.
void ListenerBroadcaster::Write(const char* text) {
  for (TraceListener* listener : listeners_) listener->Write(text);
}

void ListenerBroadcaster::SetLevel(int level) {
  for (TraceListener* listener : listeners_) listener->SetLevel(level);
}

void RegisterTraceListener(TraceListener* listener) { ListenerBroadcaster::Instance().Register(listener); }

}  // namespace Qrl::Pellan
