// The after-read pass: duplicate texts, nets that are not trees, pin
// connections resolved by their numbers, what cannot be resolved, pins on
// net ends, loose joints and pin joints.
//
// The gate symbol placed at (0, 0) has pin 1 at (0, 10), pin 2 at (0, 30) and
// pin 3 at (60, 20).
#include <set>
#include <string>
#include <vector>

#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;

std::string Sheet(int version, const std::string& records) {
  return "V " + std::to_string(version) + "\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n" + records + "E\n";
}

// (pin id, net id or -1, joint position) of every entry of an instance.
struct Entry {
  int pin;
  int net;
  int x, y;
  bool operator==(const Entry&) const = default;
};
std::vector<Entry> Entries(const component* c) {
  std::vector<Entry> out;
  for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) {
    for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      out.push_back({r->p != nullptr ? r->p->GetId().Value() : 0, m->n != nullptr ? m->n->GetId().Value() : -1,
                     m->j != nullptr ? m->j->x : 0, m->j != nullptr ? m->j->y : 0});
    }
  }
  return out;
}

int Records(const component* c) {
  int n = 0;
  for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) ++n;
  return n;
}

// ---- Texts and nets ----

TEST_F(Sheets, DuplicateTextsAreRemoved) {
  const std::string label = "L 5 0 10 0 1 0 1 0 CLK\n";
  const std::string same = "T 1 1 10 0 1 same\n";
  block* b = Read(KIND_SCHEMATIC, Sheet(53, "N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\n" + label + label +
                                               "L 6 0 10 0 1 0 1 0 CLK\n" + same + same + same +
                                               "T 1 2 10 0 1 same\n"));
  EXPECT_EQ(All<text>(b, OBJ_LABEL).size(), 2u);
  EXPECT_EQ(All<net>(b, OBJ_NET).at(0)->GetNumTexts(), 2);
  EXPECT_EQ(All<text>(b, OBJ_TEXT).size(), 2u);

  block* symbol = Read(KIND_SYMBOL, "V 53\nU 0 0 10 0 1 1 A=1\nU 0 0 10 0 1 1 A=1\nU 0 0 10 0 1 1 A=2\nE\n");
  EXPECT_EQ(All<text>(symbol, OBJ_ATTRIBUTE).size(), 2u);
}

TEST_F(Sheets, NetsWhoseSegmentsAreNoTreeAreDropped) {
  block* b = nullptr;
  const std::string messages =
      Messages(KIND_SCHEMATIC,
               Sheet(53, "N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\n"
                         "N 2\nJ 0 50 3\nJ 10 50 3\nJ 10 60 3\nS 1 2\nS 2 3\nS 3 1\nA 5 50 10 0 1 1 NOTE=loop\n"
                         "N 3\nJ 0 90 0\n"
                         // Counts of a tree, but a loop and a loose joint (which the pass
                         // would drop later, leaving a net that reads back as no tree).
                         "N 4\nJ 0 120 3\nJ 10 120 3\nJ 20 120 3\nJ 90 190 1\nS 1 2\nS 2 3\nS 3 1\n"),
               &b);
  EXPECT_NE(messages.find("[E]lib1:test.1: the joints and segments of net 2 do not form a tree"), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("of net 3 do not form a tree"), std::string::npos) << messages;
  EXPECT_NE(messages.find("of net 4 do not form a tree"), std::string::npos) << messages;
  const std::vector<net*> nets = All<net>(b, OBJ_NET);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0]->GetId().Value(), 1);
  const std::vector<text*> attributes = All<text>(b, OBJ_ATTRIBUTE);
  ASSERT_EQ(attributes.size(), 1u);  // the dropped net's attribute stays, without owner
  EXPECT_EQ(attributes[0]->GetOwner(), nullptr);
  EXPECT_EQ(attributes[0]->GetSegment(), nullptr);
}

// ---- Pin connections ----

TEST_F(Sheets, ConnectionsResolveToNetsJointsAndPins) {
  UseGate();
  // Pin 9 is no pin of the gate: its joint lies on pin 3, which it becomes.
  block* b = Read(KIND_SCHEMATIC, Sheet(53,
                                        "N 4\nJ -20 10 1\nJ 5 5 2\nS 1 2\n"
                                        "N 5\nJ 60 20 2\nJ 80 20 1\nS 1 2\n"
                                        "I 6 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\nC 5 1 9 0\nX 2 0\n"));
  const component* part = All<component>(b, OBJ_COMPONENT).at(0);
  EXPECT_EQ(Entries(part), (std::vector<Entry>{{1, 4, 0, 10}, {3, 5, 60, 20}}));  // joints moved onto their pins
  EXPECT_EQ(Records(part), 3);
  const joint* moved = Joints(All<net>(b, OBJ_NET).at(0)).at(1);
  EXPECT_EQ(moved->Type(), JOINT_PIN);
  EXPECT_EQ(moved->GetComponent(), part);
  EXPECT_EQ(moved->Side(), pin::SIDE_LEFT);
  EXPECT_EQ(q_rcancelled, 0);
}

TEST_F(Sheets, MissingAndEndJointsAreReportedFromVersion45On) {
  UseGate();
  struct Case {
    int version;
    const char* connection;
    bool reported;
  };
  const Case cases[] = {
      {53, "C 4 3 1 0\n", true},   // net 4 has no joint 3
      {53, "C 4 1 1 0\n", true},   // joint 1 is an end joint
      {44, "C 4 3 1 0\n", false},  // older files drop it silently
      {53, "C 4 2 1 0\n", false},
  };
  for (const Case& c : cases) {
    block* b = nullptr;
    const std::string messages =
        Messages(KIND_SCHEMATIC, Sheet(c.version, std::string("N 4\nJ -20 10 1\nJ 0 10 2\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\n") + c.connection),
                 &b);
    EXPECT_EQ(messages.find("[W]Net 4: a pin connection names a joint that is missing or is a net end") != std::string::npos,
              c.reported)
        << c.version << c.connection << messages;
    EXPECT_EQ(q_rcancelled, c.reported ? 1 : 0) << c.version << c.connection;
    const component* part = All<component>(b, OBJ_COMPONENT).at(0);
    const bool connected = !Entries(part).empty() && Entries(part)[0].net == 4;
    EXPECT_EQ(connected, !c.reported && c.version == 53) << c.version << c.connection;
  }
}

TEST_F(Sheets, TheReportRestoresTheHostsQuietMode) {
  UseGate();
  q_quiet = 1;
  Read(KIND_SCHEMATIC, Sheet(53, "N 4\nJ -20 10 1\nJ 0 10 1\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\n"));
  EXPECT_EQ(q_quiet, 1);
}

TEST_F(Sheets, AJointNamedTwiceStaysWithTheFirstPin) {
  UseGate();
  testing::internal::CaptureStdout();
  block* b = Read(KIND_SCHEMATIC, Sheet(53,
                                        "N 4\nJ -20 10 1\nJ 0 10 2\nS 1 2\n"
                                        "I 6 lib1:gate 1 0 0 0 1 U1\nC 4 2 1 0\n"
                                        "I 7 lib1:gate 1 0 0 0 1 U2\nC 4 2 1 0\n"));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("[W]test.1: component $1I7, pin A: another pin holds its joint"), std::string::npos)
      << printed;
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  EXPECT_EQ(Entries(parts[0]).size(), 1u);
  EXPECT_TRUE(Entries(parts[1]).empty());
}

TEST_F(Sheets, AConnectionThatMatchesNoPinIsRemoved) {
  UseGate();
  block* b = nullptr;
  const std::string messages = Messages(
      KIND_SCHEMATIC, Sheet(53, "N 4\nJ -20 10 1\nJ 33 33 2\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\nC 4 2 9 0\n"), &b);
  EXPECT_NE(messages.find("[E]test.1: net $1N4: no pin of the component lies at (33, 33)"), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("[I]The connections listed above were removed"), std::string::npos) << messages;
  EXPECT_EQ(Joints(All<net>(b, OBJ_NET).at(0)).at(1)->Type(), JOINT_END);
  const component* part = All<component>(b, OBJ_COMPONENT).at(0);
  EXPECT_TRUE(Entries(part).empty());
  EXPECT_EQ(Records(part), 3);  // the instance still gets a record per pin
  EXPECT_EQ(q_rcancelled, 1);
}

// ---- Pins on net ends, loose joints and pin joints ----

TEST_F(Sheets, AnUnconnectedPinJoinsTheNetEndOnIt) {
  UseGate();
  for (int version : {53, 41}) {
    block* b = Read(KIND_SCHEMATIC, Sheet(version,
                                          "N 4\nJ -20 10 1\nJ 0 10 1\nS 1 2\nA -10 10 10 0 1 1 CBL_OBJECT_TYPE=WIRE\n"
                                          "I 6 lib1:gate 1 0 0 0 1 '\nX 1 0\n"));
    const joint* end = Joints(All<net>(b, OBJ_WIRE).at(0)).at(1);
    const component* part = All<component>(b, OBJ_COMPONENT).at(0);
    if (version >= 42) {
      EXPECT_EQ(end->Type(), JOINT_PIN);
      EXPECT_EQ(end->GetComponent(), part);
      EXPECT_EQ(Entries(part), (std::vector<Entry>{{1, 4, 0, 10}}));
    } else {
      EXPECT_EQ(end->Type(), JOINT_END);
      EXPECT_TRUE(Entries(part).empty());
    }
  }
}

TEST_F(Sheets, LooseJointsGoAndUnclaimedPinJointsBecomePlain) {
  UseGate();
  block* b = Read(KIND_SCHEMATIC, Sheet(53,
                                        "N 4\nJ -20 30 0\nJ 0 30 0\nJ -40 30 0\nS 1 2\nS 1 3\n"
                                        "N 5\nJ 100 100 2\nJ 120 100 1\nS 1 2\n"
                                        "I 6 lib1:gate 1 0 0 0 1 '\nC 4 7 2 0\n"));
  const std::vector<net*> nets = All<net>(b, OBJ_NET);
  ASSERT_EQ(nets.size(), 2u);
  const std::vector<joint*> first = Joints(nets[0]);
  // (A joint without segments can only remain beside a loop: its net is
  // dropped before, see NetsWhoseSegmentsAreNoTreeAreDropped.)
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1]->Type(), JOINT_PIN);  // offered to pin 2, which had an empty entry
  EXPECT_EQ(first[1]->GetComponent(), All<component>(b, OBJ_COMPONENT).at(0));
  EXPECT_EQ(Joints(nets[1]).at(0)->Type(), JOINT_END);
}

TEST_F(Sheets, APinJointLinksBackToOnePinOnly) {
  UseGate();
  // Instance 6's entry names a missing joint and stays empty; instance 7's
  // holds joint 2, which lies on both their pins 1 once it is moved there.
  block* b = Read(KIND_SCHEMATIC, Sheet(53,
                                        "N 4\nJ -20 10 0\nJ 5 10 0\nS 1 2\n"
                                        "I 6 lib1:gate 1 0 0 0 1 '\nC 4 7 1 0\n"
                                        "I 7 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\n"));
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  EXPECT_EQ(Entries(parts[0]), (std::vector<Entry>{{1, -1, 0, 0}}));  // an entry without net and joint
  EXPECT_EQ(Entries(parts[1]), (std::vector<Entry>{{1, 4, 0, 10}}));
  const joint* j = Joints(All<net>(b, OBJ_NET).at(0)).at(1);
  EXPECT_EQ(j->Type(), JOINT_PIN);
  EXPECT_EQ(j->GetComponent(), parts[1]);
}

TEST_F(Sheets, ZeroLengthSegmentsTakeTheirDirectionFromThePin) {
  UseGate();
  block* b = Read(KIND_SCHEMATIC, Sheet(53, "N 4\nJ 0 10 1\nJ 0 10 2\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\n"));
  const segment* s = All<net>(b, OBJ_NET).at(0)->GetSegments();
  EXPECT_EQ(s->direction, SEG_HORIZONTAL);  // pin 1 points left
}

TEST_F(Sheets, InstancesOfOldFilesGetEveryConnectionRecord) {
  UseGate();
  for (int version : {38, 53}) {
    block* b = Read(KIND_SCHEMATIC, Sheet(version, "I 6 lib1:gate 1 0 0 0 1 '\nX 2 0\n"));
    EXPECT_EQ(Records(All<component>(b, OBJ_COMPONENT).at(0)), 3) << version;
  }
}

// A joint numbered far into a long net, and a pin named again after many
// records of its instance, are found as in a short sheet; the pass leaves
// no mark on the joints.
TEST_F(Sheets, LongNetsAndInstancesResolveTheirConnections) {
  UseGate();
  std::string records = "N 4\nJ -400 10 1\n";
  for (int k = 1; k < 39; ++k) records += "J " + std::to_string(-400 + 10 * k) + " 10 4\n";
  records += "J 0 10 2\n";
  for (int k = 1; k < 40; ++k) records += "S " + std::to_string(k) + " " + std::to_string(k + 1) + "\n";
  records += "N 5\nJ 60 20 2\nJ 80 20 1\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\nC 5 1 3 0\n";
  for (int id = 10; id < 30; ++id) records += "X " + std::to_string(id) + " 0\n";  // no such pins
  records += "C 4 40 1 0\nC 5 1 3 0\n";
  testing::internal::CaptureStdout();
  block* b = Read(KIND_SCHEMATIC, Sheet(53, records));
  testing::internal::GetCapturedStdout();
  const component* part = All<component>(b, OBJ_COMPONENT).at(0);
  EXPECT_EQ(Entries(part), (std::vector<Entry>{{3, 5, 60, 20}, {1, 4, 0, 10}}));
  EXPECT_EQ(Records(part), 3);
  for (const net* n : All<net>(b, OBJ_NET)) {
    for (const joint* j : Joints(n)) EXPECT_EQ(j->flags & joint::kReadMarkBit, 0u) << j->x << "," << j->y;
  }
}

// Entries the pass makes, fills or empties stay in their nets' indexes: a
// net's index holds exactly the entries that name it.
TEST_F(Sheets, EntriesReadStayInTheirNetsIndexes) {
  UseGate();
  const std::string sheets[] = {
      "N 4\nJ -20 10 1\nJ 0 10 2\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 U1\nC 4 2 1 0\nI 7 lib1:gate 1 0 0 0 1 U2\nC 4 2 1 0\n",
      "N 4\nJ -20 30 0\nJ 0 30 0\nJ -40 30 0\nS 1 2\nS 1 3\nN 5\nJ 100 100 2\nJ 120 100 1\nS 1 2\n"
      "I 6 lib1:gate 1 0 0 0 1 '\nC 4 7 2 0\n",
      "N 4\nJ -20 10 0\nJ 5 10 0\nS 1 2\nI 6 lib1:gate 1 0 0 0 1 '\nC 4 7 1 0\nI 7 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\n",
      "N 4\nJ -20 10 1\nJ 0 10 1\nS 1 2\nA -10 10 10 0 1 1 CBL_OBJECT_TYPE=WIRE\nI 6 lib1:gate 1 0 0 0 1 '\nX 1 0\n",
  };
  for (const std::string& records : sheets) {
    testing::internal::CaptureStdout();
    block* b = Read(KIND_SCHEMATIC, Sheet(53, records));
    testing::internal::GetCapturedStdout();
    std::vector<net*> nets = All<net>(b, OBJ_NET);
    for (net* w : All<net>(b, OBJ_WIRE)) nets.push_back(w);
    int entries = 0;
    for (const net* n : nets) {
      std::multiset<const multi_net_connection*> indexed;
      std::multiset<const multi_net_connection*> named;
      for (const multi_net_connection* m = n->GetFirstEntry(); m != nullptr; m = m->netNext) indexed.insert(m);
      for (const component* c : All<component>(b, OBJ_COMPONENT)) {
        for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) {
          for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
            if (m->n == n) named.insert(m);
          }
        }
      }
      EXPECT_EQ(indexed, named) << records;
      entries += static_cast<int>(named.size());
    }
    EXPECT_GT(entries, 0) << records;
  }
}

}  // namespace
