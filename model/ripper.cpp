// Rippers: placement on a symbol, the ripper numbers and the signal-map
// look-ups. Callers detach a ripper from its bus (ClearRelations) before
// freeing it; freeing a whole block frees buses before rippers.
#include "model/ripper.h"

#include "model/bus.h"
#include "model/component_place.h"

namespace {
int g_ripper_number = 0;
}  // namespace

ripper::ripper(block* symbol, int x, int y, bus* b, net* ripped, int orientation, bool busRipper)
    : net_(ripped), bus_(b), busRipper_(busRipper) {
  Init(symbol, x, y, orientation);
}

ripper::~ripper() { map_.clear(); }

int ripper::Move(int, int, CTransformation&) { return 0; }

void ripper::Init(block* symbol, int x, int y, int orientation) {
  SetSymbol(symbol);
  SetStretch(1.0, 1.0);
  SetPosition(x, y);
  SetScale(1.0f);
  SetCableType(kNoCableType);
  SetCablingObjType(static_cast<char>(kNoCablingObjType));
  SetOrientation(static_cast<int8_t>(orientation));
  q_set_comp_mbb(this);
  number_ = CreateUniqueRipperNumber();
}

int ripper::CreateUniqueRipperNumber() { return ++g_ripper_number; }

int ripper::NetSignal2BusSignalId(int netSignal) const {
  auto it = map_.find(netSignal);
  return it == map_.end() ? -1 : it->second;
}

int ripper::BusSignal2NetSignal(int busSignal) const {
  for (const auto& [netSignal, mapped] : map_) {
    if (mapped == busSignal) return netSignal;
  }
  return -1;
}
