// Delivery of events to the observers of a session's snapshots: in
// registration order; observers removed during a delivery hear nothing more
// of it. A before-handler's throw becomes the failed result that cancels the
// call; throws from after-handlers and notices are dropped (the change stands).
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/db/pellan_events.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_result.h"

namespace Pellan::detail {

class EventHub {
 public:
  // An empty snapshot Index registers for every snapshot.
  void Add(const Index& snapshot, EventObserver* observer);
  bool Remove(const Index& snapshot, EventObserver* observer);
  bool Empty() const noexcept { return live_ == 0; }

  // Calls `call(observer)` on the snapshot's observers (all of them for an
  // empty snapshot Index).
  template <class F>
  Result Before(const Index& snapshot, F&& call) {
    if (Empty()) return Result::Success();
    Result r;
    Deliver(snapshot, [&](EventObserver* o) {
      if (!r) return;
      try {
        call(o);
      } catch (const Result& thrown) {
        r = thrown.IsSuccess() ? Cancelled("an observer cancelled the change") : thrown;
      } catch (const std::exception& e) {
        r = Cancelled(std::string("an observer cancelled the change: ") + e.what());
      } catch (...) {
        r = Cancelled("an observer cancelled the change");
      }
    });
    return r;
  }
  template <class F>
  void After(const Index& snapshot, F&& call) noexcept {
    if (Empty()) return;
    Deliver(snapshot, [&](EventObserver* o) {
      try {
        call(o);
      } catch (...) {
      }
    });
  }

  // Lock notices of a snapshot's objects.
  void Lock(const Index& snapshot, const Index& object, const LockInfo& owner, bool locked) noexcept;
  void MultiLock(const Index& snapshot, const std::vector<Index>& objects, const LockInfo& owner, bool locked) noexcept;

 private:
  struct Entry {
    Index snapshot;
    EventObserver* observer;
  };
  static Result Cancelled(std::string description);
  template <class F>
  void Deliver(const Index& snapshot, F&& each) {
    ++depth_;
    for (size_t i = 0; i < entries_.size(); ++i) {
      EventObserver* o = entries_[i].observer;
      if (o != nullptr && (snapshot.IsEmpty() || entries_[i].snapshot.IsEmpty() || entries_[i].snapshot == snapshot))
        each(o);
    }
    if (--depth_ == 0 && live_ != entries_.size())
      std::erase_if(entries_, [](const Entry& e) { return e.observer == nullptr; });
  }

  std::vector<Entry> entries_;
  size_t live_ = 0;
  int depth_ = 0;
};

}  // namespace Pellan::detail
