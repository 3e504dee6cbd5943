// Buses: member signals, their database records and the rippers per segment.
// An attached ripper r on segment s of bus b is in b's list for s, in s's
// ripper set, and names b as its bus; the members here keep the links they
// say they keep. When a bus lets go of its rippers, every ripper it still
// lists or holds in a segment set loses the bus, so none keeps a dangling one.
#include "model/buses/bus.h"

#include <algorithm>

#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

bus::bus() : net(OBJ_NET) { ripContext_.setBus(this); }

bus::~bus() { FreeRippers(); }

void bus::ClearIndices() {
  for (const std::string& m : members_) pellanSignals_[m].SetIndex(Pellan::Index());
  object::ClearIndices();
}

int bus::Move(int, int, CTransformation&) { return 0; }

int bus::MBB(point*) { return 0; }

const char* bus::GetSignal(int index) {
  if (index < 0 || static_cast<size_t>(index) >= members_.size()) return "";
  return members_[static_cast<size_t>(index)].c_str();
}

void bus::GetSignalsNames(std::list<std::string>& names) {
  names.assign(members_.begin(), members_.end());
}

void bus::ClearSignals() {
  members_.clear();
  MembersChanged();
  pellanSignals_.clear();
}

void bus::SetPellanSignals(const std::map<std::string, pellanSignal>& signals) {
  if (&signals != &pellanSignals_) pellanSignals_ = signals;
}

const std::list<ripper*>* bus::GetConstRippers(segment* s) const {
  auto it = rippers_.find(s);
  return it == rippers_.end() ? nullptr : &it->second;
}

bool bus::RemoveRipper(segment* s, ripper* r, bool& entryErased) {
  entryErased = false;
  std::list<ripper*>& list = rippers_[s];
  auto it = std::find(list.begin(), list.end(), r);
  if (it == list.end()) return false;
  list.erase(it);
  if (s != nullptr) s->RemoveRipper(r);
  if (list.empty()) {
    rippers_.erase(s);
    entryErased = true;
  }
  return true;
}

bool bus::RemoveRipper(ripper* r, bool& entryErased) {
  entryErased = false;
  for (auto& [s, list] : rippers_) {
    if (std::find(list.begin(), list.end(), r) != list.end()) return RemoveRipper(s, r, entryErased);
  }
  return false;
}

void bus::RemoveSegment(segment* s, bool keep) {
  auto it = rippers_.find(s);
  if (it == rippers_.end()) return;
  std::list<ripper*> moved = std::move(it->second);
  rippers_.erase(it);
  if (!keep && !moved.empty()) {
    std::list<ripper*>& orphans = rippers_[nullptr];
    orphans.splice(orphans.begin(), moved);
  }
  if (s != nullptr) s->RemoveAllRippers();
}

void bus::FreeRippers() {
  for (auto& [s, list] : rippers_) {
    for (ripper* r : list) {
      if (r != nullptr && r->GetBus() == this) r->AttachBus(nullptr);
    }
  }
  rippers_.clear();
  for (segment* s = GetSegments(); s != nullptr; s = s->next) {
    for (ripper* r : s->rippers) {
      if (r != nullptr && r->GetBus() == this) r->AttachBus(nullptr);
    }
    s->RemoveAllRippers();
  }
}

void bus::RemoveAllRippers() {
  for (segment* s = GetSegments(); s != nullptr; s = s->next) s->RemoveAllRippers();
  rippers_.clear();
}

segment* bus::FindRipperSegment(const ripper* r) const {
  for (const auto& [s, list] : rippers_) {
    if (std::find(list.begin(), list.end(), r) != list.end()) return s;
  }
  return nullptr;
}
