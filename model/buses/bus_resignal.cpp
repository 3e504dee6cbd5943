// Member signals of a bus: finding, setting and copying them, the database
// records that follow them by position, signal usage, and the re-signalling
// that keeps every ripper on the member of its name after a label change.
// FindSignal answers through an index of comparison keys built on first use
// after each change of the members or of the project bracket style, so that
// re-signalling a wide bus with many rippers stays linear.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/buses/bus.h"
#include "model/buses/bus_rippers.h"
#include "model/buses/bus_signals.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/object_visitor.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pass_through_internal.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "model/rippers/ripper_trace.h"
#include "model/rippers/ripper_trace_internal.h"

namespace {

bool InRange(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// Every net reached from start through pass-through pins of components that
// share a pin label, each once (start excluded), in walk order.
std::vector<net*> PassThroughNets(net* start) {
  std::vector<net*> order;
  std::unordered_set<const net*> seen;
  PassThroughPeers peers(PinLabelName);
  WalkPassThroughNets(
      start, peers, seen,
      [&](net* n) {
        if (n != start) order.push_back(n);
        return true;
      },
      [] { return false; });
  return order;
}

}  // namespace

// ---- Virtual operations ----

object* bus::CloneObject() const {
  bus* copy = q_alloc_bus();
  if (copy != nullptr) copy->CopyState(*this);
  return copy;
}

void bus::ClearRelations() {
  ClearNCPRelations();
  ClearNetRelations();
  ClearBusRelations();
}

void bus::AfterLabelChange() {
  std::set<net*> done;
  AfterLabelChange(done);
}

// ---- Finding and setting members ----

int bus::FindSignal(const std::string& name) const {
  if (members_.empty()) return -1;
  const std::string style = GetProjectBracketStyle();
  if (!signalIndexValid_ || style != signalIndexStyle_) {
    signalIndex_.clear();
    signalIndex_.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) signalIndex_.emplace(SignalNameKey(members_[i], style), static_cast<int>(i));
    signalIndexStyle_ = style;
    signalIndexValid_ = true;
  }
  auto it = signalIndex_.find(SignalNameKey(name, style));
  return it == signalIndex_.end() ? -1 : it->second;
}

int bus::FindSignal(const char* name) const { return name == nullptr ? -1 : FindSignal(std::string(name)); }

void bus::SetSignals(const char* label) {
  std::vector<std::string> old = std::move(members_);
  members_.clear();
  const std::string text = label != nullptr ? label : "";
  ExpandBusLabel(text, members_);
  if (members_.empty()) members_.push_back(text);
  MembersChanged();
  CompileSignals(old);
  RegisterWithBlock();
}

void bus::SetSignals(const std::list<std::string>& names) {
  std::vector<std::string> old = std::move(members_);
  members_.assign(names.begin(), names.end());
  MembersChanged();
  CompileSignals(old);
  RegisterWithBlock();
}

void bus::CompileSignals(const std::vector<std::string>& old) {
  // Old name -> new name by position; the first position of a name wins.
  std::unordered_map<std::string, const std::string*> renamed;
  const size_t paired = std::min(old.size(), members_.size());
  for (size_t i = 0; i < paired; ++i) renamed.emplace(old[i], &members_[i]);
  std::map<std::string, pellanSignal> records = std::move(pellanSignals_);
  pellanSignals_.clear();
  for (const auto& [name, record] : records) {
    auto it = renamed.find(name);
    if (it != renamed.end()) pellanSignals_[*it->second].SetIndex(record.GetIndex());
  }
}

void bus::RegisterWithBlock() {
  if (block* b = GetBlock()) b->RegisterUpdate(this);
}

// ---- Database records ----

bus::pellanSignal& bus::GetPellanSignal(int index) {
  return pellanSignals_[InRange(index, members_.size()) ? members_[static_cast<size_t>(index)] : std::string()];
}

void bus::CleanPellanSignals() {
  const std::unordered_set<std::string> names(members_.begin(), members_.end());
  std::erase_if(pellanSignals_, [&](const auto& entry) {
    return entry.second.GetIndex().IsEmpty() || names.count(entry.first) == 0;
  });
}

// ---- Signal usage ----

void bus::GetSignalUsage(std::list<int>& out, bool used) {
  std::vector<bool> inUse(members_.size(), false);
  for (RipperIterator it(*this); it.IsValid(); ++it) {
    if (*it == nullptr) continue;
    for (const auto& [netSignal, busSignal] : (*it)->GetSignalMap()) {
      if (InRange(busSignal, inUse.size())) inUse[static_cast<size_t>(busSignal)] = true;
    }
  }
  out.clear();
  for (size_t i = 0; i < inUse.size(); ++i) {
    if (inUse[i] == used) out.push_back(static_cast<int>(i));
  }
}

void bus::GetUsedSignals(std::list<int>& out) { GetSignalUsage(out, true); }
void bus::GetUnusedSignals(std::list<int>& out) { GetSignalUsage(out, false); }

void bus::GetUsedSignalsNames(std::list<std::string>& out) {
  std::list<int> indexes;
  GetUsedSignals(indexes);
  out.clear();
  for (int i : indexes) out.emplace_back(GetSignal(i));
}

void bus::GetUnusedSignalsNames(std::list<std::string>& out) {
  std::list<int> indexes;
  GetUnusedSignals(indexes);
  out.clear();
  for (int i : indexes) out.emplace_back(GetSignal(i));
}

// ---- Labels ----

bool bus::NeedSignalUpdate() const {
  std::string label;
  GetLabel(label);
  std::vector<std::string> expected;
  ExpandBusLabel(label, expected);
  // SetSignals keeps a label without members as the one member.
  if (expected.empty()) expected.push_back(label);
  return expected != members_;
}

std::string bus::GetBundle() const {
  std::string label;
  GetLabel(label);
  return ExpandBundle(label);
}

void bus::RenameRippedNets(bool reg) {
  block* b = GetBlock();
  for (RipperIterator it(*this); it.IsValid(); ++it) {
    ripper* r = *it;
    net* n = r != nullptr ? r->GetNet() : nullptr;
    if (n == nullptr || n->IsBus()) continue;
    text* label = n->GetLabelStruct();
    if (label == nullptr) continue;
    const int busSignal = r->NetSignal2BusSignalId(0);
    const std::string name = InRange(busSignal, members_.size()) ? members_[static_cast<size_t>(busSignal)] : "";
    label->SetString(name.c_str(), label->GetPropType());
    if (reg && b != nullptr) b->RegisterUpdate(label);
  }
  if (reg) RegisterWithBlock();
}

void bus::BuildSignalInfo(SignalInfoMap& out) {
  for (RipperIterator it(*this); it.IsValid(); ++it) {
    ripper* r = *it;
    if (r == nullptr) continue;
    net* ripped = r->GetNet();
    const int ripCount = ripped != nullptr ? ripped->NumSignals() : 0;
    for (const auto& [netSignal, busSignal] : r->GetSignalMap()) {
      signal_info info{netSignal, busSignal, std::string(), std::string(), r};
      if (ripped != nullptr && netSignal >= 0 && netSignal < ripCount) info.netSignalName = ripped->GetSignal(netSignal);
      if (InRange(busSignal, members_.size())) info.busSignalName = members_[static_cast<size_t>(busSignal)];
      out[busSignal].push_back(std::move(info));
    }
  }
}

void bus::SignalReconnect(const SignalInfoMap& recorded, std::set<net*>& done) {
  std::set<int> taken;
  std::vector<std::pair<int, const std::list<signal_info>*>> lost;
  std::vector<std::pair<int, const std::list<signal_info>*>> ambiguous;
  std::vector<ripper*> remembered;
  std::unordered_set<ripper*> rememberedSet;

  auto registerRipper = [](ripper* r) {
    if (block* b = r->GetBlock()) b->RegisterUpdate(r);
  };
  auto remember = [&](const signal_info& info) {
    if (info.netSignalName == info.busSignalName && rememberedSet.insert(info.rip).second) remembered.push_back(info.rip);
  };
  auto move = [&](const signal_info& info, int to) {
    info.rip->Disconnect(info.netSignal);
    BusConnectRipper(*info.rip, info.netSignal, to);
    registerRipper(info.rip);
  };
  auto drop = [&](const signal_info& info) {
    info.rip->Disconnect(info.netSignal);
    registerRipper(info.rip);
  };

  // Moves are traced together once the pairs stand as they end up.
  ConnectionTraceBatch batch;
  // 1. Old signals whose ripped names now name exactly one member move there.
  for (const auto& [k, records] : recorded) {
    int count = 0;
    int g = -1;
    for (const signal_info& info : records) {
      const int f = FindSignal(info.netSignalName);
      if (f != -1 && count++ == 0) g = f;
    }
    if (count == 1) {
      for (const signal_info& info : records) {
        if (info.rip == nullptr) continue;
        move(info, g);
        remember(info);
      }
      taken.insert(g);
    } else if (count == 0) {
      lost.emplace_back(k, &records);
    } else {
      ambiguous.emplace_back(k, &records);
    }
  }
  // 2. Lost signals: dropped where another signal took their place.
  for (const auto& [k, records] : lost) {
    for (const signal_info& info : *records) {
      if (info.rip == nullptr) continue;
      if (taken.count(k) != 0) {
        drop(info);
      } else {
        remember(info);
      }
    }
  }
  // 3. Ambiguous signals: each record on its own name.
  for (const auto& [k, records] : ambiguous) {
    for (const signal_info& info : *records) {
      if (info.rip == nullptr) continue;
      const int f = FindSignal(info.netSignalName);
      if (f != -1) {
        move(info, f);
        remember(info);
      } else if (taken.count(k) != 0) {
        drop(info);
      } else {
        remember(info);
      }
    }
  }
  batch.Run();
  // 4. Ripped nets named after their member follow the change.
  for (ripper* r : remembered) {
    net* n = r->GetNet();
    if (n == nullptr || n == this) continue;
    if (n->IsBus()) {
      static_cast<bus*>(n)->AfterLabelChange(done);
    } else {
      n->AfterLabelChange();
    }
  }
  // 5. Pairs that point past either side's signals go.
  for (RipperIterator it(*this); it.IsValid(); ++it) {
    if (*it != nullptr && BusDisconnectInvalid(**it)) registerRipper(*it);
  }
}

void bus::AfterLabelChange(std::set<net*>& done) {
  if (!done.insert(this).second) return;
  std::string label;
  GetLabel(label);
  SignalInfoMap recorded;
  BuildSignalInfo(recorded);

  // Every bus the trace of each member reaches registers with this block;
  // one tracer serves every member, each ripper indexed once.
  auto registerReachedBuses = [this] {
    block* b = GetBlock();
    if (b == nullptr) return;
    BusUpdateVisitor visitor(b);
    SignalTraceVisitor tracer(visitor);
    const int count = NumSignals();
    for (int i = 0; i < count; ++i) tracer.TraceBuses(this, i);
  };

  registerReachedBuses();
  SetSignals(label.c_str());
  SignalReconnect(recorded, done);
  CleanRippers();
  net::SignalReconnect();
  for (net* n : PassThroughNets(this)) {
    if (n->IsBus() && n->GetLabelStruct() == nullptr) {
      std::string derived;
      n->GetLabel(derived);
      static_cast<bus*>(n)->SetSignals(derived.c_str());
    }
  }
  registerReachedBuses();
}

// ---- Copying and comparison ----

void bus::CopyState(const bus& other) {
  if (this == &other) return;
  // Let go of the rippers while their segments still exist: the net copy
  // replaces the segment chain.
  ClearBusRelations();
  net::CopyState(other);
  for (auto& [s, list] : rippers_) {
    if (s == nullptr) continue;
    for (ripper* r : list) {
      if (r != nullptr && r->GetBus() == this) r->AttachBus(nullptr);
    }
  }
  std::erase_if(rippers_, [](const auto& entry) { return entry.first != nullptr; });
  members_ = other.members_;
  MembersChanged();
  pellanSignals_ = other.pellanSignals_;
  ripContext_ = other.ripContext_;
  ripContext_.setBus(this);
}

void bus::SetBusData(const bus& other) {
  if (this == &other) return;
  rippers_ = other.rippers_;
  members_ = other.members_;
  MembersChanged();
  pellanSignals_ = other.pellanSignals_;
}

bool bus::operator==(const bus& other) const { return net::operator==(other) && members_ == other.members_; }
