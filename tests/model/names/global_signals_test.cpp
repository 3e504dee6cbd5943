/*
 * Checks how a GSN is found on a component, how it reaches the label of the net or bus joined to
 * that component, and when the host is asked first. The fixture builds symbols, places components
 * and joins their pins to wire runs; the tests then call the free functions, the net's own methods
 * or the installed services and read the label back. Host answers and the record of questions sit
 * in one GuiAnswers in the fixture, reached by pointer from the fake factory and its queries. The
 * factory and the services are registered globally, so a test must set them up before the call it
 * checks.
 */
#include "model/names/global_signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/bus_fixture.h"
#include "model/buses/bus.h"
#include "model/connectivity_fixture.h"
#include "model/core/host_interfaces.h"
#include "model/nets/net_signal_services.h"

namespace {

// A host that answers the two questions as told and records them.
struct GuiAnswers {
  // Returned as the answer to the choice between two names: true takes the first, false the second
  // unless setFlag is also true.
  bool keepFirst = true;
  bool setFlag = false;
  bool confirm = true;
  // One entry per question in the order asked, such as "confirm OLD VCC", so tests can check the
  // wording and also that nothing was asked.
  std::vector<std::string> asked;
};

class FakeGuiQuery : public Qrl::ISchematicGuiQuery {
 public:
  explicit FakeGuiQuery(GuiAnswers* a) : a_(a) {}
  bool ChooseGlobalSignalName(const std::string& first, const std::string& second, bool& flag) override {
    a_->asked.push_back("choose " + first + " " + second);
    flag = a_->setFlag;
    return a_->keepFirst;
  }
  bool ConfirmLabelChange(const std::string& label, const std::string& gsn) override {
    a_->asked.push_back("confirm " + label + " " + gsn);
    return a_->confirm;
  }

 private:
  // Borrowed from the fixture, so what was asked can still be read after the query object itself
  // has been deleted.
  GuiAnswers* a_;
};

class FakeGuiFactory : public Qrl::IInterfaceFactory {
 public:
  explicit FakeGuiFactory(GuiAnswers* a) : a_(a) {}
  Qrl::IInterface* CreateInterface() override { return new FakeGuiQuery(a_); }
  // Pairs with the new in CreateInterface: a query lives from one create to its release, while the
  // answers outlive it.
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }

 private:
  GuiAnswers* a_;
};

class GlobalSignals : public model_test::Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    // Needs the sheet that the base SetUp makes, so it comes second. Objects queued for update end
    // up in registered_, where tests can see which ones a call touched.
    sheet_->SetUpdateQueue(new bus_test::RecordingQueue(&registered_));
  }
  void TearDown() override {
    // The manager is a singleton and the factory holds a pointer to answers_, which dies with the
    // fixture. Left registered, it would hand later tests a dangling pointer.
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kISchematicGuiQuery);
    Sheet::TearDown();
  }

  // Tests that don't call this run without a host, which is a case of its own: names are then
  // chosen and labels changed without a question.
  void AskHost() {
    Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kISchematicGuiQuery,
                                                      std::make_unique<FakeGuiFactory>(&answers_));
  }

  // Takes the name and the value as one string, "SIGNAL=VCC" for example.
  static text* Attr(const char* nameValue) {
    text* t = q_alloc_attribute(0);
    t->SetValue(nameValue);
    return t;
  }
  static text* Label(const char* value) {
    text* t = q_alloc_label();
    t->SetValue(value);
    return t;
  }

  // A one-pin symbol of block type 4 (global signals and ports).
  block* GlobalSymbol(int blockType = 4) {
    // The pin's outer end is at (0, 10), so a component placed at (100, 0) has it at (100, 10).
    // Attach relies on this.
    block* s = Symbol(20, 20, {{{0, 10}, {5, 10}}});
    s->SetBlockType(static_cast<int8_t>(blockType));
    return s;
  }

  // A component of the symbol at x, its pin joined to a new wire run of n
  // (the pin joint first). Returns the pin's connection record.
  connection* Attach(net* n, component* c, int x) {
    // The run goes 50 units left from the pin: x = 100 gives (100, 10) to (50, 10). The component
    // must have been placed at (x, 0), and components on one net are spaced 100 apart so that
    // their runs don't touch.
    auto j = Polyline(n, {{x, 10}, {x - 50, 10}}, n->IsBus() ? 1 : 0);
    connection* k = c->GetConnection(Pins(c->GetSymbol())[0]);
    j[0]->Connect(k, c, n);
    return k;
  }

  // An existing label is changed in place, so the net keeps a single label object and pointers to
  // it stay good.
  static void SetNetLabel(net* n, const char* value) {
    text* l = n->GetLabelStruct();
    if (l == nullptr) {
      l = Label(value);
      n->AddText(l);
    } else {
      l->SetValue(value);
    }
  }

  // The marker tells a net with no label object from one whose label is empty.
  static std::string NetLabel(const net* n) {
    const text* l = n->GetLabelStruct();
    return l != nullptr ? l->GetString() : std::string("<none>");
  }

  bus* NewBus() {
    bus* b = q_alloc_bus();
    b->SetId(q_get_next_id(sheet_));
    sheet_->AddObject(b, false);
    return b;
  }

  std::vector<object*> registered_;
  GuiAnswers answers_;
};

}  // namespace

TEST_F(GlobalSignals, ComponentGSNSources) {
  struct Case {
    const char* what;
    std::function<void(component*, block*)> setup;
    bool noLabel;
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"instance attribute, any letter case", [](component* c, block*) { c->AddText(Attr("signal=VCC")); }, false,
       "VCC", true},
      {"netname counts", [](component* c, block*) { c->AddText(Attr("NETNAME=N1")); }, false, "N1", true},
      {"occurrence value wins",
       [](component* c, block*) {
         // The attribute carries both a value of its own, OWN, and an occurrence value, OCC; only
         // the latter may come back.
         text* a = Attr("SIGNAL=OWN");
         a->SetAttValue(text::attOccurrence, "OCC");
         c->AddText(a);
       },
       false, "OCC", true},
      {"unowned symbol attribute beats a pin-bound instance one",
       [](component* c, block* s) {
         text* a = Attr("SIGNAL=PIN");
         c->AddText(a);
         a->SetSubObject(Pins(s)[0]);
         // Added after the instance attribute, yet SYM is expected: the pin binding decides the
         // rank, not the order of adding.
         s->AddObject(Attr("SIGNAL=SYM"), false);
       },
       false, "SYM", true},
      {"pin-bound instance attribute as fallback",
       [](component* c, block* s) {
         text* a = Attr("SIGNAL=PIN");
         c->AddText(a);
         a->SetSubObject(Pins(s)[0]);
       },
       false, "PIN", true},
      {"symbol pin text as fallback", [](component*, block* s) { Pins(s)[0]->AddText(Attr("SIGNAL=PT")); }, false,
       "PT", true},
      {"component label, not found", [](component* c, block*) { c->AddText(Label("LBL")); }, false, "LBL", false},
      {"no label wanted", [](component* c, block*) { c->AddText(Label("LBL")); }, true, "", false},
      {"other attributes do not count", [](component* c, block*) { c->AddText(Attr("REFDES=U1")); }, false, "",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Some setups add attributes to the symbol or its pin, so a symbol shared between cases would
    // carry names over into the next one.
    block* s = GlobalSymbol();
    component* c = Place(s, 0, 0);
    k.setup(c, s);
    // Both outputs start out wrong on purpose. A case that expects "" or false passes only if the
    // call really writes them, even when it finds nothing.
    std::string name = "stale";
    bool found = !k.found;
    GetComponentGSN(c, name, &found, k.noLabel);
    EXPECT_EQ(name, k.name);
    EXPECT_EQ(found, k.found);
  }
  // The label is taken only from a type-4 symbol's component.
  component* plain = Place(GlobalSymbol(1), 0, 0);
  plain->AddText(Label("LBL"));
  std::string name;
  // The found pointer is optional: null is passed here and in the call with a null component,
  // which also yields an empty name.
  GetComponentGSN(plain, name, nullptr, false);
  EXPECT_EQ(name, "");
  GetComponentGSN(nullptr, name, nullptr, false);
  EXPECT_EQ(name, "");
}

TEST_F(GlobalSignals, GlobalTestAndPinNames) {
  // "netname" names a GSN but does not make a net global.
  net* n = NewNet();
  component* byNetname = Place(GlobalSymbol(), 0, 0);
  byNetname->AddText(Attr("netname=GND"));
  Attach(n, byNetname, 0);
  EXPECT_FALSE(n->IsGlobal());
  std::string name;
  // The component does have a GSN, from netname, but this check, like IsGlobal, doesn't count it.
  EXPECT_FALSE(n->CheckGSNPins(name));

  component* supply = Place(GlobalSymbol(), 100, 0);
  // Here the name sits on the symbol, not on the placed component, and still makes the net global.
  supply->GetSymbol()->AddObject(Attr("SIGNAL=VDD"), false);
  Attach(n, supply, 100);
  EXPECT_TRUE(n->IsGlobal());
  EXPECT_TRUE(n->CheckGSNPins(name));
  EXPECT_EQ(name, "VDD");

  std::vector<GlobalSignalNameData> data;
  n->GetGSNUpdateData(data);
  ASSERT_EQ(data.size(), 2u);  // joint-chain order: the later joint first
  EXPECT_EQ(data[0].name, "VDD");
  // The symbol has one pin, so the head of the component's connection list is the very connection
  // Attach returned.
  EXPECT_EQ(data[0].pinConnection, supply->GetConnections());
  // The update data is wider than the global test: the netname entry is listed although it alone
  // left the net non-global.
  EXPECT_EQ(data[1].name, "GND");
  EXPECT_FALSE(n->HasGSNName());
  SetNetLabel(n, "gnd");
  // False before because the net had no label. Now "gnd" matches the entry GND without regard to
  // case, and one match is enough although VDD differs.
  EXPECT_TRUE(n->HasGSNName());

  // A symbol pin text does not make the net global.
  net* m = NewNet();
  component* pinText = Place(GlobalSymbol(), 0, 0);
  Pins(pinText->GetSymbol())[0]->AddText(Attr("SIGNAL=X"));
  Attach(m, pinText, 0);
  EXPECT_FALSE(m->IsGlobal());

  // On a bus the pin joint has type 8: global, but CheckGSNPins looks at 2.
  bus* b = NewBus();
  component* onBus = Place(GlobalSymbol(), 0, 0);
  onBus->AddText(Attr("SIGNAL=B"));
  Attach(b, onBus, 0);
  // The later joint leads the chain, so the head is the free end of the run and the next one is
  // the pin joint.
  EXPECT_EQ(b->GetJoints()->next->Type(), JOINT_PIN + JOINT_BUS_OFFSET);
  EXPECT_TRUE(b->IsGlobal());
  EXPECT_FALSE(b->CheckGSNPins(name));
}

TEST_F(GlobalSignals, InheritWhileEditing) {
  net* n = NewNet();
  SetNetLabel(n, "OLD");
  component* c = Place(GlobalSymbol(), 0, 0);
  c->AddText(Label("FROMLABEL"));
  connection* k = Attach(n, c, 0);

  // The GSN comes only from the label: the label changes only when forced.
  EXPECT_EQ(InheritGlobalNetEditSchematic(n, k, "", false, false), 1u);
  // The call returned 1 with the label untouched: the result tells that a GSN was found for a
  // valid connection, not that the label changed.
  EXPECT_EQ(NetLabel(n), "OLD");
  EXPECT_TRUE(registered_.empty());
  EXPECT_EQ(InheritGlobalNetEditSchematic(n, k, "", false, true), 1u);
  EXPECT_EQ(NetLabel(n), "FROMLABEL");
  // Only the forced call queued an update, once, and for the label text itself.
  EXPECT_EQ(registered_, std::vector<object*>{n->GetLabelStruct()});

  // A given GSN from an attribute replaces the label.
  EXPECT_EQ(InheritGlobalNetEditSchematic(n, k, "VCC", true, false), 1u);
  // The name passed in wins over the component's own FROMLABEL, and being marked as found in an
  // attribute it needs no force.
  EXPECT_EQ(NetLabel(n), "VCC");

  // A net without a label gets none.
  net* bare = NewNet();
  connection* k2 = Attach(bare, Place(GlobalSymbol(), 200, 0), 200);
  EXPECT_EQ(InheritGlobalNetEditSchematic(bare, k2, "VCC", true, true), 1u);
  EXPECT_EQ(NetLabel(bare), "<none>");

  // Preconditions: a type-4 symbol, a GSN to be found, a connection.
  net* other = NewNet();
  SetNetLabel(other, "KEEP");
  connection* plain = Attach(other, Place(GlobalSymbol(1), 300, 0), 300);
  // Name, attribute flag and force are all given, so only the symbol's block type 1 can be the
  // cause of the 0.
  EXPECT_EQ(InheritGlobalNetEditSchematic(other, plain, "VCC", true, true), 0u);
  connection* empty = Attach(other, Place(GlobalSymbol(), 400, 0), 400);
  // The type is right this time, but the passed name is empty and the component has neither
  // attribute nor label to supply one.
  EXPECT_EQ(InheritGlobalNetEditSchematic(other, empty, "", true, true), 0u);
  EXPECT_EQ(InheritGlobalNetEditSchematic(other, nullptr, "VCC", true, true), 0u);
  EXPECT_EQ(InheritGlobalNetMigration(other, plain, "VCC", true), 0u);
  EXPECT_EQ(NetLabel(other), "KEEP");
}

TEST_F(GlobalSignals, InheritWhenMigrating) {
  net* n = NewNet();
  SetNetLabel(n, "A");
  component* c = Place(GlobalSymbol(), 0, 0);
  c->AddText(Attr("SIGNAL=B"));
  connection* k = Attach(n, c, 0);
  EXPECT_EQ(InheritGlobalNetMigration(n, k, "", true), 1u);
  // With the last argument true the old label is kept behind the GSN: B joined to A with a bar.
  // The next call passes false, so C replaces the whole "B|A", and the passed name also beats the
  // component's own SIGNAL=B.
  EXPECT_EQ(NetLabel(n), "B|A");
  EXPECT_EQ(InheritGlobalNetMigration(n, k, "C", false), 1u);
  EXPECT_EQ(NetLabel(n), "C");

  bus* b = NewBus();
  SetNetLabel(b, "A");
  component* onBus = Place(GlobalSymbol(), 100, 0);
  onBus->AddText(Attr("SIGNAL=B"));
  connection* kb = Attach(b, onBus, 100);
  EXPECT_EQ(InheritGlobalNetMigration(b, kb, "", true), 1u);
  // Same arguments as for the net above, but a bus label is replaced, not joined into "B|A".
  EXPECT_EQ(NetLabel(b), "B");
}

TEST_F(GlobalSignals, UpdateLabelAsksTheHostToChoose) {
  struct Case {
    bool host;
    bool keepFirst;
    bool setFlag;
    const char* label;
  };
  // The later joint comes first in the chain: its GSN is the first entry.
  const Case cases[] = {
      {false, true, false, "SECOND"},  // no host: the first entry
      {true, true, false, "SECOND"},
      {true, false, false, "FIRST"},   // host says no: the second entry
      {true, false, true, "SECOND"},   // the flag keeps the first
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.host << k.keepFirst << k.setFlag);
    // Each row starts without a host, so the factory from an earlier row can't answer for a row
    // that wants none.
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kISchematicGuiQuery);
    if (k.host) AskHost();
    answers_ = GuiAnswers{k.keepFirst, k.setFlag, true, {}};
    net* n = NewNet();
    SetNetLabel(n, "OLD");
    component* first = Place(GlobalSymbol(), 0, 0);
    first->AddText(Attr("SIGNAL=FIRST"));
    Attach(n, first, 0);
    component* second = Place(GlobalSymbol(), 100, 0);
    second->AddText(Attr("SIGNAL=SECOND"));
    Attach(n, second, 100);
    // The two GSNs differ, so one must be picked. In the third row the host returns false with the
    // flag clear and FIRST is taken; in the fourth the return is also false, but the flag is set
    // and SECOND stays.
    n->UpdateNetLabelWithGSN(false);
    EXPECT_EQ(NetLabel(n), k.label);
    EXPECT_EQ(answers_.asked.size(), k.host ? 1u : 0u);  // two names: no confirmation
  }
}

TEST_F(GlobalSignals, UpdateLabelAsksTheHostToConfirm) {
  AskHost();
  // Every run gets a fresh net labelled OLD and a cleared record, so answers_.asked describes the
  // latest run only.
  auto run = [&](bool confirm, bool force) {
    answers_ = GuiAnswers{true, false, confirm, {}};
    net* n = NewNet();
    SetNetLabel(n, "OLD");
    component* c = Place(GlobalSymbol(), 0, 0);
    c->AddText(Attr("SIGNAL=VCC"));
    Attach(n, c, 0);
    n->UpdateNetLabelWithGSN(force);
    return NetLabel(n);
  };
  EXPECT_EQ(run(false, false), "OLD");
  EXPECT_EQ(answers_.asked, std::vector<std::string>{"confirm OLD VCC"});
  EXPECT_EQ(run(true, false), "VCC");
  EXPECT_EQ(run(false, true), "VCC");  // forced: not asked
  EXPECT_TRUE(answers_.asked.empty());
  net* none = NewNet();
  none->UpdateNetLabelWithGSN(true);  // no GSN at all: nothing happens
  EXPECT_EQ(NetLabel(none), "<none>");
}

TEST_F(GlobalSignals, ComponentCodeReachesTheGSNThroughTheServices) {
  Qrl::Model::InstallGlobalSignalServices();
  Qrl::Model::INetSignalServices* installed = Qrl::Model::GetNetSignalServices();
  ASSERT_NE(installed, nullptr);
  Qrl::Model::InstallGlobalSignalServices();
  EXPECT_EQ(Qrl::Model::GetNetSignalServices(), installed);  // once only
  net* n = NewNet();
  SetNetLabel(n, "OLD");
  component* c = Place(GlobalSymbol(), 0, 0);
  c->AddText(Attr("SIGNAL=VCC"));
  Attach(n, c, 0);
  // The component's SIGNAL attribute is what it has to pass on; without the label flag that is
  // enough.
  EXPECT_TRUE(c->HaveInheritableLabel(false));
  // Goes from the component through the installed services to the net. No host is registered in
  // this test, so the single name is applied without confirmation.
  c->UpdateConnectedNetsLabel(false);
  EXPECT_EQ(NetLabel(n), "VCC");
}

TEST_F(GlobalSignals, PortLabelExchange) {
  net* n = NewNet();
  SetNetLabel(n, "DATA");
  n->GetLabelStruct()->SetVisibility(0);
  component* port = Place(GlobalSymbol(), 0, 0);
  // Starts empty and hidden, as the net's label starts hidden, so the checks below can tell that
  // the text was copied and that both labels were made visible.
  text* own = Label("");
  own->SetVisibility(0);
  port->AddText(own);
  Attach(n, port, 0);
  ASSERT_TRUE(port->IsPortComponent());
  n->UpdatePortLabel(port);
  EXPECT_EQ(own->GetString(), "DATA");
  EXPECT_EQ(own->GetVisibility(), 1);
  EXPECT_EQ(n->GetLabelStruct()->GetVisibility(), 1);

  // A GSN component is no port: nothing changes.
  component* gsn = Place(GlobalSymbol(), 100, 0);
  gsn->AddText(Attr("SIGNAL=VCC"));
  text* gsnLabel = Label("");
  gsn->AddText(gsnLabel);
  n->UpdatePortLabel(gsn);
  EXPECT_EQ(gsnLabel->GetString(), "");
}

TEST_F(GlobalSignals, PassThroughLabel) {
  // Two pass-through pins of one name join a net to a labelled one.
  block* s = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  // The shared label T is what pairs the two pins. The lookup then runs from net a through pin 0
  // to pin 1 and on to net b, where it finds FAR.
  for (pin* p : Pins(s)) {
    p->SetPassThrough(true);
    p->AddText(Label("T"));
  }
  component* c = Place(s, 0, 0);
  net* a = NewNet();
  net* b = NewNet();
  SetNetLabel(b, "FAR");
  auto ja = Polyline(a, {{0, 10}, {-50, 10}});
  auto jb = Polyline(b, {{20, 10}, {70, 10}});
  connection* ka = c->GetConnection(Pins(s)[0]);
  ja[0]->Connect(ka, c, a);
  jb[0]->Connect(c->GetConnection(Pins(s)[1]), c, b);
  EXPECT_EQ(ComputePassThroughLabel(a, ka), "FAR");
  EXPECT_EQ(NetLabel(a), "<none>");  // nothing created
  EXPECT_EQ(ComputePassThroughLabel(b, c->GetConnection(Pins(s)[1])), "");  // b has a label
}

namespace {

// Ripper operations of services installed before the GSN ones.
struct EarlierServices : Qrl::Model::INetSignalServices {
  // Only records the pair, so the test can see that the call arrived with its arguments unchanged.
  void ConnectRipper(ripper&, int netSignal, int busSignal) override { connected.emplace_back(netSignal, busSignal); }
  bool DisconnectInvalid(ripper&) override { return true; }
  // Differs from any name set in the test, so an answer that came from here would show.
  std::string GetComponentGSN(const component&, bool*, bool) override { return "EARLIER"; }
  unsigned InheritGlobalNetEditSchematic(net*, connection*, const std::string&, bool, bool) override { return 0; }
  void UpdateNetLabelWithGSN(net&, bool) override {}
  std::vector<std::pair<int, int>> connected;
};

}  // namespace

TEST_F(GlobalSignals, ServicesPassRipperOperationsOn) {
  auto* r = new ripper(nullptr, 0, 0, nullptr, nullptr, 0, false);
  sheet_->AddObject(r, false);
  component* c = Place(GlobalSymbol(), 0, 0);
  c->AddText(Attr("SIGNAL=VCC"));

  EarlierServices earlier;
  // Must come before the install: the services already set at that moment are the ones that ripper
  // operations get passed on to.
  Qrl::Model::SetNetSignalServices(&earlier);
  Qrl::Model::InstallGlobalSignalServices();
  Qrl::Model::INetSignalServices* s = Qrl::Model::GetNetSignalServices();
  ASSERT_NE(s, &earlier);
  s->ConnectRipper(*r, 1, 2);
  EXPECT_EQ(earlier.connected, (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_TRUE(s->DisconnectInvalid(*r));
  EXPECT_EQ(s->GetComponentGSN(*c, nullptr, false), "VCC");  // the GSN code's own answer

  // Alone, the map takes the pair and pairs beyond either side are dropped.
  Qrl::Model::SetNetSignalServices(nullptr);
  // With no earlier services the ripper's own signal map is changed directly: (0, 0) goes in, and
  // DisconnectInvalid takes it out again and returns true.
  Qrl::Model::InstallGlobalSignalServices();
  s = Qrl::Model::GetNetSignalServices();
  s->ConnectRipper(*r, 0, 0);
  EXPECT_EQ(r->GetSignalMap(), (ripper::SignalMap{{0, 0}}));
  EXPECT_TRUE(s->DisconnectInvalid(*r));  // no bus, no net: nothing is valid
  EXPECT_TRUE(r->GetSignalMap().empty());
  // Leaves no services set for the tests that follow.
  Qrl::Model::SetNetSignalServices(nullptr);
}
