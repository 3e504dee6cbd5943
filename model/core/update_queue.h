// The change collector of a block: every change of an object of a
// database-backed block is registered here and stored in one go.
#pragma once

#include <memory>

#include "platform/db/pellan_index.h"
#include "runtime/export.h"

class object;

namespace Qrl {

// An action queued to run when the queue stores.
class LINTARA_API IUpdateAction {
 public:
  virtual ~IUpdateAction();
  virtual void Run() = 0;
};

class LINTARA_API IUpdateQueue {
 public:
  // Records that an object was added or changed.
  virtual void RegisterUpdate(object* o) = 0;
  // Queues an action; the queue owns it.
  virtual void AddAction(std::unique_ptr<IUpdateAction> action) = 0;
  // Records that an object is being removed.
  virtual void RegisterRemove(object* o) = 0;
  virtual void RemoveFromRegisterRemove(const ::Pellan::Index& index) = 0;
  // Writes everything recorded; a failure leaves as a thrown std::string.
  virtual void Store(bool transaction) = 0;
  virtual void Discard() = 0;
  virtual void SetEnableUpdates(bool enable) = 0;
  virtual void UpdateBlock() = 0;
  virtual ~IUpdateQueue() = 0;
};

// The queue of a block that stores nowhere: every operation does nothing.
class LINTARA_API NullUpdateQueue final : public IUpdateQueue {
 public:
  void RegisterUpdate(object*) override {}
  void AddAction(std::unique_ptr<IUpdateAction>) override {}
  void RegisterRemove(object*) override {}
  void RemoveFromRegisterRemove(const ::Pellan::Index&) override {}
  void Store(bool) override {}
  void Discard() override {}
  void SetEnableUpdates(bool) override {}
  void UpdateBlock() override {}
  ~NullUpdateQueue() override;
};

}  // namespace Qrl
