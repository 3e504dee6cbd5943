// The 2005 migration: fixture sheets that each show one step (a straight bus,
// junctions, an unnamed bus, two buses, ripper symbols, a global net, a label
// that warns), blocks built in memory, and the routing and index helpers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/rippers/ripper.h"
#include "platform/registry/interface_manager.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/migrate/migrate.h"
#include "sheetfiles/migrate/migrate_internal.h"
#include "tests/sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;
using Qrl::SheetFiles::Migration::GridPath;
using Qrl::SheetFiles::Migration::Point;

std::string Fixture(const std::string& name) { return Slurp(DataPath("migrate/" + name)); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::vector<bus*> Buses(const block* b) {
  std::vector<bus*> out;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_NET && static_cast<net*>(o)->IsBus()) out.push_back(static_cast<bus*>(o));
  }
  return out;
}

std::vector<net*> PlainNets(const block* b) {
  std::vector<net*> out;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_NET && !static_cast<net*>(o)->IsBus()) out.push_back(static_cast<net*>(o));
  }
  return out;
}

std::vector<ripper*> Rippers(const block* b) {
  std::vector<ripper*> out;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_COMPONENT && static_cast<component*>(o)->IsRipper()) out.push_back(static_cast<ripper*>(o));
  }
  return out;
}

std::string LabelOf(const net* n) {
  const text* t = n->GetLabelStruct();
  return t != nullptr ? t->GetString() : "";
}

// The block holds together: every text in the list has a listed owner that
// chains it (a net's text on one of its segments), every joint slot holds a
// segment of the same net, every pin joint's component is listed and its
// connection names the joint.
void ExpectSound(const block* b) {
  std::unordered_set<const object*> listed(b->GetObjects().begin(), b->GetObjects().end());
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE || o->GetType() == OBJ_LABEL) {
      auto* t = static_cast<text*>(o);
      if (t->GetOwner() == nullptr) continue;
      EXPECT_TRUE(listed.count(t->GetOwner())) << t->GetString();
      EXPECT_TRUE(t->GetOwner()->IsContained(t)) << t->GetString();
      if (NetReadType(t->GetOwner()->GetType()) == OBJ_NET) {
        auto* n = static_cast<net*>(t->GetOwner());
        EXPECT_TRUE(n->SegmentBelongsToNet(t->GetSegment())) << t->GetString();
      }
    }
    if (NetReadType(o->GetType()) != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      for (int i = 0; i < j->SegmentCount(); ++i) EXPECT_TRUE(n->SegmentBelongsToNet(j->Segment(i)));
      if (!j->IsConnected()) continue;
      ASSERT_NE(j->GetComponent(), nullptr);
      EXPECT_TRUE(listed.count(j->GetComponent()));
      bool named = false;
      for (multi_net_connection* m = j->GetConnection()->multi; m != nullptr; m = m->next) named |= m->j == j;
      EXPECT_TRUE(named);
    }
    for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      EXPECT_TRUE(n->HasJoint(s->first));
      EXPECT_TRUE(n->HasJoint(s->second));
      EXPECT_EQ(s->busByte != 0, n->IsBus());
    }
  }
}

// What the conversion made, to compare two runs.
std::string Shape(const block* b) {
  std::string out;
  for (const bus* s : Buses(b)) out += "bus " + LabelOf(s) + " " + std::to_string(s->GetNumSegments()) + ";";
  for (const net* n : PlainNets(b)) out += "net " + LabelOf(n) + " " + std::to_string(n->GetNumSegments()) + ";";
  for (const ripper* r : Rippers(b)) {
    out += "ripper";
    for (auto [k, v] : r->GetSignalMap()) out += " " + std::to_string(k) + ">" + std::to_string(v);
    out += ";";
  }
  return out;
}

// Symbols by name, each answered with a new reference.
class NamedSource : public Qrl::Core::IDataSource {
 public:
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    auto it = symbols.find(name);
    return it != symbols.end() ? q_copy_block(it->second) : nullptr;
  }
  std::map<std::string, block*> symbols;
};

class Migration : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    // As installed at load time (another test may have taken it off).
    Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, [](block* b) { b->Migrate2005To2007(); });
    source_.symbols["rip"] = ReadFile(KIND_SYMBOL, "migrate/rip.sym");
    source_.symbols["gsn"] = ReadFile(KIND_SYMBOL, "migrate/gsn.sym");
    source_.symbols["rip2"] = ReadFile(KIND_SYMBOL, "migrate/rip2.sym");
    Qrl::Core::q_set_data_source(&source_);
  }

  // The block read from the text and what migrating it printed.
  block* Migrated(const std::string& contents, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    block* b = Read(KIND_SCHEMATIC, contents);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return b;
  }

  NamedSource source_;
};

// ---- Blocks without old structures ----

TEST_F(Migration, ABlockWithoutOldStructuresKeepsItsObjectsAndGetsNewAttributeIds) {
  UseGate();
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, nullptr);
  block* b = ReadFile(KIND_SCHEMATIC, "counter.sch");
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (object* o : b->GetObjects()) {
      std::string line = std::to_string(o->GetType()) + " " + std::to_string(o->GetId().Value());
      if (o->GetType() == OBJ_LABEL) line += " " + std::to_string(static_cast<text*>(o)->GetTextId().Value());
      out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> before = snapshot();
  const int32_t counter = b->GetLastAttributeId();
  b->Migrate2005To2007();
  EXPECT_EQ(snapshot(), before);
  int32_t expected = counter;
  for (text* t : All<text>(b, OBJ_ATTRIBUTE)) EXPECT_EQ(t->GetTextId().Value(), ++expected);
  EXPECT_EQ(b->GetLastAttributeId(), expected);
  ExpectSound(b);
}

// ---- Bus conversion ----

TEST_F(Migration, EachFixtureBecomesItsBusesNetsAndRippers) {
  struct Case {
    const char* file;
    const char* shape;
    const char* printed;  // a part of what the migration printed ("" nothing)
  };
  const Case cases[] = {
      // Two collinear bus segments merge into one.
      {"straight.sch", "bus D[0:3] 1;", ""},
      // A junction in the run and a collinear end: two nets, two rippers by name.
      {"junction.sch", "bus D[0:3] 2;net D1 1;net D2 1;ripper 0>1;ripper 0>2;", ""},
      // An unnamed bus makes no ripper.
      {"unnamed.sch", "bus  1;net X 1;", "no ripper is made"},
      // Two names, two buses; the wider one rips the other, by name: nothing maps.
      {"twobuses.sch", "bus A[0:1] 1;bus B[0:3] 1;ripper;", "maps no signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string printed;
    block* b = Migrated(Fixture(c.file), &printed);
    EXPECT_EQ(Shape(b), c.shape);
    if (*c.printed == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    ExpectSound(b);
    // Migrated once, a second run changes nothing.
    testing::internal::CaptureStdout();
    b->Migrate2005To2007();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Shape(b), c.shape);
    ExpectSound(b);
  }
}

TEST_F(Migration, AJunctionRipperTakesTheNetEndAtItsPin) {
  block* b = Migrated(Fixture("junction.sch"));
  ASSERT_EQ(Buses(b).size(), 1u);
  bus* d = Buses(b)[0];
  EXPECT_EQ(d->NumSignals(), 4);
  for (ripper* r : Rippers(b)) {
    EXPECT_EQ(r->GetBus(), d);
    ASSERT_NE(r->GetNet(), nullptr);
    EXPECT_FALSE(r->GetNet()->IsBus());
    // The net's end moved onto the ripper's pin and is connected there.
    int px = 0, py = 0;
    r->GetPinPos(&px, &py);
    joint* end = nullptr;
    for (joint* j : Joints(r->GetNet())) {
      if (j->GetComponent() == r) end = j;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->IsRipper());
    EXPECT_EQ(end->x, px);
    EXPECT_EQ(end->y, py);
    EXPECT_NE(d->FindRipperSegment(r), nullptr);
  }
  // The collinear end at (200, 100) is ripped from a stub off the bus's end.
  bool stub = false;
  for (segment* s : Segments(d)) stub |= s->direction == SEG_VERTICAL;
  EXPECT_TRUE(stub);
}

TEST_F(Migration, TextsFollowTheirSegmentsIntoTheNewObjects) {
  // A second label on a segment that already has a name goes along with it.
  block* b = Migrated(Replace(Fixture("junction.sch"), "L 102 70 10 0 7 0 1 0 D1\n",
                              "L 102 70 10 0 7 0 1 0 D1\nL 102 60 10 0 7 0 1 0 SECOND\n"
                              "A 102 80 10 0 7 1 NOTE=on d1\n"));
  ExpectSound(b);
  net* d1 = nullptr;
  for (net* n : PlainNets(b)) {
    if (LabelOf(n) == "D1") d1 = n;
  }
  ASSERT_NE(d1, nullptr);
  std::vector<std::string> texts;
  for (text* t = d1->GetFirstText(); t != nullptr; t = t->GetNext()) texts.push_back(t->GetString());
  EXPECT_EQ(texts, (std::vector<std::string>{"D1", "NOTE", "SECOND"}));
}

TEST_F(Migration, ABusLabelPutAsideOnANetMovesToItsFirstBusSegment) {
  // The bus segment has no label: the net's own label, repeated on a named
  // plain segment, names it.
  block* b = Migrated(
      "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nN 1\nJ 0 100 1\nJ 100 100 1\nJ 200 100 7\n"
      "S 1 2\nL 50 102 10 0 7 0 1 0 D[0:1]\nL 60 102 10 0 7 0 1 0 D[0:1]\nB 2 3\nE\n");
  ASSERT_EQ(Buses(b).size(), 1u);
  EXPECT_EQ(LabelOf(Buses(b)[0]), "D[0:1]");
  EXPECT_EQ(Buses(b)[0]->NumSignals(), 2);
  ExpectSound(b);
}

TEST_F(Migration, ANameCrossesToTheUnnamedSegmentsOfItsBus) {
  // Each bus split in two, the unnamed part named by the walk, when a saved
  // sheet was read again.
  const struct {
    const char* what;
    const char* sheet;
    const char* label;
    size_t segments;  // the one of no length merges into its neighbour
  } cases[] = {
      // Both labels sit on the segment of no length (the second is put
      // aside): the segment beyond it takes the first one's name.
      {"across a segment of no length",
       "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nN 1\nJ 5 -1 7\nJ 0 -1 9\nJ 0 -1 7\n"
       "B 1 2\nB 2 3\nL 0 0 10 0 1 0 1 0 ~\nL 0 0 10 0 1 0 1 0 ~[0:3]\nE\n",
       "~", 1},
      // The stub a junction ripper gets turns off its bus at a corner where
      // nothing else meets: it takes the name of the run it turns from.
      {"around a corner",
       "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nN 3\nJ 5 2 7\nJ 0 -1 7\nJ 0 2 9\n"
       "B 1 3\nB 3 2\nL 0 0 10 0 1 0 1 0 3\nL 0 0 1 0 1 0 1 0 ~D[0:3]\nE\n",
       "3", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    block* b = Migrated(c.sheet);
    ASSERT_EQ(Buses(b).size(), 1u);
    EXPECT_EQ(LabelOf(Buses(b)[0]), c.label);
    EXPECT_EQ(Segments(Buses(b)[0]).size(), c.segments);
    EXPECT_TRUE(PlainNets(b).empty());
    ExpectSound(b);
  }
}

TEST_F(Migration, PinConnectionsMoveToTheNewNets) {
  UseGate();
  // Pin 3 (Y) of the gate at (60, 20) sits on the plain end of a bus net.
  block* b = Migrated(
      "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 2\nN 1\nJ 60 20 2\nJ 100 20 9\nJ 100 80 7\n"
      "S 1 2\nL 80 22 10 0 7 0 1 0 Y\nB 2 3\nL 102 50 10 0 7 0 1 0 D[0:3]\n"
      "I 2 lib1:gate 1 0 0 0 1 '\nC 1 1 3 0\nE\n");
  ExpectSound(b);
  ASSERT_EQ(PlainNets(b).size(), 1u);
  net* y = PlainNets(b)[0];
  joint* pinJoint = nullptr;
  for (joint* j : Joints(y)) {
    if (j->GetComponent() != nullptr && !j->GetComponent()->IsRipper()) pinJoint = j;
  }
  ASSERT_NE(pinJoint, nullptr);
  EXPECT_EQ(pinJoint->x, 60);
  EXPECT_EQ(pinJoint->GetConnection()->multi->n, y);
}

// ---- Ripper symbols ----

TEST_F(Migration, RipperSymbolsBecomeRippersMappedByTheirBit) {
  struct Case {
    const char* bit;    // attribute line of the net-side pin ("" none)
    const char* label;  // label of the net-side net ("" none)
    const char* map;
  };
  const Case cases[] = {
      {"A 110 110 8 0 1 1 BIT=3\n", "", "ripper 0>3;"},    // digits: the index itself
      {"A 110 110 8 0 1 1 BIT=D5\n", "", "ripper 0>5;"},   // a member name
      {"A 110 110 8 0 1 1 bit=Q9\n", "", "ripper;"},       // no such member, no label, pin SIG no member
      {"", "L 130 112 10 0 7 0 1 0 D6\n", "ripper 0>6;"},  // no BIT: a labelled net maps by name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    std::string sheet = Replace(Fixture("ripper.sch"), "A 110 110 8 0 1 1 BIT=3\n", c.bit);
    sheet = Replace(sheet, "S 1 2\nI", std::string("S 1 2\n") + c.label + "I");
    block* b = Migrated(sheet);
    ExpectSound(b);
    const std::vector<ripper*> rippers = Rippers(b);
    ASSERT_EQ(rippers.size(), 1u);
    std::string map = "ripper";
    for (auto [k, v] : rippers[0]->GetSignalMap()) map += " " + std::to_string(k) + ">" + std::to_string(v);
    EXPECT_EQ(map + ";", c.map);
    // The symbol's instance is gone with its texts; the net reaches the pin.
    EXPECT_EQ(All<component>(b, OBJ_COMPONENT).size(), 1u);
    for (text* t : All<text>(b, OBJ_ATTRIBUTE)) EXPECT_NE(t->GetString(), "BIT");
    ASSERT_EQ(PlainNets(b).size(), 1u);
    joint* end = nullptr;
    for (joint* j : Joints(PlainNets(b)[0])) {
      if (j->GetComponent() == rippers[0]) end = j;
    }
    ASSERT_NE(end, nullptr);
    int px = 0, py = 0;
    rippers[0]->GetPinPos(&px, &py);
    EXPECT_EQ(end->x, px);
    EXPECT_EQ(end->y, py);
    // The bus-side joint no longer leads to a pin.
    for (joint* j : Joints(Buses(b).at(0))) EXPECT_FALSE(j->IsConnected());
  }
}

TEST_F(Migration, SeveralNetSidesGetOneRipperEach) {
  struct Case {
    const char* name;
    const char* firstEnd;  // the far joints of the two nets
    const char* secondEnd;
    int busSegments;  // nets along the bus take a stub off it
  };
  const Case cases[] = {
      {"across the bus", "J 160 110 1", "J 160 120 1", 1},
      {"along the bus", "J 110 60 1", "J 110 170 1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sheet = Replace(Fixture("ripper2.sch"), "J 160 110 1", c.firstEnd);
    sheet = Replace(sheet, "J 160 120 1", c.secondEnd);
    block* b = Migrated(sheet);
    ExpectSound(b);
    ASSERT_EQ(Buses(b).size(), 1u);
    EXPECT_EQ(Buses(b)[0]->GetNumSegments(), c.busSegments);
    std::set<std::string> maps;
    for (ripper* r : Rippers(b)) {
      EXPECT_EQ(r->GetBus(), Buses(b)[0]);
      ASSERT_EQ(r->GetSignalMap().size(), 1u);
      maps.insert(LabelOf(r->GetNet()) + std::to_string(r->GetSignalMap().at(0)));
      int px = 0, py = 0;
      r->GetPinPos(&px, &py);
      bool reached = false;
      for (joint* j : Joints(r->GetNet())) reached |= j->GetComponent() == r && j->x == px && j->y == py;
      EXPECT_TRUE(reached);
    }
    EXPECT_EQ(maps, (std::set<std::string>{"2", "5"}));
  }
}

// Damaged ripper symbols whose net side also lies on a bus: bus segments stay
// in buses, and no ripper joins a bus to itself.
TEST_F(Migration, ANetSideOnABusKeepsBusSegmentsInBuses) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> edits;
    size_t buses, rippers;
  };
  const Case cases[] = {
      // The net-side pin also sits on the ripped bus; the net runs diagonally.
      {"pin on its own bus",
       {{"J 100 200 7", "J 100 200 8"}, {"J 160 110 1", "J 160 130 1"}, {"C 2 1 2 0\n", "C 2 1 2 0\nC 1 2 2 0\n"}},
       1, 1},
      // The net side is another bus, reached diagonally: routed in bus segments.
      {"pin on another bus",
       {{"J 110 110 2\nJ 160 110 1\nS 1 2", "J 110 110 8\nJ 160 130 7\nB 1 2"}},
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sheet = Fixture("ripper.sch");
    for (auto [from, to] : c.edits) sheet = Replace(sheet, from, to);
    block* b = Migrated(sheet);
    ExpectSound(b);
    EXPECT_EQ(Buses(b).size(), c.buses);
    const std::vector<ripper*> rippers = Rippers(b);
    ASSERT_EQ(rippers.size(), c.rippers);
    for (ripper* r : rippers) EXPECT_NE(static_cast<net*>(r->GetBus()), r->GetNet());
  }
}

TEST_F(Migration, ARipperSymbolOffABusIsDroppedAndItsNetsBecomeEnds) {
  std::string sheet = Replace(Fixture("ripper.sch"), "J 100 100 8\nJ 100 200 7\nB 1 2\nL 102 150 10 0 7 0 1 0 D[0:7]",
                              "J 100 100 2\nJ 100 200 1\nS 1 2");
  block* b = Migrated(sheet);
  ExpectSound(b);
  EXPECT_TRUE(All<component>(b, OBJ_COMPONENT).empty());
  EXPECT_TRUE(All<text>(b, OBJ_ATTRIBUTE).empty());
  const std::vector<net*> nets = PlainNets(b);
  ASSERT_EQ(nets.size(), 2u);
  // The bus-side end took the net-side end's x; both are plain ends.
  joint* first = nullptr;
  joint* second = nullptr;
  for (joint* j : Joints(nets[0])) {
    if (j->y == 100) first = j;
  }
  for (joint* j : Joints(nets[1])) {
    if (j->x == 110 && j->y == 110) second = j;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->x, 110);
  EXPECT_EQ(first->Type(), JOINT_END);
  EXPECT_EQ(second->Type(), JOINT_END);
}

TEST_F(Migration, ARipperSymbolWithOneSideConnectedLetsGoOfIt) {
  std::string sheet = Replace(Fixture("ripper.sch"), "J 100 100 8\nJ 100 200 7\nB 1 2\nL 102 150 10 0 7 0 1 0 D[0:7]",
                              "J 100 100 2\nJ 100 200 1\nS 1 2");
  sheet = Replace(sheet, "N 2\nJ 110 110 2\nJ 160 110 1\nS 1 2\n", "");
  sheet = Replace(sheet, "C 2 1 2 0\n", "X 2 0\n");
  block* b = Migrated(sheet);
  ExpectSound(b);
  EXPECT_TRUE(All<component>(b, OBJ_COMPONENT).empty());
  ASSERT_EQ(PlainNets(b).size(), 1u);
  for (joint* j : Joints(PlainNets(b)[0])) EXPECT_EQ(j->Type(), JOINT_END);
}

// ---- Global nets and label warnings ----

TEST_F(Migration, ANetAtAGlobalSymbolTakesItsSignalName) {
  block* b = Migrated(Fixture("global.sch"));
  ASSERT_EQ(PlainNets(b).size(), 1u);
  EXPECT_EQ(LabelOf(PlainNets(b)[0]), "VCC");
}

class Recorder : public Qrl::IDCErrorReport {
 public:
  void BeginReport(const std::string&) override {}
  void EndReport() override {}
  void ReportError(const std::string& m) override { messages.push_back("E " + m); }
  void ReportWarning(const std::string& m) override { messages.push_back(m); }
  static std::vector<std::string> messages;
};
std::vector<std::string> Recorder::messages;

class RecorderFactory : public Qrl::IInterfaceFactory {
 public:
  Qrl::IInterface* CreateInterface() override {
    ++created;
    return new Recorder();
  }
  void ReleaseInterface(Qrl::IInterface* i) override {
    ++released;
    delete i;
  }
  static int created, released;
};
int RecorderFactory::created = 0;
int RecorderFactory::released = 0;

TEST_F(Migration, ABusLabelOnANetSegmentWarnsThroughTheHostReport) {
  // Without the host's report the message is only counted (and printed when verbose).
  std::string printed;
  Messages(KIND_SCHEMATIC, Fixture("warning.sch"));
  model_test::Utils().SetMode("DB_ERR_VERBOSE", 1);
  testing::internal::CaptureStdout();
  Read(KIND_SCHEMATIC, Fixture("warning.sch"));
  printed = testing::internal::GetCapturedStdout();
  model_test::Utils().SetMode("DB_ERR_VERBOSE", 0);
  EXPECT_NE(printed.find("Schematic lib1:test.1: label `A[0:3]' names a bus"), std::string::npos) << printed;
  EXPECT_EQ(qjReadErrorCount(), 1);

  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIDCErrorReport, std::make_unique<RecorderFactory>());
  Read(KIND_SCHEMATIC, Fixture("warning.sch"));
  Read(KIND_SCHEMATIC, Fixture("straight.sch"));  // nothing to report: created and given back all the same
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIDCErrorReport);
  EXPECT_EQ(Recorder::messages,
            (std::vector<std::string>{"Warning: Schematic lib1:test.1: label `A[0:3]' names a bus but sits on a net segment."}));
  EXPECT_EQ(RecorderFactory::created, 2);
  EXPECT_EQ(RecorderFactory::released, 2);
}

// ---- Helpers ----

TEST_F(Migration, BitValuesNameMemberIndexes) {
  bus* d = new bus();
  d->SetSignals("D[0:7]");
  const struct {
    const char* bit;
    int index;
  } cases[] = {{"3", 3}, {"0", 0}, {"D5", 5}, {"d5", 5}, {"Q1", -1}, {"8", -1}, {"", -1}, {"99999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(qjBitSignalIndex(c.bit, d), c.index) << c.bit;
  EXPECT_EQ(qjBitSignalIndex(nullptr, d), -1);
  q_free_net_data(d);
}

TEST(MigrationGrid, NetEndsAreRoutedInGridSteps) {
  const struct {
    int x0, y0, x1, y1;
    bool vertical;
    std::vector<Point> points;
  } cases[] = {
      {0, 0, 0, 0, false, {}},
      {0, 0, 0, 30, false, {{0, 30}}},  // same x: straight to the end
      {0, 0, 20, 0, false, {{20, 0}}},  // same y: straight to the end
      // Horizontal first segment: the elbow goes along y first.
      {0, 0, 20, 20, false, {{0, 10}, {10, 10}, {10, 20}, {20, 20}, {20, 20}}},
      // Vertical first segment: along x first; x arrives before y.
      {0, 0, 15, 40, true, {{10, 0}, {10, 10}, {15, 10}, {15, 20}, {15, 40}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GridPath(c.x0, c.y0, c.x1, c.y1, 10, c.vertical), c.points) << c.x0 << "," << c.y0 << " " << c.vertical;
  }
  // A far end takes longer steps, never millions of joints.
  EXPECT_LE(GridPath(0, 0, 2000000000, -2000000000, 1, false).size(), 2100u);
}

}  // namespace

// ---- Rippers written and read back ----

std::string WrittenRecords(block* b) {
  FILE* f = std::tmpfile();
  EXPECT_EQ(qjWriteBlockRecords(b, f), 0);
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Each ripper as written: id, place, orientation, bus, net and map.
std::string RipperPlaces(const block* b) {
  std::string out;
  for (ripper* r : Rippers(b)) {
    int px = 0, py = 0;
    r->GetPinPos(&px, &py);
    out += std::to_string(r->GetId().Value()) + "@" + std::to_string(r->GetX()) + "," + std::to_string(r->GetY()) +
           "/" + std::to_string(r->GetOrientation()) + " bus " + LabelOf(r->GetBus()) + " pin " +
           std::to_string(px) + "," + std::to_string(py) + (r->GetBus()->FindRipperSegment(r) != nullptr ? "" : " off") +
           ";";
    const connection* k = r->GetConnections();
    EXPECT_TRUE(k != nullptr && k->multi != nullptr && k->multi->j != nullptr && k->multi->n == r->GetNet());
    if (k != nullptr && k->multi != nullptr && k->multi->j != nullptr) {
      EXPECT_EQ(k->multi->j->x, px);
      EXPECT_EQ(k->multi->j->y, py);
      EXPECT_TRUE(k->multi->j->IsRipper());
    }
  }
  return out;
}

// Every net by id: its kind, label, joints and segments (as point pairs),
// in an order that does not depend on the chains'.
std::string Drawing(const block* b) {
  std::map<int32_t, std::string> nets;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    std::set<std::string> joints, segments;
    auto at = [](const joint* j) { return std::to_string(j->x) + "," + std::to_string(j->y); };
    for (joint* j : Joints(n)) joints.insert(at(j) + "/" + std::to_string(j->Type()));
    for (segment* s : Segments(n)) segments.insert(std::min(at(s->first), at(s->second)) + "-" + std::max(at(s->first), at(s->second)));
    std::string text = (n->IsBus() ? "bus " : "net ") + LabelOf(n) + ":";
    for (const std::string& j : joints) text += " " + j;
    text += " |";
    for (const std::string& s : segments) text += " " + s;
    nets[o->GetId().Value()] = text;
  }
  std::string out;
  for (const auto& [id, text] : nets) out += std::to_string(id) + " " + text + "\n";
  return out;
}

TEST_F(Migration, WrittenRippersReadBackAsTheSameRippersWithoutMessages) {
  const std::string v44 = Replace(Fixture("junction.sch"), "V 53", "V 44");
  const std::pair<const char*, std::string> cases[] = {
      {"ripper.sch", Fixture("ripper.sch")},
      {"ripper2.sch", Fixture("ripper2.sch")},
      {"junction.sch", Fixture("junction.sch")},
      {"junction.sch as version 44", v44},
      // A bus ripped from another bus: a bus ripper, displaced off the bus.
      {"bus on a bus", Replace(Fixture("ripper.sch"), "J 110 110 2\nJ 160 110 1\nS 1 2", "J 110 110 8\nJ 160 130 7\nB 1 2")},
  };
  for (const auto& [name, sheet] : cases) {
    SCOPED_TRACE(name);
    block* b = Migrated(sheet);
    ASSERT_FALSE(Rippers(b).empty());
    const std::string first = WrittenRecords(b);
    EXPECT_EQ(first.find("run-time generated"), std::string::npos) << first;
    block* again = nullptr;
    EXPECT_EQ(Messages(KIND_SCHEMATIC, first, &again), "");
    ExpectSound(again);
    EXPECT_EQ(Shape(again), Shape(b));
    EXPECT_EQ(RipperPlaces(again), RipperPlaces(b));
    EXPECT_EQ(again->GetLastObjectId(), b->GetLastObjectId());
    EXPECT_EQ(All<text>(again, OBJ_ATTRIBUTE).size(), All<text>(b, OBJ_ATTRIBUTE).size());
    EXPECT_EQ(Drawing(again), Drawing(b));
    // And once more: nothing drifts.
    block* third = Migrated(WrittenRecords(again));
    EXPECT_EQ(RipperPlaces(third), RipperPlaces(b));
    EXPECT_EQ(Drawing(third), Drawing(b));
  }
}

TEST_F(Migration, AWrittenRipperThatFindsNoBusIsDroppedAndItsNetEndsThere) {
  block* b = Migrated(Fixture("ripper.sch"));
  // The bus moved away from under the ripper.
  std::string file = Replace(WrittenRecords(b), "J 100 100 7\nJ 100 200 7", "J 300 100 7\nJ 300 200 7");
  block* again = Migrated(file);
  ExpectSound(again);
  EXPECT_TRUE(All<component>(again, OBJ_COMPONENT).empty());
  EXPECT_TRUE(All<text>(again, OBJ_ATTRIBUTE).empty());
  ASSERT_EQ(PlainNets(again).size(), 1u);
  for (joint* j : Joints(PlainNets(again)[0])) EXPECT_NE(j->Type(), JOINT_PIN);
  // A damaged map keeps the pairs that read.
  file = Replace(WrittenRecords(b), "RipperSignalInfo=0:3", "RipperSignalInfo=x:1,2:,0:4,-1:2");
  again = Migrated(file);
  ASSERT_EQ(Rippers(again).size(), 1u);
  EXPECT_EQ(Rippers(again)[0]->GetSignalMap(), (ripper::SignalMap{{0, 4}}));
}
