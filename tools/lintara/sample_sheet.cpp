/*
 * Draws a small schematic through the flat interface and turns the nets of a sheet into sorted
 * text. BuildSampleSheet makes its new block current first, because the helpers add objects
 * without naming a block. Components are placed before the nets are drawn, since ConnectPin
 * matches joints to pins by coordinates. NetLines works from the block it is given, so sheets
 * loaded from elsewhere can be listed and compared too.
 */
#include "sample_sheet.h"
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "runtime/flat_strings.h"

namespace lintara_host {

namespace {

// `sub` is the part of the owner the label goes with: a net's first segment here, null for a
// component.
void AddLabel(net_comp_or_pin* owner, void* sub, const char* name) {
  text* label = q_alloc_label();
  label->SetString(name);
  q_add_object(label);
  q_associate(label, owner, sub);
}

// "nand2": a 100 x 60 body, inputs A and B on the left, output Y on the right.
block* BuildSymbol() {
  block* symbol = q_alloc_block(KIND_SYMBOL);
  // sizeof counts the terminating zero, so 6 bytes are allocated and copied.
  char* name = q_alloc_string(sizeof "nand2");
  std::memcpy(name, "nand2", sizeof "nand2");
  symbol->SetNameOwned(name);
  symbol->SetExtents(0, 0, 100, 60);
  struct PinDef {
    const char* name;
    int x1, y1, x2, y2;
    int8_t side;
  };
  // The first end is the outer tip and the second lies on the body's edge: A runs from x = -20 to
  // 0, Y from 120 to 100. ConnectPin looks for joints at the first end, so the order matters.
  const PinDef pins[] = {{"A", -20, 20, 0, 20, pin::SIDE_LEFT},
                         {"B", -20, 40, 0, 40, pin::SIDE_LEFT},
                         {"Y", 120, 30, 100, 30, pin::SIDE_RIGHT}};
  for (const PinDef& d : pins) {
    pin* p = q_alloc_pin();
    p->SetId(symbol->GetLastId());
    p->SetFirstEnd(d.x1, d.y1);
    p->SetSecondEnd(d.x2, d.y2);
    p->SetSide(d.side);
    symbol->AddObject(p, false);
    text* label = q_alloc_label();
    label->SetString(d.name);
    p->AddText(label);
  }
  return symbol;
}

component* Place(block* symbol, int x, int y, const char* name) {
  component* c = q_alloc_comp();
  c->SetId(q_get_next_id());
  c->SetSymbol(symbol);
  c->SetPosition(x, y);
  q_add_object(c);
  q_add_comp_cnts(c);
  q_set_comp_mbb(c);
  AddLabel(c, nullptr, name);
  return c;
}

// A net (or wire) drawn through the points, its joints cleaned up.
net* Draw(net* n, std::initializer_list<std::pair<int, int>> points) {
  n->SetId(q_get_next_id());
  q_add_object(n);
  std::vector<joint*> joints;
  for (auto [x, y] : points) joints.push_back(q_new_joint(n, x, y));
  for (size_t i = 1; i < joints.size(); ++i) q_new_segment(n, joints[i - 1], joints[i], 0);
  // Only inner joints are cleaned up: three points give two segments and one cleanup, two points
  // give none. Writing i + 1 keeps the unsigned bound from wrapping when the list is empty.
  for (size_t i = 1; i + 1 < joints.size(); ++i) q_joint_cleanup(joints[i], n);
  return n;
}

// Connects the net's joint that lies on the named pin of the component.
void ConnectPin(net* n, component* c, const char* pinName) {
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    if (k->p->Label() != pinName) continue;
    int32_t x = k->p->GetX1(), y = k->p->GetY1();
    // Pin ends are in symbol coordinates, and the component's transform takes them to the sheet: A
    // of U2, placed at (300, 0), goes from (-20, 20) to (280, 20). The pop undoes the push before
    // the search goes on.
    q_push_comp_tr(c);
    t_point(&x, &y);
    q_pop_comp_tr(c);
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      // The match is exact, so a net has to be drawn to the very point of the pin's tip.
      if (j->x != x || j->y != y || cbl_can_connect(k, n) == 0) continue;
      j->Connect(k, c, n);
      q_set_jside(j, c);
      return;
    }
  }
  // Also reached when the component has no connection of that name; the building goes on either
  // way.
  std::printf("  (no joint of the net lies on %s.%s)\n", c->Label().c_str(), pinName);
}

}  // namespace

block* BuildSampleSheet() {
  block* sheet = q_alloc_block(KIND_SCHEMATIC);
  q_copy_block(sheet);
  q_set_block(sheet);
  block* symbol = BuildSymbol();
  component* u1 = Place(symbol, 0, 0, "U1");
  component* u2 = Place(symbol, 300, 0, "U2");

  net* clk = Draw(q_alloc_net(), {{120, 30}, {200, 30}, {280, 20}});
  ConnectPin(clk, u1, "Y");
  ConnectPin(clk, u2, "A");
  AddLabel(clk, clk->GetSegments(), "CLK");

  net* in = Draw(q_alloc_net(), {{-20, 20}, {-100, 20}, {-100, 200}});
  ConnectPin(in, u1, "A");
  AddLabel(in, in->GetSegments(), "DATA_IN");

  net* enable = Draw(q_alloc_net(), {{-20, 40}, {-60, 40}});
  ConnectPin(enable, u1, "B");

  net* out = Draw(q_alloc_net(), {{420, 30}, {500, 30}});
  ConnectPin(out, u2, "Y");
  // Starts at the same point as `out`, so U2.Y is listed under both the net and the wire.
  net* probe = Draw(q_alloc_wire(), {{420, 30}, {420, 100}});
  ConnectPin(probe, u2, "Y");
  return sheet;
}

std::vector<std::string> NetLines(block* sheet) {
  std::vector<std::string> lines;
  for (object* o : sheet->GetObjects()) {
    if (o->GetType() != OBJ_NET && o->GetType() != OBJ_WIRE) continue;
    // Wires are handled through the net type as well, as in Draw.
    auto* n = static_cast<net*>(o);
    int unnamed = 0;
    const char* name = qjGetNetName(n, n->GetSegments(), &unnamed, 1);
    std::vector<std::string> pins;
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      if (j->IsConnected()) pins.push_back(j->GetComponent()->Label() + "." + j->GetConnection()->p->Label());
    }
    // Sorted, as the lines are below, so that two lists can be compared whatever order the joints
    // and objects come in.
    std::sort(pins.begin(), pins.end());
    std::string line = std::string(o->GetType() == OBJ_WIRE ? "wire " : "net ") + (name ? name : "?");
    if (unnamed) line += " (generated)";
    line += ":";
    for (const std::string& p : pins) line += " " + p;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void PrintNets(block* sheet) {
  // Results() may be the held stream, in which case the lines appear only once the results are
  // released.
  for (const std::string& l : NetLines(sheet)) std::fprintf(Results(), "  %s\n", l.c_str());
}

}  // namespace lintara_host
