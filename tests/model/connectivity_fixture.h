// Test fixture of the connectivity code: a current schematic sheet with the
// settings loaded, and helpers that build nets, symbols and components.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace model_test {

class Sheet : public Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    sheet_ = new block(KIND_SCHEMATIC);
    q_set_block(sheet_);
  }

  void TearDown() override {
    q_set_block(nullptr);
    delete sheet_;
    for (block* s : symbols_) q_free_block(s);
    Model::TearDown();
  }

  // A net (or wire) entered in the sheet with a fresh id.
  net* NewNet(int type = OBJ_NET) {
    net* n = type == OBJ_WIRE ? q_alloc_wire() : q_alloc_net();
    n->SetId(q_get_next_id(sheet_));
    sheet_->AddObject(n, false);
    return n;
  }

  // A polyline of segments through the points; returns its joints in order.
  static std::vector<joint*> Polyline(net* n, std::initializer_list<std::pair<int, int>> points, unsigned bus = 0) {
    std::vector<joint*> joints;
    for (auto [x, y] : points) joints.push_back(q_new_joint(n, x, y));
    for (size_t i = 1; i < joints.size(); ++i) q_new_segment(n, joints[i - 1], joints[i], bus);
    return joints;
  }

  // A symbol with extents (0,0)-(w,h) and pins; each pin is given by its
  // outer end and its body end. Kept alive by the fixture.
  block* Symbol(int w, int h, std::initializer_list<std::pair<std::pair<int, int>, std::pair<int, int>>> pins = {}) {
    auto* s = new block(KIND_SYMBOL);
    s->SetExtents(0, 0, w, h);
    q_copy_block(s);
    symbols_.push_back(s);
    for (const auto& [outer, body] : pins) AddPin(s, outer.first, outer.second, body.first, body.second);
    return s;
  }

  static pin* AddPin(block* symbol, int x1, int y1, int x2, int y2) {
    pin* p = q_alloc_pin();
    p->SetFirstEnd(x1, y1);
    p->SetSecondEnd(x2, y2);
    p->SetId(symbol->GetLastId());
    symbol->AddObject(p, false);
    return p;
  }

  static std::vector<pin*> Pins(const block* symbol) {
    std::vector<pin*> pins;
    for (object* o : symbol->GetObjects()) {
      if (o->GetType() == OBJ_PIN) pins.push_back(static_cast<pin*>(o));
    }
    return pins;
  }

  // A component of the symbol at (x, y), entered in the sheet with its
  // connections and box.
  component* Place(block* symbol, int x, int y, int orientation = 0) {
    component* c = q_alloc_comp();
    c->SetId(q_get_next_id(sheet_));
    c->SetSymbol(symbol);
    c->SetPosition(x, y);
    c->SetOrientation(static_cast<int8_t>(orientation));
    sheet_->AddObject(c, false);
    q_add_comp_cnts(c);
    q_set_comp_mbb(c);
    return c;
  }

  static int CountEntries(const connection* c) {
    int n = 0;
    for (const multi_net_connection* m = c != nullptr ? c->multi : nullptr; m != nullptr; m = m->next) ++n;
    return n;
  }

  block* sheet_ = nullptr;
  std::vector<block*> symbols_;
};

}  // namespace model_test
