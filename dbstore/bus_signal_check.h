// After a sheet is loaded: bus signals whose recorded graphical net is gone
// have their Index cleared, are reported (once per bus), and get an action
// that rewrites the bus's "___Signals" at the sheet's next store. Loading
// itself never writes the database.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "model/core/object_visitor.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class bus;

namespace Qrl::Pellan {

class ErrorCounter;

// ---- The bus-attribute helpers this check needs (the bus store shares them) ----
// The "___Signals" text of the bus as its records are now: "pos,Index" for
// every member whose record holds an Index, joined with commas.
LINTARA_API std::string FormatBusSignals(bus* b);
// A locked handle of the bus; failures thrown.
LINTARA_API ::Pellan::MutableContainerT<::Pellan::IBus> LockBus(const ::Pellan::ContainerT<::Pellan::IBus const>& bus);
// Writes the library attribute (under its mangled name) unless it already
// holds the value; a failed read counts as a differing value. Failures of
// the write thrown; answers whether it wrote.
LINTARA_API bool SetBusAttributeIfChanged(const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                          const std::string& name, const std::string& value);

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
