// The update queue of a symbol block that belongs to a component definition:
// it gathers the symbol's changes and writes them into the definition and its
// component view at Store (graphics, pins, definition attributes, removals and
// the block-level update). One job list, no lock waiting.
//
// A store is all or nothing: it runs in a transaction of its own, or joins
// the running sheet store's (whose rollback then takes it back too). A
// failed store leaves the definition as it was, gives the symbol's objects
// back the Indexes they had and keeps the gathered edits for the next store;
// a successful one empties the queue. Either way its component and view
// locks are given up. Database and text failures leave it as one
// std::string; other exceptions pass unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class object;
class pin;

namespace Qrl::Pellan {

class CompStoreVisitor;

class LINTARA_API CompUpdateQueue final : public Qrl::IUpdateQueue {
 public:
  // ---- Construction ----
  CompUpdateQueue(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                  ::Pellan::ContainerT<::Pellan::IComp const> definition, block* symbol);
  CompUpdateQueue(const CompUpdateQueue&) = delete;
  CompUpdateQueue& operator=(const CompUpdateQueue&) = delete;
  // Drops what is gathered (nothing is run).
  ~CompUpdateQueue() override;

  // ---- Qrl::IUpdateQueue ----
  void RegisterUpdate(object* o) override;
  // Actions belong to sheets: the action is deleted, not run.
  void AddAction(std::unique_ptr<Qrl::IUpdateAction> action) override;
  void RegisterRemove(object* o) override;
  void RemoveFromRegisterRemove(const ::Pellan::Index&) override {}
  // A transaction another client has open is refused when `transaction` is
  // true; false runs the store inside it (that client commits or rolls back).
  void Store(bool transaction) override;
  void Discard() override;
  void SetEnableUpdates(bool enable) override;
  void UpdateBlock() override;

  // Whether the queue writes through `snapshot`'s session: a queue made
  // before its database was closed (and opened again) does not.
  bool StoresThrough(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot) const;

  // ---- What is gathered (for tests and diagnostics) ----
  size_t RegisteredCount() const noexcept;
  size_t RemovalCount() const noexcept;
  size_t JobCount() const noexcept;
  bool LocksComponent() const noexcept;
  bool LocksView() const noexcept;

 private:
  std::unique_ptr<CompStoreVisitor> visitor_;
};

// Brings the definition's attributes of one name in line with one attribute
// text: the entry whose display record carries the text's id gets the value
// (or goes, for an empty value), a missing one is added, and every other
// attribute of the definition stays.
LINTARA_API void SyncDefinitionAttribute(const ::Pellan::MutableContainerT<::Pellan::ICompViewQrl>& view,
                                         const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                                         ::Pellan::EAttributeType type, const std::string& name,
                                         const std::string& value, int32_t id, bool typeCheck);

// The pin type code of a new definition pin: IN 1, OUT 2, BI 3, else 11, from
// the first pin-type attribute of its chain.
LINTARA_API ::Pellan::EPinType NewPinTypeCode(const pin* p);

}  // namespace Qrl::Pellan
