// Test helpers of the bus code: a fake "IProjectData" service with a bracket
// style and bundles, and a block with buses, nets and rippers built by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/core/update_queue.h"
#include "model/model_fixture.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "support/fake_update_queue.h"

namespace bus_test {

// What the fake project answers; a test edits it between calls.
struct Project {
  bool hasSettings = true;
  std::string style;
  std::map<std::string, std::string> bundles;
  int asks = 0;  // GetProjectSettings calls
};

class FakeSettings : public Qrl::ProjectSettings {
 public:
  explicit FakeSettings(Project* p) : p_(p) {}
  std::string GetBusBracketStyle() const override { return p_->style; }

 private:
  Project* p_;
};

class FakeProjectData : public Qrl::IProjectData {
 public:
  explicit FakeProjectData(Project* p) : p_(p), settings_(p) {}
  Qrl::ProjectSettings* GetProjectSettings() override {
    ++p_->asks;
    return p_->hasSettings ? &settings_ : nullptr;
  }
  Qrl::BusContents* GetBusContents() override {
    contents_.GetMap() = p_->bundles;
    return &contents_;
  }
  Qrl::PropertyDefinitionTable* GetPropertyDefinitions() override { return nullptr; }

 private:
  Project* p_;
  FakeSettings settings_;
  Qrl::BusContents contents_;
};

class FakeFactory : public Qrl::IInterfaceFactory {
 public:
  explicit FakeFactory(Project* p) : p_(p) {}
  Qrl::IInterface* CreateInterface() override { return new FakeProjectData(p_); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }

 private:
  Project* p_;
};

using test_support::RecordingQueue;

class BusTest : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIProjectData, std::make_unique<FakeFactory>(&project));
    sheet = std::make_unique<block>(KIND_SCHEMATIC);
    sheet->SetUpdateQueue(new RecordingQueue(&registered));
    q_set_block(sheet.get());
  }
  void TearDown() override {
    q_set_block(nullptr);
    sheet.reset();
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIProjectData);
    Model::TearDown();
  }

  // A bus in the sheet with the given label and one segment per pair of
  // points (a horizontal run from (x1, y) to (x2, y) when given two ints).
  bus* AddBus(const char* label, std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> segments) {
    bus* b = q_alloc_bus();
    b->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(b, false);
    for (auto& [p, q] : segments) {
      joint* a = q_new_joint(b, p.first, p.second);
      joint* c = q_new_joint(b, q.first, q.second);
      q_new_segment(b, a, c, 1);
    }
    if (label != nullptr) SetLabel(b, label);
    return b;
  }
  net* AddNet(const char* label) {
    net* n = q_alloc_net();
    n->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(n, false);
    if (label != nullptr) SetLabel(n, label);
    return n;
  }
  void SetLabel(net* n, const char* value) {
    text* l = n->GetLabelStruct();
    if (l == nullptr) {
      l = q_alloc_label();
      n->AddText(l);
    }
    l->SetString(value, l->GetPropType());
  }
  std::string LabelOf(net* n) {
    text* l = n->GetLabelStruct();
    return l != nullptr ? l->GetString() : "<none>";
  }
  // A ripper on s of b ripping n, mapping the given net signals to bus
  // signals; all three links set.
  ripper* AddRipper(bus* b, segment* s, net* n, std::map<int, int> map, int x = 0, int y = 0) {
    auto* r = new ripper(nullptr, x, y, b, n, 0, n != nullptr && n->IsBus());
    r->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(r, false);
    b->ReattachRipper(s, r);
    r->GetSignalMap() = std::move(map);
    return r;
  }
  size_t Registered(const object* o) const { return std::count(registered.begin(), registered.end(), o); }

  Project project;
  std::unique_ptr<block> sheet;
  std::vector<object*> registered;
};

}  // namespace bus_test
