// After a sheet is loaded: bus signals whose recorded graphical net is gone
// have their Index cleared, are reported (once per bus), and get an action
// that rewrites the bus's "___Signals" at the sheet's next store. Loading
// itself never writes the database.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "dbstore/bus_store.h"
#include "model/core/object_visitor.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class bus;

namespace Qrl::Pellan {

class ErrorCounter;

// Rewrites one bus's "___Signals" with the text fixed when it was made.
// Runs at the next store; any failure makes it do nothing.
class LINTARA_API BusSignalsRewriteAction final : public IUpdateAction {
 public:
  BusSignalsRewriteAction(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, bus* b);
  void Run() override;

  const ::Pellan::Index& GetBusIndex() const noexcept { return bus_; }
  const std::string& GetText() const noexcept { return text_; }

 private:
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::Index bus_;
  std::string text_;
};

class LINTARA_API BusSignalCheckVisitor final : public ObjectVisitor {
 public:
  // Opens the snapshot's unique-id manager; its failure is thrown.
  BusSignalCheckVisitor(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, block* b, ErrorCounter* errors);
  BusSignalCheckVisitor(const BusSignalCheckVisitor&) = delete;
  BusSignalCheckVisitor& operator=(const BusSignalCheckVisitor&) = delete;

  using ObjectVisitor::VisitBus;
  void VisitBus(bus* b) override;
  // Hands the actions made so far over, in order.
  std::list<std::unique_ptr<IUpdateAction>> TakeActions() noexcept { return std::move(actions_); }

 private:
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::IUIDManager uids_;
  block* block_;
  ErrorCounter* errors_;
  std::list<std::unique_ptr<IUpdateAction>> actions_;
};

// Checks every bus of the loaded block and appends the rewrite actions made
// to `pending` (the sheet queues them, or drops them for a read-only sheet).
LINTARA_API void CheckBusSignals(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, block* b,
                                 ErrorCounter* errors, std::list<std::unique_ptr<IUpdateAction>>& pending);

}  // namespace Qrl::Pellan
