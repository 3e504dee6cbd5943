/*
 * Checks that texts on a sheet reach the attribute list of whatever owns them (component, pin,
 * net, bus or the sheet's group) as well as the sheet's display data, and that removing a text
 * takes its list entry along. Several tests seed a component with CompWithEntries, then register
 * texts with the queue and run Store(), or call a sync function or job inside InStore. Results are
 * read back through the snapshot and the view, while the recorder's event counts tell how a list
 * was written.
 */
#include "dbstore/attribute_sync.h"

#include <gtest/gtest.h>

#include "dbload/data_converters.h"
#include "dbstore/object_store_fixture.h"

namespace store_test {
namespace {

namespace From = Qrl::Pellan::DataModel::DataConverters::FromQrl;

class AttributeSync : public ObjectStoreTest {
 protected:
  // A stored component U1 whose own list is `entries`; display data in the
  // sheet for the entries of the given ids (-1: none).
  Index CompWithEntries(const std::vector<std::pair<std::string, int>>& entries) {
    // Makes the database component and the sheet object that refers to it by index. A second call
    // in one test replaces both members, so the helpers below look at the component made last.
    compIndex_ = AddDbComp("U1", &pins_);
    comp_ = AddComp("U1", compIndex_, pins_);
    ListAttribute list;
    for (const auto& [nameValue, id] : entries) {
      // Splits at the first '=', so "P=old" becomes name P and value old. Each entry needs a '=':
      // without one the whole string would serve as both name and value.
      const size_t eq = nameValue.find('=');
      list.Add({nameValue.substr(0, eq), nameValue.substr(eq + 1), eAttrType2});
    }
    MutableContainerT<IComp> locked = Q::LockComp(Q::GetCompByIndex(snapshot_, compIndex_));
    EXPECT_TRUE(Ok(locked->SetAttributes(list)));
    // A display record is keyed by the entry's name and value and carries the id that ties the
    // entry to a text. Entries given -1 stay in the list with no record, as if left over from
    // earlier.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].second < 0) continue;
      AttrDataQrl data;
      data.id = entries[i].second;
      EXPECT_TRUE(Ok(sheetView_->SetCompAttr(locked, list[i].name, list[i].value, data)));
    }
    // Forgets the events of the set-up, so that the counts cover just what the test does next.
    recorder_.events.clear();
    return compIndex_;
  }

  // Reads the list back from the database and keeps its order, so comparisons with it check the
  // position of entries too.
  std::vector<std::string> OwnEntries() {
    std::vector<std::string> out;
    for (const Attribute& a : Attributes(Q::GetCompByIndex(snapshot_, compIndex_)))
      if (a.type == eAttrType2) out.push_back(a.name + "=" + a.value);
    return out;
  }

  // An entry can leave the list by a rewrite or by a removal by name, so both count as a write.
  int ListWrites() { return recorder_.Count("list", compIndex_) + recorder_.Count("remove P", compIndex_); }

  std::vector<Index> pins_;
  Index compIndex_;
  component* comp_ = nullptr;
};

// Storing one component text against the entries already in its list: the
// entries of its name end as the component's texts of that name, and a list
// already in line is not written.
TEST_F(AttributeSync, StoringATextFollowsTheEntryItsDisplayNames) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> entries;
    const char* text;                                 // the text stored, first of the component's
    std::vector<std::pair<std::string, int>> others;  // its other texts, after it
    std::vector<std::string> after;
    bool listWritten;
    const char* oldValue;  // a value that changed: its display record goes
  };
  // In the first case the text has id 5, whose display record names P=old. That entry becomes
  // P=new, and P=x goes because no text of the component holds it, which leaves one entry. The
  // record for "old" is then removed as well.
  const Case cases[] = {
      {"new value, entry without display dropped", {{"P=x", -1}, {"P=old", 5}}, "P=new", {}, {"P=new"}, true, "old"},
      {"an entry no text holds goes", {{"P=v", 5}, {"P=x", -1}}, "P=v", {}, {"P=v"}, true, nullptr},
      {"entries in line with the texts are not written", {{"P=v", 5}, {"P=x", 6}}, "P=v", {{"P=x", 6}},
       {"P=v", "P=x"}, false, nullptr},
      {"stale entries already holding the values", {{"P=v", -1}, {"P=v", -1}}, "P=v", {{"P=v", 6}}, {"P=v", "P=v"},
       false, nullptr},
      {"a new entry goes first", {{"Q=1", 9}}, "P=2", {}, {"P=2", "Q=1"}, true, nullptr},
      {"the entry of another text is left", {{"P=a", 4}}, "P=b", {{"P=a", 4}}, {"P=b", "P=a"}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompWithEntries(c.entries);
    // A text added goes first in its owner's chain.
    for (auto o = c.others.rbegin(); o != c.others.rend(); ++o) AddAttr(comp_, o->first.c_str(), o->second);
    // Just this text is registered for the store. The other texts merely stand in the component's
    // chain, and the entries they justify must survive.
    text* t = AddAttr(comp_, c.text, 5);
    queue_->RegisterUpdate(t);
    ASSERT_EQ(Store(), "");
    EXPECT_EQ(OwnEntries(), c.after);
    EXPECT_EQ(ListWrites() > 0, c.listWritten);
    // The display data is written whatever the list needed; the old value's
    // record goes.
    EXPECT_EQ(recorder_.Count("display", compIndex_, eQrlCompAttr), c.oldValue != nullptr ? 2 : 1);
    AttrDataQrl shown;
    // Records are keyed by value, so a changed value leaves its old record under another key; that
    // one must be deleted, which accounts for the second display event.
    if (c.oldValue != nullptr) {
      EXPECT_FALSE(view_->GetCompAttr(Q::GetCompByIndex(snapshot_, compIndex_), "P", c.oldValue, shown).IsSuccess());
    }
    EXPECT_TRUE(Ok(view_->GetCompAttr(Q::GetCompByIndex(snapshot_, compIndex_), "P", t->GetAttValue(text::attOwn),
                                     shown)));
    EXPECT_EQ(shown.id, 5);
  }
}

TEST_F(AttributeSync, RemovingTheOnlyEntryUsesRemoveAndOneOfTwoRewritesTheList) {
  CompWithEntries({{"P=a", 5}});
  // No text is passed: the entry is found through the display record with id 5.
  InStore([&](const Q::BlockContext& ctx) { Q::RemoveAttributeEntry(ctx, compIndex_, nullptr, "P", 5); });
  EXPECT_EQ(recorder_.Count("remove P", compIndex_), 1);
  EXPECT_EQ(recorder_.Count("list", compIndex_), 0);
  EXPECT_TRUE(OwnEntries().empty());

  CompWithEntries({{"P=a", 5}, {"P=b", 6}});
  // Two entries share the name P, so the name does not tell them apart. Id 6 leads to the value b,
  // and the list is written again with P=a alone.
  InStore([&](const Q::BlockContext& ctx) { Q::RemoveAttributeEntry(ctx, compIndex_, nullptr, "P", 6); });
  EXPECT_EQ(recorder_.Count("remove P", compIndex_), 0);
  EXPECT_EQ(OwnEntries(), (std::vector<std::string>{"P=a"}));
}

TEST_F(AttributeSync, ATextRemovedFromTheSheetTakesItsEntryAlong) {
  CompWithEntries({{"P=a", 5}, {"Q=b", 6}});
  text* t = AddAttr(comp_, "P=a", 5);
  t->SetId(99);  // the object id is no attribute id: the display records key on the latter
  // The text is removed through the queue here, so the id has to be taken from the text itself: 5
  // leads to P=a, while Q=b with id 6 stays.
  queue_->RegisterRemove(t);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(OwnEntries(), (std::vector<std::string>{"Q=b"}));
}

TEST_F(AttributeSync, ARemovedTextOfAGoneComponentIsSkipped) {
  CompWithEntries({{"P=a", 5}});
  ASSERT_TRUE(Ok(Q::LockBlock(top_)->RemoveComp(compIndex_)));
  // The index no longer leads to a component, and the removal must pass over that without failing
  // the store.
  InStore([&](const Q::BlockContext& ctx) { Q::RemoveAttributeEntry(ctx, compIndex_, nullptr, "P", 5); });
}

TEST_F(AttributeSync, ASheetAttributeRemovedFromTheSheetLeavesTheGroup) {
  text* t = AddAttr(nullptr, "TITLE=Main", 7);
  queue_->RegisterUpdate(t);
  ASSERT_EQ(Store(), "");
  const Index group = Q::GetGroupIndex(group_);
  // A text without an owner belongs to the sheet, so the group's index stands where a component's
  // would. The store above put the entry there first.
  InStore([&](const Q::BlockContext& ctx) { Q::RemoveAttributeEntry(ctx, group, t, "TITLE", 7); });
  std::string value;
  EXPECT_FALSE(Ok(group_->GetAttribute("TITLE", value)));
}

TEST_F(AttributeSync, PinNetAndBusTextsReachTheirOwnersLists) {
  CompWithEntries({});
  text* onPin = AddAttr(comp_, "SWAP=1", 11, SymbolPin(0));
  Index qrl;
  // A net has two indexes: the sheet object carries the one of the graphical net, while the
  // attribute must land on the database net behind it. The bus object below carries the database
  // bus's own index.
  const Index netIndex = AddDbNet("N1", &qrl);
  net* n = q_alloc_net();
  n->SetIndex(qrl);
  sheet_->AddObject(n, false);
  text* onNet = AddAttr(n, "LOAD=5", 12);
  const Index busIndex = AddDbBus("D[0:3]");
  bus* b = q_alloc_bus();
  b->SetIndex(busIndex);
  sheet_->AddObject(b, false);
  text* onBus = AddAttr(b, "WIDTH=4", 13);
  for (text* t : {onPin, onNet, onBus}) queue_->RegisterUpdate(t);
  ASSERT_EQ(Store(), "");

  const ContainerT<IPin const> pin = Q::GetPinByIndex(snapshot_, comp_->GetConnection(SymbolPin(0))->GetIndex());
  std::string value;
  ASSERT_TRUE(Ok(pin->GetAttribute("SWAP", value, eAttrType2)));
  EXPECT_EQ(value, "1");
  AttrDataQrl shown;
  EXPECT_TRUE(Ok(view_->GetPinAttr(pin, "SWAP", "1", shown)));
  const ContainerT<INet const> dbNet = Q::GetNetByIndex(snapshot_, netIndex);
  ASSERT_TRUE(Ok(dbNet->GetAttribute("LOAD", value, eAttrType2)));
  EXPECT_EQ(value, "5");
  EXPECT_TRUE(Ok(view_->GetNetAttr(dbNet, "LOAD", "5", shown)));
  const ContainerT<IBus const> dbBus = Q::GetBusByIndex(snapshot_, busIndex);
  ASSERT_TRUE(Ok(dbBus->GetAttribute("WIDTH", value)));
  EXPECT_EQ(value, "4");
  EXPECT_TRUE(Ok(view_->GetBusAttr(dbBus, "WIDTH", "4", shown)));

  // A changed net value replaces the entry its display names.
  onNet->SetValue("LOAD=7");
  // The display record with id 12 names LOAD=5, so that entry is replaced and the list does not
  // grow to two.
  queue_->RegisterUpdate(onNet);
  ASSERT_EQ(Store(), "");
  ListAttribute list;
  ASSERT_TRUE(Ok(dbNet->GetAttributes(list)));
  EXPECT_EQ(list, (ListAttribute{{"LOAD", "7", eAttrType2}}));
}

TEST_F(AttributeSync, ANewComponentGetsAllItsListsAtOnce) {
  CompWithEntries({});
  AddAttr(comp_, "VALUE=10k", 21);
  AddAttr(comp_, "#=3", 22, SymbolPin(1));
  // Nothing is registered with the queue: the job itself walks the component's texts. The text on
  // pin 1 must go to that pin's list and not show among the component's entries.
  InStore([&](const Q::BlockContext& ctx) {
    Q::CompAttributesStoreJob job(ctx, comp_);
    job.Execute();
  });
  EXPECT_EQ(OwnEntries(), (std::vector<std::string>{"VALUE=10k"}));
  const ContainerT<IPin const> pin = Q::GetPinByIndex(snapshot_, comp_->GetConnection(SymbolPin(1))->GetIndex());
  std::string value;
  ASSERT_TRUE(Ok(pin->GetAttribute("#", value, eAttrType2)));
  EXPECT_EQ(value, "3");
  AttrDataQrl shown;
  EXPECT_TRUE(Ok(view_->GetCompAttr(Q::GetCompByIndex(snapshot_, compIndex_), "VALUE", "10k", shown)));
  EXPECT_TRUE(Ok(view_->GetPinAttr(pin, "#", "3", shown)));
}

TEST_F(AttributeSync, ArrayComponentExpandsTheArrayAndItsRemovalClearsIt) {
  CompWithEntries({});
  // The member names come from the sheet label, not from the database name U1: label U7 with the
  // value 3 gives U7__0 to U7__2.
  comp_->SetLabel("U7");
  text* t = AddAttr(comp_, "Array Component=3", 31);
  queue_->RegisterUpdate(t);
  ASSERT_EQ(Store(), "");
  const ContainerT<IComp const> comp = Q::GetCompByIndex(snapshot_, compIndex_);
  ListT<String> array;
  ASSERT_TRUE(Ok(comp->GetArray(array)));
  EXPECT_EQ(array, (ListT<String>{"U7__0", "U7__1", "U7__2"}));
  // The definition's pins learnt their array capacity (one member each).
  IteratorT<IPin const> pins;
  ASSERT_TRUE(Ok(Definition()->GetIterPins(pins)));
  for (; pins.IsValid(); ++pins) {
    int32_t capacity = 0;
    ASSERT_TRUE(Ok(pins->GetArrayConnectionCapacity(capacity)));
    EXPECT_EQ(capacity, 1);
  }

  // Removing the entry must undo its side effects too: the member list is emptied and the array
  // type is taken off the component.
  InStore([&](const Q::BlockContext& ctx) {
    Q::RemoveAttributeEntry(ctx, compIndex_, t, "Array Component", 31);
  });
  ASSERT_TRUE(Ok(comp->GetArray(array)));
  EXPECT_TRUE(array.empty());
  BitContainerT<ECompType> types;
  ASSERT_TRUE(Ok(comp->GetType(types)));
  EXPECT_FALSE(types.Contains(eCompTypeArray));
  EXPECT_TRUE(OwnEntries().empty());
}

TEST_F(AttributeSync, VectorPinNamesExpandToTheirMembers) {
  std::list<std::string> names;
  Q::ExpandVectorName("$CLK", names);
  EXPECT_EQ(names, (std::list<std::string>{"$CLK"}));
  names.clear();
  // Both bounds belong to the range, so 0:3 gives four members.
  Q::ExpandVectorName("D[0:3]", names);
  EXPECT_EQ(names.size(), 4u);
}

}  // namespace
}  // namespace store_test
