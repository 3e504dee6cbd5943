// Generated ripper symbols. Sizes come from the configuration in memory
// units: W the symbol width, A the arrow half-height, B the bus band width
// ("BUSWIDTH_HR"). Every block has one pin at (W, 0) facing right, holds a
// reference for the loaded-symbol list and one for its slot's caller.
#include "model/rippers/ripper_symbols.h"

#include <initializer_list>
#include <utility>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/nets/component_symbols.h"
#include "model/nets/pin.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

using Qrl::Metrics::Resolutions;
using Pt = std::pair<int, int>;

struct Sizes {
  int w, a, b, h;
};

Sizes CurrentSizes() {
  Sizes s{};
  s.w = static_cast<int>(Resolutions::Cfg2Env(254000));
  s.a = static_cast<int>(Resolutions::Cfg2Env(50800));
  s.b = static_cast<int>(Resolutions::Cfg2Env(Qrl::iAppConfigurationUtils::Instance().GetIntValue("BUSWIDTH_HR")));
  s.h = s.w / 2;
  return s;
}

// A line (thickness 0) through the points in order.
simple_object* MakeLine(std::initializer_list<Pt> pts) {
  simple_object* line = q_alloc_line();
  if (line == nullptr) return nullptr;
  point* list = nullptr;
  for (auto it = std::rbegin(pts); it != std::rend(pts); ++it) list = q_add_point(it->first, it->second, list);
  line->SetPoints(list);
  line->SetThickness(0);
  return line;
}

// An extra marking line of the mapped variants, appended without an id.
void AppendMark(block* b, std::initializer_list<Pt> pts) {
  simple_object* line = MakeLine(pts);
  if (line == nullptr) return;
  line->SetColor(0xFF00);
  line->SetThickness(3);
  b->InsertLast(line);
}

GeneratedSymbolBlock* NewSymbolBlock(const char* name, const Sizes& s) {
  auto* b = new GeneratedSymbolBlock();
  b->SetNameOwned(kzStringDup(name));
  b->SetLibraryOwned(kzStringDup("run-time generated"));
  b->SetSheetName(Qrl::Model::GeneratedSymbolSheetName());
  b->SetBlockType(1);
  pin* p = q_alloc_pin();
  if (p != nullptr) {
    p->SetId(b->GetLastId());
    p->SetFirstEnd(s.w, 0);
    p->SetSecondEnd(s.w, 0);
    p->SetSide(pin::SIDE_RIGHT);
    b->AddObject(p, false);
  }
  return b;
}

// One more reference (the slot's), then the end of the loaded-symbol list
// with the list's reference.
GeneratedSymbolBlock* Publish(GeneratedSymbolBlock* b) {
  q_copy_block(b);
  q_copy_block(b);
  q_dtypes[KIND_SYMBOL].blocks.push_back(b);
  return b;
}

GeneratedSymbolBlock* BuildBusBlock(const char* name) {
  const Sizes s = CurrentSizes();
  GeneratedSymbolBlock* b = NewSymbolBlock(name, s);
  b->SetExtents(0, 0, s.w, s.w);
  if (simple_object* band = MakeLine({{s.w, -s.b}, {0, s.w - s.b}, {0, s.w}, {s.b, s.w}, {s.w, s.b}, {s.w, -s.b}})) {
    band->SetFillStyle(1);
    b->AddObject(band, false);
  }
  return b;
}

GeneratedSymbolBlock* BuildRipper() {
  const Sizes s = CurrentSizes();
  GeneratedSymbolBlock* b = NewSymbolBlock("referenceRipperSymbol", s);
  b->SetExtents(0, static_cast<int32_t>(Resolutions::Cfg2Env(-254000) / 2), s.w, s.h);
  const int h = s.h, a = s.a;
  if (simple_object* outline = MakeLine({{h + a, 0}, {h, -a}, {a, -a}, {0, 0}, {a, a}, {h, a}, {h + a, 0}})) {
    outline->SetFillStyle(1);
    b->AddObject(outline, false);
  }
  if (simple_object* stub = MakeLine({{h + a, 0}, {s.w, 0}})) b->AddObject(stub, false);
  return Publish(b);
}

GeneratedSymbolBlock* BuildBus() { return Publish(BuildBusBlock("referenceBusRipperSymbol")); }

GeneratedSymbolBlock* BuildIdentity() {
  const Sizes s = CurrentSizes();
  GeneratedSymbolBlock* b = BuildBusBlock("referenceBusRipperSymbol");
  AppendMark(b, {{s.w, 0}, {0, s.w}});
  return Publish(b);
}

GeneratedSymbolBlock* BuildReversed() {
  const Sizes s = CurrentSizes();
  GeneratedSymbolBlock* b = BuildBusBlock("referenceBusRipperSymbol");
  AppendMark(b, {{s.w, s.b}, {0, s.w - s.b}});
  AppendMark(b, {{s.w, -s.b}, {s.b, s.w}});
  return Publish(b);
}

GeneratedSymbolBlock* g_ripper = nullptr;
GeneratedSymbolBlock* g_busRipper = nullptr;
GeneratedSymbolBlock* g_identity = nullptr;
GeneratedSymbolBlock* g_reversed = nullptr;

}  // namespace

// The slot keeps the list's reference and one more of its own; each call
// adds the caller's.
static block* FromSlot(GeneratedSymbolBlock** slot, GeneratedSymbolBuilder build) {
  return q_get_generated_block(slot, build);
}

block* GetRipperSymbolBlock() { return FromSlot(&g_ripper, BuildRipper); }
block* GetBusRipperSymbolBlock() { return FromSlot(&g_busRipper, BuildBus); }
block* GetIdentityBusRipperSymbolBlock() { return FromSlot(&g_identity, BuildIdentity); }
block* GetReversedBusRipperSymbolBlock() { return FromSlot(&g_reversed, BuildReversed); }

block* BuildBusRipperSymbol() { return BuildBus(); }
