// Diagnostics beside the store: a recorder of the objects a snapshot adds,
// deletes and locks, and trace listeners with stream-style output.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

// Records the Indexes of added, deleted and locked objects of one snapshot
// while a watch set is attached (nothing attaches one by default).
class LINTARA_API LockDiagnosticsObserver : public ::Pellan::EventObserver {
 public:
  using IndexSet = std::set<::Pellan::Index>;

  explicit LockDiagnosticsObserver(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot);
  ~LockDiagnosticsObserver() override;

  void OnAfterAdd(const ::Pellan::Index& parent, const ::Pellan::Index& object, int32_t kind, bool cascaded) override;
  void OnAfterDelete(const ::Pellan::Index& parent, const ::Pellan::Index& object, int32_t kind,
                     bool cascaded) override;
  void OnLock(const ::Pellan::Index& object, const ::Pellan::String& user, const ::Pellan::String& host) override;
  void OnMultiLock(const ::Pellan::ListT<::Pellan::Index>& objects, const ::Pellan::String& user,
                   const ::Pellan::String& host) override;

  // Recording runs while a watch set is attached; the caller keeps it alive.
  void SetWatchSet(IndexSet* watch) noexcept { watch_ = watch; }
  const IndexSet& GetAdded() const noexcept { return added_; }
  const IndexSet& GetLocked() const noexcept { return locked_; }
  const IndexSet& GetDeleted() const noexcept { return deleted_; }

 private:
  IndexSet added_;
  IndexSet* watch_ = nullptr;
  IndexSet locked_;
  IndexSet deleted_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
};

// The process-wide recorder: set up by the first Acquire on a sub-client of
// its own, torn down by the last Release. Set-up failures are dropped.
class LINTARA_API LockDiagnostics {
 public:
  // The observed snapshot (the first acquirer's; later ones are ignored).
  static ::Pellan::ContainerT<::Pellan::ISnapshot const> Acquire(
      ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot);
  static void Release();
  // The observer while the facility exists and its set-up succeeded.
  static LockDiagnosticsObserver* GetObserver() noexcept;
  static int GetUseCount() noexcept;
};

// A sink of trace output.
class LINTARA_API TraceListener {
 public:
  virtual ~TraceListener();
  virtual void Flush() = 0;
  virtual void NewLine() = 0;
  virtual void Write(const char* text) = 0;
  virtual void SetLevel(int level) = 0;
};

// An Index written as "{" + 16 upper-case hexadecimal digits + "}".
struct IndexWriter {
  ::Pellan::Index index;
};

using TraceManipulator = TraceListener& (*)(TraceListener&);

LINTARA_API TraceListener& operator<<(TraceListener& out, const char* text);
LINTARA_API TraceListener& operator<<(TraceListener& out, const std::string& text);
// " [" + the pointer as a standard stream writes it + "]".
LINTARA_API TraceListener& operator<<(TraceListener& out, const void* pointer);
LINTARA_API TraceListener& operator<<(TraceListener& out, int32_t value);
LINTARA_API TraceListener& operator<<(TraceListener& out, IndexWriter index);
LINTARA_API TraceListener& operator<<(TraceListener& out, TraceManipulator manipulator);

// NewLine, Flush, then level 0.
LINTARA_API TraceListener& EndEntry(TraceListener& out);
LINTARA_API TraceListener& FlushOnly(TraceListener& out);
LINTARA_API TraceListener& Level1(TraceListener& out);
LINTARA_API TraceListener& Level2(TraceListener& out);

// The process-wide listener that forwards everything to each registered
// listener, in registration order; it owns them.
class LINTARA_API ListenerBroadcaster final : public TraceListener {
 public:
  static ListenerBroadcaster& Instance();
  ListenerBroadcaster() = default;
  ListenerBroadcaster(const ListenerBroadcaster&) = delete;
  ListenerBroadcaster& operator=(const ListenerBroadcaster&) = delete;
  ~ListenerBroadcaster() override;

  // Appends a listener once; a second registration of the same one is ignored.
  void Register(TraceListener* listener);
  size_t GetCount() const noexcept { return listeners_.size(); }

  void Flush() override;
  void NewLine() override;
  void Write(const char* text) override;
  void SetLevel(int level) override;

 private:
  std::vector<TraceListener*> listeners_;
};

// Registers a listener with the process-wide broadcaster.
LINTARA_API void RegisterTraceListener(TraceListener* listener);

}  // namespace Qrl::Pellan
