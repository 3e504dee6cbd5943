// Ripper conversion: components placed from a ripper symbol (SYMTYPE=RIPPER)
// become ripper objects of the bus on their bus-side pin, one per net-side
// pin, with the nets routed on the grid to the new rippers' pins. Rippers as
// this library writes them (instances of its built ripper symbols) become
// the same rippers again, where they were.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/bus_signals.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/net_geometry.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/migrate/migrate.h"
#include "sheetfiles/migrate/migrate_internal.h"

namespace Qrl::SheetFiles::Migration {

namespace {

// A staircase never takes more steps than this; longer ones take longer steps.
constexpr int64_t kMaxGridSteps = 1000;

struct NetSide {
  net* n;
  joint* j;
  std::string pin;
  int bit = -1;          // member index of the pin's BIT attribute, -1 without
  bool hasBit = false;   // the pin has a BIT attribute, of this value
  std::string bitValue;
};

struct RipperDescription {
  bus* b;
  joint* busJoint;
  std::vector<NetSide> sides;
};

struct RelinkPair {
  net* n;
  joint* j;
  net* other;
  joint* otherJoint;
};

struct Span {
  int64_t low = 0, high = 0;
  int below = 0;  // joints whose coordinate is smaller than the reference
};

int64_t FloorToGrid(int64_t v, int64_t grid) {
  int64_t q = v / grid;
  if (v % grid != 0 && v < 0) --q;
  return q * grid;
}

// The net-side joints across one axis: low snapped down to the grid, high one
// grid step past the largest, snapped down.
Span RipperNetSpan(const std::vector<NetSide>& sides, int64_t grid, bool alongX, int64_t reference) {
  Span span;
  bool first = true;
  int64_t lo = 0, hi = 0;
  for (const NetSide& s : sides) {
    const int64_t v = alongX ? s.j->x : s.j->y;
    lo = first ? v : std::min(lo, v);
    hi = first ? v : std::max(hi, v);
    first = false;
    if (v < reference) ++span.below;
  }
  span.low = FloorToGrid(lo, grid);
  span.high = FloorToGrid(hi + grid, grid);
  return span;
}

int Clamp32(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int64_t GridStep() {
  const long grid = Qrl::Metrics::Resolutions::Cfg2Env(Qrl::iAppConfigurationUtils::Instance().GetIntValue("GRID_HR"));
  return grid > 0 ? grid : 1;
}

// A pin joint of a removed ripper symbol: slots cleared, one type down (a pin
// becomes an end, a pin on a bus an end on a bus).
void LetGoOfPin(joint* j, const component* c) {
  if (j == nullptr || !j->IsConnected() || j->slot[3] != c) return;
  j->slot[2] = nullptr;
  j->slot[3] = nullptr;
  j->SetRipper(false);
  j->SetType(j->Type() - 1);
}

void MakePlainEnd(joint* j) {
  if (j == nullptr) return;
  if (j->IsConnected()) {
    j->slot[2] = nullptr;
    j->slot[3] = nullptr;
  }
  j->SetRipper(false);
  j->SetType(JOINT_END);
}

// Takes the component, its texts and its pin links out of the block.
void RemoveComponent(block* b, component* c) {
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) LetGoOfPin(m->j, c);
  }
  std::vector<text*> texts;
  for (text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) texts.push_back(t);
  c->ClearNCPRelations();
  for (text* t : texts) {
    b->RemoveObject(t);
    q_free_generic(t);
  }
  b->RemoveObject(c);
  q_free_comp(c);
}

std::string AttributeValue(const text* t) { return t != nullptr ? t->GetAttValue() : ""; }

// Sorts the scan found and what it asks of the creation step.
void Scan(block* b, std::vector<RipperDescription>& rippers, std::vector<RelinkPair>& pairs) {
  std::vector<component*> components;
  for (object* o : ObjectsOf(b, OBJ_COMPONENT)) {
    auto* c = static_cast<component*>(o);
    if (!c->IsRipper() && qIsBlockRipperAttrFound(c->GetSymbol()) == 1) components.push_back(c);
  }
  for (component* c : components) {
    block* symbol = c->GetSymbol();
    const std::string which = AttributeValue(q_get_attribute(symbol, "WHICHRIPPED", nullptr));
    net* busNet = nullptr;
    joint* busJoint = nullptr;
    std::vector<NetSide> sides;
    std::vector<std::pair<net*, joint*>> connected;
    for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
      int flags = 0;
      const char* name = k->p != nullptr ? qjGetCompOrPinName(k->p, &flags, symbol) : nullptr;
      const std::string pin = name != nullptr ? name : "";
      const bool busSide = !which.empty() && kzStrCaseEqu(pin.c_str(), which.c_str());
      for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
        if (m->n == nullptr || m->j == nullptr) continue;
        connected.emplace_back(m->n, m->j);
        if (busSide) {
          if (busNet == nullptr) {
            busNet = m->n;
            busJoint = m->j;
          }
          continue;
        }
        text* t = q_get_inst_attribute("BIT", c, k->p);
        if (t == nullptr) t = q_get_attribute(symbol, "BIT", k->p);
        sides.push_back({m->n, m->j, pin, -1, t != nullptr, AttributeValue(t)});
      }
    }
    // A net-side pin on the ripped bus itself would make a ripper from the
    // bus to itself: that joint only lets go of the pin, with the component.
    if (busNet != nullptr) {
      sides.erase(std::remove_if(sides.begin(), sides.end(), [busNet](const NetSide& s) { return s.n == busNet; }),
                  sides.end());
    }
    if (busNet != nullptr && busNet->IsBus()) {
      auto* bb = static_cast<bus*>(busNet);
      for (NetSide& s : sides) {
        if (s.hasBit) s.bit = qjBitSignalIndex(s.bitValue.c_str(), bb);
      }
      rippers.push_back({bb, busJoint, std::move(sides)});
    } else if (busNet != nullptr && !sides.empty()) {
      pairs.push_back({busNet, busJoint, sides.front().n, sides.front().j});
    } else {
      // One side only: its joints let go of the pin.
      for (auto [n, j] : connected) n->DisconnectJoint(j, false);
    }
    RemoveComponent(b, c);
  }
}

// The ripper's pin takes the routed end of the net, and its signal map.
void FinishRipper(ripper* r, const NetSide& side, int64_t grid) {
  connection* k = r->GetConnections();
  if (k != nullptr) {
    int px = side.j->x, py = side.j->y;
    r->GetPinPos(&px, &py);
    joint* end = RouteNetEnd(side.j, side.n, static_cast<int>(grid), px, py);
    if (end != nullptr && (end->Count() <= 2)) {
      end->Connect(k, r, side.n);
      end->SetRipper(true);
    }
  }
  bus* b = r->GetBus();
  if (side.n->IsBus() || (side.n->HasLabel() && side.bit == -1)) {
    r->ConnectByName();
  } else if (side.bit == -1) {
    for (int i = 0, n = b != nullptr ? b->NumSignals() : 0; i < n; ++i) {
      if (SignalNamesEqual(b->GetSignal(i), side.pin)) {
        r->SetSignalMap({{0, i}});
        break;
      }
    }
  } else {
    r->SetSignalMap({{0, side.bit}});
  }
}

void CreateRippers(RipperDescription& d, int64_t grid) {
  bus* B = d.b;
  joint* M = d.busJoint;
  std::vector<NetSide>& sides = d.sides;
  sides.erase(std::remove_if(sides.begin(), sides.end(), [](const NetSide& s) { return s.j->Segment(0) == nullptr; }),
              sides.end());
  const int Q = static_cast<int>(sides.size());
  segment* R = M->Count() > 0 ? M->Segment(0) : nullptr;
  if (R == nullptr || Q == 0) return;
  auto byX = [](bool ascending) {
    return [ascending](const NetSide& a, const NetSide& c) { return ascending ? a.j->x < c.j->x : a.j->x > c.j->x; };
  };
  auto byY = [](bool ascending) {
    return [ascending](const NetSide& a, const NetSide& c) { return ascending ? a.j->y < c.j->y : a.j->y > c.j->y; };
  };
  segment* used = R;
  int64_t startX = 0, startY = 0;
  const segment* D0 = sides.front().j->Segment(0);
  if (R->direction == D0->direction) {
    const bool vertical = R->direction == SEG_VERTICAL;
    const Span span = RipperNetSpan(sides, grid, vertical, vertical ? M->x : M->y);
    const int64_t width = span.high - span.low;
    const bool before = span.below >= Q / 2;
    int64_t x = M->x, y = M->y;
    if (vertical) {
      x += before ? -width : width;
      std::stable_sort(sides.begin(), sides.end(), byX(before));
    } else {
      y += before ? -width : width;
      std::stable_sort(sides.begin(), sides.end(), byY(!before));
    }
    joint* tip = q_new_joint(B, Clamp32(x), Clamp32(y));
    used = q_new_segment(B, M, tip, 1u);
    M->SetType(JOINT_CORNER + JOINT_BUS_OFFSET);
    startX = M->x;
    startY = M->y;
  } else {
    // A single connection starts where several would: at the segment's first
    // joint rather than at the origin.
    startX = R->first->x;
    startY = R->first->y;
    if (R->direction == SEG_VERTICAL) {
      std::stable_sort(sides.begin(), sides.end(), byY(false));
    } else {
      std::stable_sort(sides.begin(), sides.end(), byX(true));
    }
  }
  const bool acrossX = D0->direction == SEG_VERTICAL;
  const Span across = RipperNetSpan(sides, grid, acrossX, 0);
  const int64_t spacing = (across.high - across.low) / Q - 1;
  int64_t offset = 0;
  for (const NetSide& side : sides) {
    segment* D = side.j->Segment(0);
    joint* far = D->first == side.j ? D->second : D->first;
    int64_t x, y;
    int code;
    if (D->direction == SEG_VERTICAL) {
      x = used->first->x - offset;
      y = startY;
      code = (static_cast<int64_t>(D->first->y) + D->second->y) / 2 < startY ? 3 : 7;
    } else {
      x = startX;
      y = used->first->y - offset;
      code = (static_cast<int64_t>(D->first->x) + D->second->x) / 2 < startX ? 4 : 0;
    }
    offset += spacing;
    const int dir = GetSegDir(far, side.j);
    int dx = 0, dy = 0;
    ripper::GetConnectionDisplacement(side.n->IsBus(), code, &dx, &dy);
    x -= dx;
    y -= dy;
    int orientation = CalculateRipperOrientation(used, Clamp32(x), Clamp32(y), dir);
    if (orientation == -1) orientation = 0;
    int tx = 0, ty = 0;
    ripper::GetConnectionDisplacement(side.n->IsBus(), orientation, &tx, &ty);
    segment* taken = ReachPoint(B, used, Clamp32(x + tx), Clamp32(y + ty));
    component* made = B->ConnectNet(side.n, Clamp32(x), Clamp32(y), dir, taken, side.n->IsBus());
    if (made == nullptr) continue;
    made->SetOrientation(static_cast<int8_t>(code));
    FinishRipper(static_cast<ripper*>(made), side, grid);
  }
}

}  // namespace

std::vector<Point> GridPath(int x0, int y0, int x1, int y1, int grid, bool firstVertical) {
  std::vector<Point> out;
  if (x0 == x1 && y0 == y1) return out;
  if (x0 != x1) {
    int64_t step = grid > 0 ? grid : 1;
    const int64_t reach = std::min(std::llabs(static_cast<int64_t>(x1) - x0), std::llabs(static_cast<int64_t>(y1) - y0));
    if (reach / step > kMaxGridSteps) step = reach / kMaxGridSteps + 1;
    auto toward = [step](int64_t from, int64_t to) {
      if (std::llabs(to - from) < step) return to;
      return from < to ? from + step : from - step;
    };
    int64_t x = x0, y = y0;
    while (y != y1) {
      const int64_t nx = toward(x, x1), ny = toward(y, y1);
      if (firstVertical) {
        if (nx != x) out.push_back({static_cast<int>(nx), static_cast<int>(y)});
      } else if (ny != y) {
        out.push_back({static_cast<int>(x), static_cast<int>(ny)});
      }
      out.push_back({static_cast<int>(nx), static_cast<int>(ny)});
      x = nx;
      y = ny;
      if (x == x1) break;
    }
  }
  out.push_back({x1, y1});
  return out;
}

joint* RouteNetEnd(joint* j, net* n, int grid, int x, int y) {
  if (j == nullptr || n == nullptr) return j;
  const segment* first = j->Count() > 0 ? j->Segment(0) : nullptr;
  const bool vertical = first != nullptr && first->direction == SEG_VERTICAL;
  joint* last = j;
  for (const Point& p : GridPath(j->x, j->y, x, y, grid, vertical)) {
    if (p.x == last->x && p.y == last->y) continue;
    joint* next = q_new_joint(n, p.x, p.y);
    q_new_segment(n, last, next, n->IsBus() ? 1u : 0u);
    last = next;
  }
  if (last != j) MergeCollinearSegments(n, nullptr, nullptr, nullptr);
  return last;
}

namespace {

// The signal map a written ripper keeps in its attribute: "net:bus" pairs
// joined by ","; pairs that do not read as two numbers are passed over.
ripper::SignalMap WrittenMap(const std::string& text) {
  ripper::SignalMap map;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const char* first = text.data() + at;
    const char* last = text.data() + end;
    int netSignal = 0, busSignal = 0;
    auto [colon, e1] = std::from_chars(first, last, netSignal);
    if (e1 == std::errc() && colon < last && *colon == ':') {
      auto [rest, e2] = std::from_chars(colon + 1, last, busSignal);
      if (e2 == std::errc() && rest == last && netSignal >= 0 && busSignal >= 0) map[netSignal] = busSignal;
    }
    at = end + 1;
  }
  return map;
}

// The bus segment that holds the point, and its bus.
std::pair<bus*, segment*> BusAt(block* b, int x, int y) {
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_NET || !static_cast<net*>(o)->IsBus()) continue;
    auto* bb = static_cast<bus*>(o);
    if (segment* s = FindNetSegmentAt(bb, x, y, -1)) return {bb, s};
  }
  return {nullptr, nullptr};
}

// One written ripper, an instance of a built ripper symbol: a ripper again
// on the bus under its bus connection point, with its id, place, orientation
// and signal map, the net joint of its pin connected to it. Without a bus
// there or a net on its pin the instance is only dropped (its joint becomes
// an end).
void RestoreRipper(block* b, component* c) {
  net* n = nullptr;
  joint* j = nullptr;
  for (connection* k = c->GetConnections(); k != nullptr && n == nullptr; k = k->next) {
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
      if (m->n != nullptr && m->j != nullptr) {
        n = m->n;
        j = m->j;
        break;
      }
    }
  }
  const int x = c->GetX(), y = c->GetY(), orientation = c->GetOrientation();
  int dx = 0, dy = 0;
  if (n != nullptr) ripper::GetConnectionDisplacement(n->IsBus(), orientation, &dx, &dy);
  auto [bb, s] = n != nullptr ? BusAt(b, Clamp32(int64_t{x} + dx), Clamp32(int64_t{y} + dy)) : std::pair<bus*, segment*>{};
  const text* info = q_get_inst_attribute(kRipperMapAttribute, c, nullptr);
  const ripper::SignalMap map = WrittenMap(AttributeValue(info));
  const object::Id id = c->GetId();
  const int32_t counter = b->GetLastObjectId();
  component* made = bb != nullptr && static_cast<net*>(bb) != n ? bb->ConnectNet(n, x, y, 0, s, n->IsBus()) : nullptr;
  RemoveComponent(b, c);
  if (made == nullptr) return;
  auto* r = static_cast<ripper*>(made);
  b->SetLastObjectId(counter);
  r->SetId(id);
  r->SetPosition(x, y);
  r->SetOrientation(static_cast<int8_t>(orientation));
  r->SetSignalMap(map);
  q_set_comp_mbb(r);
  if (connection* k = r->GetConnections()) j->Connect(k, r, n);
}

}  // namespace

void RestoreWrittenRippers(block* b) {
  std::vector<component*> written;
  for (object* o : ObjectsOf(b, OBJ_COMPONENT)) {
    auto* c = static_cast<component*>(o);
    const block* symbol = c->GetSymbol();
    if (!c->IsRipper() && symbol != nullptr && symbol->GetLibrary() != nullptr &&
        std::strcmp(symbol->GetLibrary(), kGeneratedLibrary) == 0) {
      written.push_back(c);
    }
  }
  for (component* c : written) RestoreRipper(b, c);
}

void MigrateRippers(block* b) {
  std::vector<RipperDescription> rippers;
  std::vector<RelinkPair> pairs;
  Scan(b, rippers, pairs);
  const int64_t grid = GridStep();
  for (RipperDescription& d : rippers) CreateRippers(d, grid);
  for (const RelinkPair& p : pairs) {
    MakePlainEnd(p.j);
    MakePlainEnd(p.otherJoint);
    if (p.n != p.other && p.j != nullptr && p.otherJoint != nullptr) p.j->x = p.otherJoint->x;
  }
}

}  // namespace Qrl::SheetFiles::Migration
