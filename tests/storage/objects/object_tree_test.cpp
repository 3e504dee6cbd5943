// The object tree: children in the order of their database's sort mode, the
// child index against a plain walk, and look-ups by name and modifier.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/objects/paths.h"
#include "storage/storage_fixture.h"

namespace {

// The texts are borrowed pointers, so they must outlive the specs that hold them. Either may be
// null, which sorts differently from any text.
struct Spec {
  const char* name;
  const char* modifier;
  int version;
  int32_t time;
};

// strcmp promises only the sign of its result, so it is brought to -1, 0 or 1. The order is
// case-sensitive, unlike the look-ups, which ignore case.
int Compare(const char* a, const char* b) {
  return std::strcmp(a, b) < 0 ? -1 : std::strcmp(a, b) > 0 ? 1 : 0;
}

// The linking walk written out from its description: whether a new object n
// takes the place before child c.
bool ReferencePlace(const Spec& c, const Spec& n, int m) {
  // Bit 1 sorts by name and then modifier, and bit 4 adds the version. Bit 8 sorts by time but
  // counts only without bit 1. Bit 0x10 reverses the order, though modifiers follow it only when
  // bit 2 is set too.
  const bool rev = (m & 0x10) != 0;
  // decided separates "not before this child" from "equal, ask the next level", which both return
  // false. Forwards, a null text goes behind everything, including earlier nulls. In reverse it
  // goes in front at once, so the newest null comes first. Two nulls therefore count as decided
  // and the lower levels are not compared.
  const auto level = [](const char* ct, const char* nt, bool reverse, int* decided) {
    if (!reverse) {
      if (nt == nullptr) return *decided = 1, false;
      if (ct == nullptr) return *decided = 1, true;
      const int r = Compare(ct, nt);
      if (r != 0) return *decided = 1, r > 0;
    } else {
      if (nt == nullptr) return *decided = 1, true;
      if (ct == nullptr) return *decided = 1, false;
      const int r = Compare(nt, ct);
      if (r != 0) return *decided = 1, r > 0;
    }
    return *decided = 0, false;
  };
  if (m & 1) {
    int decided = 0;
    bool place = level(c.name, n.name, rev, &decided);
    if (decided) return place;
    place = level(c.modifier, n.modifier, (m & 2) && rev, &decided);
    if (decided) return place;
    // Equal versions fall through to false, so a new object passes its equals and they keep the
    // order in which they were linked. The time comparison below does the same.
    if ((m & 4) && c.version != n.version) return rev ? n.version > c.version : c.version > n.version;
    return false;
  }
  if (m & 8) return rev ? n.time > c.time : c.time > n.time;
  return false;
}

// Inserts the specs one at a time, each before the first child that must follow it. For the names
// m, b, null in mode 0x1 the list grows from {0} to {1, 0} to {1, 0, 2}.
std::vector<int> ReferenceOrder(const std::vector<Spec>& specs, int mode) {
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(specs.size()); ++i) {
    auto at = order.begin();
    while (at != order.end() && !ReferencePlace(specs[*at], specs[i], mode)) ++at;
    order.insert(at, i);
  }
  return order;
}

}  // namespace

class OzmTreeTest : public StorageTest {
 protected:
  // Links one object per spec under a fresh directory whose database sorts
  // by mode; the objects in the order given.
  std::vector<ozmiObject*> LinkAll(const std::vector<Spec>& specs, int mode) {
    // Each link picks its place as it happens, so the mode has to be set before the first one.
    // parent_ is replaced on every call, and ListOrder then sees only the latest batch.
    libDb_->sortMode = mode;
    parent_ = Child(lib_, dir_, "parent");
    std::vector<ozmiObject*> objs;
    for (const Spec& s : specs) {
      int st = 0;
      ozmiObject* o = ozmiNewObj(parent_, file_, s.name, s.modifier, s.version, nullptr, -1, &st);
      // The stamp must be in place before linking, because in the time modes it decides the
      // position.
      o->timeStamp = s.time;
      EXPECT_EQ(ozmiLinkObj(o), 0);
      objs.push_back(o);
    }
    return objs;
  }

  // Positions (in specs) of the children in list order.
  std::vector<int> ListOrder(const std::vector<ozmiObject*>& objs) const {
    std::vector<int> order;
    for (ozmiObject* c = parent_->firstChild; c != nullptr; c = c->younger)
      for (int i = 0; i < static_cast<int>(objs.size()); ++i)
        if (objs[i] == c) order.push_back(i);
    return order;
  }

  ozmiObject* parent_ = nullptr;
};

TEST_F(OzmTreeTest, EachSortModeOrdersTheChildren) {
  // The modifiers number the rows. Two null names and two equal times of 120 are there to show
  // ties: in mode 0x8 row 1 stays before row 3, and in mode 0x18 as well.
  const std::vector<Spec> specs = {
      {"m", "0", 0, 150}, {"b", "1", 0, 120}, {nullptr, "2", 0, 140},
      {"z", "3", 0, 120}, {"a", "4", 0, 110}, {nullptr, "5", 0, 130},
  };
  const struct {
    int mode;
    std::vector<int> want;
  } cases[] = {
      {0x1, {4, 1, 0, 3, 2, 5}},  {0x11, {5, 2, 3, 0, 1, 4}}, {0x0, {0, 1, 2, 3, 4, 5}},
      {0x2, {0, 1, 2, 3, 4, 5}},  {0x4, {0, 1, 2, 3, 4, 5}},  {0x8, {4, 1, 3, 5, 2, 0}},
      {0x18, {0, 2, 5, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    const auto objs = LinkAll(specs, c.mode);
    EXPECT_EQ(ListOrder(objs), c.want) << "mode " << c.mode;
    // The reference is held against the same hand-written orders, so that the random test below
    // can rely on it.
    EXPECT_EQ(ReferenceOrder(specs, c.mode), c.want) << "mode " << c.mode;
  }
}

TEST_F(OzmTreeTest, ModifiersAndVersionsOrderEqualNames) {
  const std::vector<Spec> mods = {{"x", "b", 0, 9}, {"x", nullptr, 0, 9}, {"x", "a", 0, 9},
                                  {"x", nullptr, 0, 9}};
  EXPECT_EQ(ListOrder(LinkAll(mods, 0x1)), (std::vector<int>{2, 0, 1, 3}));
  EXPECT_EQ(ListOrder(LinkAll(mods, 0x11)), (std::vector<int>{2, 0, 1, 3}));  // names only reversed
  // Bit 2 carries the reversal on to the modifiers: the nulls come first with the later one in
  // front, then "b", then "a".
  EXPECT_EQ(ListOrder(LinkAll(mods, 0x13)), (std::vector<int>{3, 1, 0, 2}));
  const std::vector<Spec> versions = {{"x", "a", 3, 9}, {"x", "a", 1, 9}, {"x", "a", 2, 9}};
  EXPECT_EQ(ListOrder(LinkAll(versions, 0x5)), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(ListOrder(LinkAll(versions, 0x15)), (std::vector<int>{0, 2, 1}));
  // Without bit 4 versions are not compared, so 3, 1, 2 stay as they were linked.
  EXPECT_EQ(ListOrder(LinkAll(versions, 0x1)), (std::vector<int>{0, 1, 2}));
}

TEST_F(OzmTreeTest, IndexedParentsOrderAsTheWalkDoes) {
  // The fixed seed makes every run draw the same children. The draws sit in a braced list, which
  // C++ evaluates from left to right, so their order does not depend on the compiler either.
  std::mt19937 random(7);
  const char* names[] = {nullptr, "a", "A", "b", "ab", "abc", "B", "zz", "m"};
  const char* mods[] = {nullptr, "sch", "SCH", "1", "2", "sym"};
  for (int mode : {0x0, 0x1, 0x11, 0x3, 0x13, 0x5, 0x15, 0x17, 0x8, 0x18, 0x1F}) {
    std::vector<Spec> specs;
    for (int i = 0; i < 300; ++i)
      specs.push_back({names[random() % 9], mods[random() % 6], static_cast<int>(random() % 3),
                       static_cast<int32_t>(100 + random() % 20)});
    const auto objs = LinkAll(specs, mode);
    EXPECT_EQ(ozmiChildrenIndexed(parent_), 1);
    EXPECT_EQ(ListOrder(objs), ReferenceOrder(specs, mode)) << "mode " << mode;

    // Exact look-ups agree with a walk, also after a given sibling.
    for (const char* name : names)
      for (const char* mod : mods) {
        // The line break keeps name and modifier apart: without it "a" with "b1" would equal "ab"
        // with "1". A null counts as empty on both sides, so asking for a null modifier finds only
        // children without one.
        const std::string want = std::string(name ? name : "") + "\n" + (mod ? mod : "");
        const auto same = [&](const ozmiObject* c) {
          std::string key = std::string(c->name ? c->name : "") + "\n" +
                            (c->modifier ? c->modifier : "");
          for (char& ch : key) ch = static_cast<char>(std::tolower(ch));
          std::string w = want;
          for (char& ch : w) ch = static_cast<char>(std::tolower(ch));
          return key == w;
        };
        ozmiObject* first = nullptr;
        for (ozmiObject* c = parent_->firstChild; c && !first; c = c->younger)
          if (same(c)) first = c;
        EXPECT_EQ(ozmiFindChildByName(parent_, name, mod, nullptr, nullptr, nullptr), first);
        if (first == nullptr) continue;
        ozmiObject* second = nullptr;
        for (ozmiObject* c = first->younger; c && !second; c = c->younger)
          if (same(c)) second = c;
        // Passing a sibling continues the search behind it, so the result must be the next match
        // in list order, or null when first was the only one.
        EXPECT_EQ(ozmiFindChildByName(parent_, name, mod, first, nullptr, nullptr), second);
      }
  }
}

TEST_F(OzmTreeTest, LookUpsIgnoreCaseAndTakeAFilter) {
  std::vector<Spec> specs;
  for (int i = 0; i < 20; ++i) specs.push_back({"Sheet", std::to_string(i % 4).c_str(), i, 100});
  // The modifier texts above die with the loop: give them lasting storage.
  std::vector<std::string> mods;
  for (int i = 0; i < 20; ++i) mods.push_back(std::to_string(i % 4));
  // The pointers are taken only after mods is complete. Growing the vector moves its strings, and
  // short texts stored inside them would move too.
  for (int i = 0; i < 20; ++i) specs[i].modifier = mods[i].c_str();
  const auto objs = LinkAll(specs, 0x1);
  ozmiObject* found = ozmiFindChildByName(parent_, "SHEET", "2", nullptr, nullptr, nullptr);
  ASSERT_NE(found, nullptr);
  // Modifier "2" belongs to versions 2, 6, 10, 14 and 18. Mode 0x1 does not sort by version, so
  // the first one linked is found first.
  EXPECT_EQ(found->version, 2);
  const auto version14 = [](ozmiObject* c, void*) { return c->version == 14 ? 1 : 0; };
  EXPECT_EQ(ozmiFindChildByName(parent_, "sheet", "2", nullptr, version14, nullptr)->version, 14);
  EXPECT_EQ(ozmiFindChildByName(parent_, "sheet", "5", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(ozmiFindChildByName(parent_, "sheet", "2", objs[0], nullptr, nullptr), found);
  // Number 18 is the last child with modifier "2", so nothing is left behind it.
  EXPECT_EQ(ozmiFindChildByName(parent_, "sheet", "2", objs[18], nullptr, nullptr), nullptr);

  // Renaming a linked child must reach the look-ups both ways: the new name finds it, and the old
  // name now leads to version 6, the next in line.
  ozmiObjSetName(found, "Other");
  EXPECT_EQ(ozmiFindChildByName(parent_, "other", "2", nullptr, nullptr, nullptr), found);
  EXPECT_EQ(ozmiFindChildByName(parent_, "sheet", "2", nullptr, nullptr, nullptr)->version, 6);
}

TEST_F(OzmTreeTest, ChildrenPlacedByHandAreWalked) {
  std::vector<Spec> specs;
  const char* names[] = {"e", "c", "a", "g", "i", "k", "m", "o", "q", "s", "u"};
  for (const char* n : names) specs.push_back({n, nullptr, 0, 100});
  const auto objs = LinkAll(specs, 0x1);
  ASSERT_EQ(ozmiChildrenIndexed(parent_), 1);

  // "zz" put first by hand: the list is out of its order from now on.
  int st = 0;
  ozmiObject* zz = ozmiNewObj(parent_, file_, "zz", nullptr, 0, nullptr, -1, &st);
  ASSERT_EQ(ozmiInsertChild(parent_, zz, parent_->firstChild), 0);
  // ozmiInsertChild is followed by setting the state by hand, to the value that linked children
  // carry.
  zz->state = ozmStateNOTOPEN;
  ozmiObject* b = ozmiNewObj(parent_, file_, "b", nullptr, 0, nullptr, -1, &st);
  ASSERT_EQ(ozmiLinkObj(b), 0);
  // An index that assumes sorted children is no use once the list is out of order, so the parent
  // gives it up and look-ups fall back to walking. They must still find children on both sides of
  // the misplaced one.
  EXPECT_EQ(ozmiChildrenIndexed(parent_), 0);
  // The walk puts "b" before the first child that sorts after it: "zz".
  EXPECT_EQ(parent_->firstChild, b);
  EXPECT_EQ(ozmiFindChildByName(parent_, "C", nullptr, nullptr, nullptr, nullptr), objs[1]);
  EXPECT_EQ(ozmiFindChildByName(parent_, "ZZ", nullptr, nullptr, nullptr, nullptr), zz);

  ozmiObject* stranger = Child(lib_, file_, "x");
  EXPECT_EQ(ozmiInsertChild(parent_, b, nullptr), ozmStFAILURE);  // already linked
  EXPECT_EQ(ozmiInsertChild(parent_, zz, stranger), ozmStFAILURE);
}

TEST_F(OzmTreeTest, UnlinkingMendsTheListAndTheIndex) {
  std::vector<Spec> specs;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("n" + std::to_string(i));
  for (const auto& n : names) specs.push_back({n.c_str(), nullptr, 0, 100});
  const auto objs = LinkAll(specs, 0x11);
  // Names compare as text, not as numbers: in reverse the list runs n9 down to n2, then n11, n10,
  // n1 and n0.
  EXPECT_EQ(parent_->firstChild, objs[9]);  // "n9" sorts highest
  EXPECT_EQ(parent_->lastChild, objs[0]);
  // Takes out the first child, the last one and one from the middle, the three cases in which
  // different neighbours or ends of the list have to be mended.
  for (ozmiObject* o : {objs[9], objs[0], objs[5]}) {
    EXPECT_EQ(ozmiUnlinkObj(o), 0);
    EXPECT_EQ(o->older, nullptr);
    EXPECT_EQ(o->younger, nullptr);
    // Unlinking clears the sibling pointers but keeps the parent, which lets objs[5] be linked
    // again below without naming one.
    EXPECT_EQ(o->parent, parent_);
    EXPECT_EQ(ozmiFindChildByName(parent_, o->name, nullptr, nullptr, nullptr, nullptr), nullptr);
    o->state = ozmStateNEW;
  }
  EXPECT_EQ(ozmiUnlinkObj(objs[5]), ozmStFAILURE);
  EXPECT_EQ(parent_->firstChild, objs[8]);
  EXPECT_EQ(parent_->lastChild, objs[1]);
  ASSERT_EQ(ozmiLinkObj(objs[5]), 0);
  // n5 returns to its sorted place directly behind n6, not to the end of the list.
  EXPECT_EQ(objs[5]->older, objs[6]);
  for (ozmiObject* o : objs) ozmiFreeObj(o);
  EXPECT_EQ(parent_->firstChild, nullptr);
  EXPECT_EQ(parent_->childIndex, nullptr);
}

TEST_F(OzmTreeTest, LinkingStampsTimesAndMarksMetaData) {
  lib_->flags |= ozmFlagMETADATA;
  ozmiObject* stamped = Child(lib_, file_, "now");
  // A stamp above 1 is a real time, since 1 is the mark for a time still to be read.
  EXPECT_GT(stamped->timeStamp, 1);
  EXPECT_EQ(stamped->state, ozmStateNOTOPEN);
  EXPECT_NE(lib_->flags & ozmFlagDIRTY, 0u);

  // A pending time is read from the file when the time order needs it.
  const std::string path = Temp() + "/pending.sch";
  Write(path, "x");
  libDb_->sortMode = ozmSortModeDATE;
  // The name refers to a directory that serves as the parent here, not to an older sibling.
  ozmiObject* older = Child(lib_, dir_, "d");
  int st = 0;
  ozmiObject* pending = ozmiNewObj(older, file_, "p", nullptr, 0, Engine(path).c_str(), -1, &st);
  // Compared as it stands, 1 would sort before 1000. Linking must first read the file's real time,
  // which puts this child last.
  pending->timeStamp = 1;
  ozmiObject* early = ozmiNewObj(older, file_, "e", nullptr, 0, nullptr, -1, &st);
  early->timeStamp = 1000;
  ASSERT_EQ(ozmiLinkObj(early), 0);
  ASSERT_EQ(ozmiLinkObj(pending), 0);
  EXPECT_GT(pending->timeStamp, 1000);
  EXPECT_EQ(older->lastChild, pending);
  EXPECT_EQ(ozmiLinkObj(pending), ozmStFAILURE);
  EXPECT_EQ(ozmiLinkObj(root_), ozmStFAILURE);
}

TEST_F(OzmTreeTest, DetachingTheMasterObjectClearsTheRoot) {
  lib_->state = ozmStateOPEN;
  Child(lib_, file_, "f")->state = ozmStateOPEN;
  // The inventory line is printed only while the debug mask is set. It counts lib_ and "f", the
  // two objects just marked open.
  ozmDebugMask = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiUnlinkObj(root_), 0);
  ozmDebugMask = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Inventory: 2 objects open in master database upon close.\n");
  EXPECT_EQ(master_->rootObj, nullptr);
  EXPECT_EQ(master_->rootObj2, nullptr);
  // The master no longer points to the tree after the unlink, so it has to be freed here through
  // root_.
  ozmiFreeTree(root_);
}

TEST_F(OzmTreeTest, RecordsOutlivingTheirParentNeverFollowIt) {
  int st = 0;
  ozmiObject* d = Child(lib_, dir_, "d");
  // Not being linked, the record is not freed along with its directory and is left with a parent
  // that no longer exists. Every call below must notice this and refuse, also those that are
  // handed the freed directory itself.
  ozmiObject* record = ozmiNewObj(d, file_, "f", nullptr, 0, nullptr, -1, &st);  // not linked
  ASSERT_EQ(ozmiFreeObj(d), 0);
  EXPECT_EQ(ozmiLinkObj(record), ozmStFAILURE);
  EXPECT_EQ(ozmiUnlinkObj(record), ozmStFAILURE);
  EXPECT_EQ(ozmiFindChildByName(d, "f", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(ozmiInsertChild(d, record, nullptr), ozmStFAILURE);
  EXPECT_EQ(ozmiFreeObj(record), 0);
}
