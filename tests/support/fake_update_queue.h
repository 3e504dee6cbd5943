// Update queues for tests: one that ignores everything, for tests to override
// the operations they watch, one that records the registered objects, and one
// that keeps the actions added to it.
#pragma once

#include <memory>
#include <vector>

#include "model/core/update_queue.h"

namespace test_support {

class QuietQueue : public Qrl::IUpdateQueue {
 public:
  void RegisterUpdate(object*) override {}
  void AddAction(std::unique_ptr<Qrl::IUpdateAction>) override {}
  void RegisterRemove(object*) override {}
  void RemoveFromRegisterRemove(const Pellan::Index&) override {}
  void Store(bool) override {}
  void Discard() override {}
  void SetEnableUpdates(bool) override {}
  void UpdateBlock() override {}
};

// Appends every object registered for update to a list the test owns.
class RecordingQueue : public QuietQueue {
 public:
  explicit RecordingQueue(std::vector<object*>* log) : log_(log) {}
  void RegisterUpdate(object* o) override { log_->push_back(o); }

 private:
  std::vector<object*>* log_;
};

// Keeps every action added, for the test to run or inspect.
class KeepingQueue final : public QuietQueue {
 public:
  void AddAction(std::unique_ptr<Qrl::IUpdateAction> a) override { actions.push_back(std::move(a)); }
  std::vector<std::unique_ptr<Qrl::IUpdateAction>> actions;
};

}  // namespace test_support
