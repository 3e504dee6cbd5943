// Stale bus-signal records found at load, and their repair at the next store.
#include "dbstore/bus_signal_check.h"

#include "dbload/db_access.h"
#include "dbload/load_diagnostics.h"
#include "model/buses/bus.h"
#include "model/core/block.h"

namespace Qrl::Pellan {

namespace {
constexpr int kBusSignalGone = 12004;
const char* const kSignalsAttribute = "___Signals";
}  // namespace

// Takes the bus's Index and formatted text now and keeps no pointer to it, so Run does not need
// the bus object to still exist.
BusSignalsRewriteAction::BusSignalsRewriteAction(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, bus* b)
    : snapshot_(std::move(snapshot)), bus_(b->GetIndex()), text_(FormatBusSignals(b)) {}

void BusSignalsRewriteAction::Run() {
  try {
    ::Pellan::MutableContainerT<::Pellan::IBus> locked = LockBus(GetBusByIndex(snapshot_, bus_));
    // A bus that can't be locked is skipped without an error.
    if (locked.IsValid()) SetBusAttributeIfChanged(locked, kSignalsAttribute, text_);
  } catch (...) {
    // A repair that cannot be made must not fail the store.
  }
}

BusSignalCheckVisitor::BusSignalCheckVisitor(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, block* b,
                                             ErrorCounter* errors)
    : snapshot_(std::move(snapshot)), block_(b), errors_(errors) {
  ::Pellan::ThrowIfFailed(snapshot_->GetUIDManager(uids_));
}

void BusSignalCheckVisitor::VisitBus(bus* b) {
  bool stale = false;
  const int n = b->NumSignals();
  for (int i = 0; i < n; ++i) {
    bus::pellanSignal& signal = b->GetPellanSignal(i);
    // A signal with no recorded net has nothing to look up and doesn't make the bus stale.
    if (signal.GetIndex().IsEmpty()) continue;
    ::Pellan::ContainerT<::Pellan::INetQrl const> qrlNet;
    // A failed lookup counts as gone, just like one that succeeds but yields no net.
    if (uids_.GetQrlNet(qrlNet, signal.GetIndex()).IsSuccess() && qrlNet.IsValid()) continue;
    // Must come before the action is made below, since its constructor formats the signals as they
    // then stand.
    signal.SetIndex(::Pellan::Index());
    stale = true;
  }
  if (!stale) return;
  if (errors_ != nullptr) {
    std::string label;
    b->GetLabel(label);
    errors_->Report(kBusSignalGone, label);
  }
  // Made even without an error counter. With 5 signals of which 2 are gone, the bus gets one
  // report and one action.
  actions_.push_back(std::make_unique<BusSignalsRewriteAction>(snapshot_, b));
}

void CheckBusSignals(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, block* b,
                     ErrorCounter* errors, std::list<std::unique_ptr<IUpdateAction>>& pending) {
  if (b == nullptr) return;
  BusSignalCheckVisitor visitor(snapshot, b, errors);
  for (object* o : b->GetObjects()) visitor.Visit(o);
  // Goes after the actions already pending, keeping their order.
  pending.splice(pending.end(), visitor.TakeActions());
}

}  // namespace Qrl::Pellan
