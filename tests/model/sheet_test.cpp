// A sheet built in memory the way a host builds one through the flat
// interface (a symbol, two placed components, nets drawn from joints and
// segments and cleaned up), then listed net by net with the pins each net
// reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/xform.h"
#include "model/block.h"
#include "model/block_flat.h"
#include "model/block_refs.h"
#include "model/component.h"
#include "model/component_place.h"
#include "model/connection.h"
#include "model/globals.h"
#include "model/joint.h"
#include "model/net.h"
#include "model/object_alloc.h"
#include "model/pin.h"
#include "model/segment.h"
#include "model/text.h"
#include "model_fixture.h"
#include "runtime/kzstr.h"

namespace {

// A label text attached to an owner (and entered in the current block).
void AddLabel(net_comp_or_pin* owner, void* sub, const char* name) {
  text* label = q_alloc_label();
  label->SetString(name);
  q_add_object(label);
  q_associate(label, owner, sub);
}

// A symbol "gate": a 100 x 60 body with input A on the left and output Y on
// the right.
block* BuildGateSymbol() {
  block* symbol = q_alloc_block(KIND_SYMBOL);
  symbol->SetNameOwned(kzStringDup("gate"));
  symbol->SetExtents(0, 0, 100, 60);
  struct PinDef {
    const char* name;
    int x1, y1, x2, y2;
    int8_t side;
  };
  for (const PinDef& d : {PinDef{"A", -20, 30, 0, 30, pin::SIDE_LEFT}, PinDef{"Y", 120, 30, 100, 30, pin::SIDE_RIGHT}}) {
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

// A component of the symbol at (x, y) named by its label.
component* PlaceGate(block* symbol, int x, int y, const char* name) {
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

// Connects a joint to the pin of the component it lies on.
void ConnectAtPin(joint* j, component* c, const char* pinName, net* n) {
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    if (k->p->Label() != pinName) continue;
    int32_t x = k->p->GetX1(), y = k->p->GetY1();
    q_push_comp_tr(c);
    t_point(&x, &y);
    q_pop_comp_tr(c);
    ASSERT_EQ(j->x, x);
    ASSERT_EQ(j->y, y);
    ASSERT_EQ(cbl_can_connect(k, n), 1);
    j->Connect(k, c, n);
    q_set_jside(j, c);
    return;
  }
  FAIL() << "no pin " << pinName;
}

// A net drawn as a polyline through the points, with its joints cleaned up.
net* DrawNet(std::initializer_list<std::pair<int, int>> points) {
  net* n = q_alloc_net();
  n->SetId(q_get_next_id());
  q_add_object(n);
  std::vector<joint*> joints;
  for (auto [x, y] : points) joints.push_back(q_new_joint(n, x, y));
  for (size_t i = 1; i < joints.size(); ++i) q_new_segment(n, joints[i - 1], joints[i], 0);
  for (size_t i = 1; i + 1 < joints.size(); ++i) q_joint_cleanup(joints[i], n);
  return n;
}

joint* JointAt(net* n, int x, int y) {
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
    if (j->x == x && j->y == y) return j;
  }
  return nullptr;
}

// "name: U1.Y U2.A" per net, sorted by name.
std::vector<std::string> ListNets(block* sheet) {
  std::vector<std::string> lines;
  for (object* o : sheet->GetObjects()) {
    if (NetReadType(o->GetType()) != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    std::vector<std::string> pins;
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      if (!j->IsConnected()) continue;
      pins.push_back(j->GetComponent()->Label() + "." + j->GetConnection()->p->Label());
    }
    std::sort(pins.begin(), pins.end());
    std::string line = std::string(n->GetSignal(0)) + ":";
    for (const std::string& p : pins) line += " " + p;
    line += " (" + std::to_string(n->GetNumSegments()) + " segments)";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class SampleSheet : public model_test::Model {};

}  // namespace

TEST_F(SampleSheet, BuildAndListTheNets) {
  block* sheet = q_alloc_block(KIND_SCHEMATIC);
  q_copy_block(sheet);
  q_set_block(sheet);
  block* gate = BuildGateSymbol();
  q_copy_block(gate);

  component* u1 = PlaceGate(gate, 0, 0, "U1");
  component* u2 = PlaceGate(gate, 300, 0, "U2");

  // CLK: U1.Y (120,30) to U2.A (280,30), drawn in two straight pieces that
  // the clean-up merges; labelled on its segment.
  net* clk = DrawNet({{120, 30}, {200, 30}, {280, 30}});
  ConnectAtPin(JointAt(clk, 120, 30), u1, "Y", clk);
  ConnectAtPin(JointAt(clk, 280, 30), u2, "A", clk);
  AddLabel(clk, clk->GetSegments(), "CLK");

  // IN: into U1.A from the left with a corner; no label.
  net* in = DrawNet({{-20, 30}, {-100, 30}, {-100, 200}});
  ConnectAtPin(JointAt(in, -20, 30), u1, "A", in);

  // OUT: from U2.Y, a wire that may share the pin with the net.
  net* out = DrawNet({{420, 30}, {500, 30}});
  ConnectAtPin(JointAt(out, 420, 30), u2, "Y", out);
  net* probe = q_alloc_wire();
  probe->SetId(q_get_next_id());
  q_add_object(probe);
  joint* pj = q_new_joint(probe, 420, 30);
  q_new_segment(probe, pj, q_new_joint(probe, 420, 100), 0);
  ConnectAtPin(pj, u2, "Y", probe);

  const std::string sheetId = std::to_string(sheet->GetSheetId());
  const std::vector<std::string> expected = {
      "$" + sheetId + "N" + std::to_string(in->GetId()) + ": U1.A (2 segments)",
      "$" + sheetId + "N" + std::to_string(out->GetId()) + ": U2.Y (1 segments)",
      "$" + sheetId + "W" + std::to_string(probe->GetId()) + ": U2.Y (1 segments)",
      "CLK: U1.Y U2.A (1 segments)",
  };
  EXPECT_EQ(ListNets(sheet), expected);

  // The pins know their nets too: U2.Y reaches one net and one wire, and a
  // second net there is refused.
  std::list<net*> nets;
  u2->GetConnectedNetsToPinName("Y", nets);
  EXPECT_EQ(nets.size(), 2u);
  for (connection* k = u2->GetConnections(); k != nullptr; k = k->next) {
    if (k->p->Label() == "Y") {
      EXPECT_EQ(cbl_can_connect(k, clk), 0);
    }
  }

  q_set_block(nullptr);
  q_free_block(sheet);
  q_free_block(gate);
}
