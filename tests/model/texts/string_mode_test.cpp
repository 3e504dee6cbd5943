/*
 * Tests reading and setting the two values of a text, its own and that of an occurrence, by a
 * numeric type, and the helpers that find the current occurrence context and its items. Most
 * answers depend on shared state: the HATS mode, the structure returned by qjHatState() and the
 * lists of loaded blocks in q_dtypes. A test switches HATS on, often through HatsOn, and fills in
 * contexts or sets by hand; TearDown frees the contexts and empties the lists for the next test.
 */
#include "model/texts/string_mode_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/texts/occurrence.h"
#include "os/os.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration.h"

using model_test::Utils;

namespace {

class StringModes : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    q_lintara_init(false);  // the current data version 53
    Utils().SetMode("HATS", 0);  // on by default
  }
  // The contexts were made by hand in Context, so they are freed by hand here, and before their
  // blocks leave the lists, since the lists are how they are found.
  void TearDown() override {
    q_set_block(nullptr);
    for (block* b : q_dtypes[KIND_SCHEMATIC].blocks) {
      for (HatCtxt* c = b->FileWords().contexts; c != nullptr;) {
        HatCtxt* next = c->next;
        qStringFree(c->path);
        qStringFree(c->topName);
        kzMemFree(c);
        c = next;
      }
      b->FileWords().contexts = nullptr;
    }
    // Each removal shortens the list, so the front is taken until none is left instead of
    // iterating over a list that changes.
    for (int k = 0; k < 6; ++k) {
      while (!q_dtypes[k].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[k].blocks.front());
    }
    Model::TearDown();
  }

  // A null path leaves HATS on with no current path. The state holds a heap copy, because the next
  // call releases it with qStringFree.
  static void HatsOn(const char* path) {
    Utils().SetMode("HATS", 1);
    qStringFree(qjHatState().currentPath);
    qjHatState().currentPath = path != nullptr ? kzStringDup(path) : nullptr;
  }

  // Puts the new context at the head, so a block's contexts stand in reverse order of creation.
  static HatCtxt* Context(block& b, const char* path, const char* top) {
    auto* c = static_cast<HatCtxt*>(kzMemCalloc(1, sizeof(HatCtxt), "test"));
    c->blk = &b;
    c->path = kzStringDup(path);
    c->topName = kzStringDup(top);
    c->next = b.FileWords().contexts;
    b.FileWords().contexts = c;
    return c;
  }

  static block* Loaded(int kind, const char* name, const char* library) {
    block* b = q_alloc_block(kind);
    b->SetNameOwned(kzStringDup(name));
    b->SetLibraryOwned(library != nullptr ? kzStringDup(library) : nullptr);
    qjBlockAddToDTBlockList(b);
    return b;
  }
};

TEST_F(StringModes, ReadingByMode) {
  text a(OBJ_ATTRIBUTE);
  a.SetValue("PART=7400");
  a.SetValue(text::attOccurrence, "PART=7402");
  // Type 0 reads the own value, type 1 the occurrence value only while HATS is on, type 2 the
  // occurrence value or, without one, the own. Type 2 finds 7402 even with HATS off.
  EXPECT_EQ(qjGetString2(&a, 0), "PART=7400");
  EXPECT_EQ(qjGetString2(&a, 1), "");  // HATS off
  EXPECT_EQ(qjGetString2(&a, 2), "PART=7402");
  EXPECT_EQ(qjGetString2(nullptr, 2), "");

  HatsOn("\\top\\u1");
  EXPECT_EQ(qjGetString2(&a, 1), "PART=7402");
  std::string out;
  qjGetString2(out, &a, 0);
  EXPECT_EQ(out, "PART=7400");
  char* dup = qjGetStringDup(&a, 2);
  EXPECT_STREQ(dup, "PART=7402");
  std::free(dup);
  a.ClearOATValue();
  EXPECT_EQ(qjGetString2(&a, 1), "");
  EXPECT_EQ(qjGetString2(&a, 2), "PART=7400");

  qjHatState().project = 0;  // the occurrence project flag rules too
  EXPECT_EQ(qjHatOccurrenceText(&a), nullptr);
}

TEST_F(StringModes, SettingWithHatsOff) {
  text a(OBJ_ATTRIBUTE);
  // The setter may upper-case the caller's buffer in place, so the tests pass writable arrays, not
  // string literals.
  char own[] = "PART=7400";
  EXPECT_EQ(qjSetString(&a, own, 0, nullptr), 0);
  char occurrence[] = "PART=7402";
  qjSetString(&a, occurrence, 1, nullptr);  // nothing while HATS is off
  EXPECT_EQ(a.GetCombinedText(), "PART=7400");
  char now[] = "PART=7404";
  qjSetString(&a, now, 2, nullptr);
  EXPECT_EQ(a.GetCombinedText(), "PART=7404");
  // Type 2 changed the own value, as no occurrence value is shown, and created none.
  EXPECT_FALSE(a.IsAttDefined(text::attOccurrence));

  text label(OBJ_LABEL);
  // An attribute is split at "="; a label keeps the whole text as its string.
  char name[] = "A=B";
  qjSetString(&label, name, 3, nullptr);
  EXPECT_EQ(label.GetString(), "A=B");
}

TEST_F(StringModes, SettingWithHatsOn) {
  HatsOn("\\top");
  text a(OBJ_ATTRIBUTE);
  char own[] = "PART=7400";
  qjSetString(&a, own, 0, nullptr);
  char occurrence[] = "PART=7402";
  qjSetString(&a, occurrence, 1, nullptr);
  EXPECT_EQ(a.GetAttValue(text::attOwn), "7400");
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "7402");
  char now[] = "PART=7404";
  qjSetString(&a, now, 2, nullptr);  // an occurrence text is shown: it changes
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "7404");
  EXPECT_EQ(a.GetAttValue(text::attOwn), "7400");

  qStringFree(qjHatState().currentPath);
  qjHatState().currentPath = nullptr;  // no occurrence text: type 2 sets the own value
  char again[] = "PART=7408";
  qjSetString(&a, again, 2, nullptr);
  EXPECT_EQ(a.GetAttValue(text::attOwn), "7408");
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "7404");
}

TEST_F(StringModes, UpperCaseForOlderFiles) {
  // The variable is read once per process, so it has to be set in one where no earlier test has
  // called the setter.
  model_test::InFreshProcess([&] {
    os::SetEnv("KZ_UPPER_OLD_DB", "1");
    block old(KIND_SCHEMATIC), current(KIND_SCHEMATIC);
    old.SetDataVersion(52);
    current.SetDataVersion(53);
    text a(OBJ_ATTRIBUTE);
    char s1[] = "part=abc";
    // Version 52 is below the current 53, so the rule applies. The return value tells it: 5700 for
    // type 0 and 1 for type 3 here, against 0 when the text is left as it is.
    EXPECT_EQ(qjSetString(&a, s1, 0, &old), 5700);
    EXPECT_STREQ(s1, "PART=ABC");  // the caller's buffer is upper-cased
    EXPECT_EQ(a.GetCombinedText(), "PART=ABC");
    char s2[] = "part=abc";
    EXPECT_EQ(qjSetString(&a, s2, 3, &old), 1);
    EXPECT_EQ(a.GetCombinedText(), "PART=ABC");  // type 3 sets the own value
    char s3[] = "part=abc";
    EXPECT_EQ(qjSetString(&a, s3, 0, &current), 0);
    EXPECT_STREQ(s3, "part=abc");
    char s4[] = "part=abc";
    EXPECT_EQ(qjSetString(&a, s4, 1, nullptr), 0);  // no block, no rule

    // The copy is new in either case, so the caller frees it whether it was upper-cased or not.
    char* copy = qjUpperOldDbCopy(&old, "x=y");
    EXPECT_STREQ(copy, "X=Y");
    qStringFree(copy);
    copy = qjUpperOldDbCopy(&current, "x=y");
    EXPECT_STREQ(copy, "x=y");
    qStringFree(copy);
  });
}

TEST_F(StringModes, TheVariableIsReadOnce) {
  model_test::InFreshProcess([&] {
    block old(KIND_SCHEMATIC);
    old.SetDataVersion(1);
    text a(OBJ_ATTRIBUTE);
    char s1[] = "a=b";
    // This first call fixes the answer for the process; otherwise version 1 would be upper-cased
    // once the variable is set.
    EXPECT_EQ(qjSetString(&a, s1, 0, &old), 0);
    os::SetEnv("KZ_UPPER_OLD_DB", "1");  // too late for this process
    char s2[] = "a=b";
    EXPECT_EQ(qjSetString(&a, s2, 0, &old), 0);
    EXPECT_STREQ(s2, "a=b");
  });
}

TEST_F(StringModes, ResetTellsTheAbsoluteSetting) {
  struct Listener : Qrl::iAppConfiguration::iEventSink {
    std::vector<float> seen;
    void OnPropertyChanged(const std::string& name, float value) override {
      if (name == "ABSOLUTE_OATS") seen.push_back(value);
    }
  } listener;
  // The sink is a local object, so it has to be unregistered before the test returns.
  Qrl::iAppConfiguration::Instance().RegisterSink(&listener);
  HatsOn("\\top");
  text a(OBJ_ATTRIBUTE);
  a.SetValue("PART=1");
  char s[] = "PART=2";
  qjResetString(&a, s, 2, nullptr);  // no occurrence text: type 2 is the own value
  EXPECT_EQ(a.GetAttValue(text::attOwn), "2");
  a.SetValue(text::attOccurrence, "PART=3");
  char t[] = "PART=4";
  qjResetString(&a, t, 2, nullptr);
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "4");
  EXPECT_EQ(a.GetAttValue(text::attOwn), "2");
  char u[] = "PART=5";
  qjResetStringAbsolute(&a, u, 2, nullptr);
  EXPECT_EQ(a.GetAttValue(text::attOccurrence), "5");
  EXPECT_EQ(Utils().GetMode("ABSOLUTE_OATS"), 0);  // set and put back
  // Each plain reset reports 1 and then 0, even the first, which changed the own value.
  EXPECT_EQ(listener.seen, (std::vector<float>{1, 0, 1, 0}));  // two resets, the absolute one silent
  Qrl::iAppConfiguration::Instance().UnregisterSink(&listener);
}

TEST_F(StringModes, PathAttribute) {
  block b(KIND_SCHEMATIC);
  qjUpdateBlockPathAttribute(&b, "\\a\\b");  // none: nothing happens
  EXPECT_TRUE(b.GetObjects().empty());
  text* t = q_alloc_attribute_def();
  t->SetValue("@PATH=old");
  b.AddObject(t, false);
  qjUpdateBlockPathAttribute(&b, "\\a\\b");
  // The new path replaces "old" in the own value, as HATS is off.
  EXPECT_EQ(t->GetCombinedText(), "@PATH=\\a\\b");
}

TEST_F(StringModes, CurrentContext) {
  block* top = Loaded(KIND_SCHEMATIC, "TOP", nullptr);
  block* other = Loaded(KIND_SCHEMATIC, "top", "LIB");
  // Has the right path but another top name, so a search that compared paths alone could return
  // it.
  HatCtxt* wrongTop = Context(*top, "\\U1", "OTHER");
  HatCtxt* match = Context(*top, "\\u1", "design");
  HatCtxt* elsewhere = Context(*other, "\\U1", "DESIGN");
  (void)wrongTop;
  EXPECT_EQ(qjHatFindCurrentContext(), nullptr);  // HATS off
  HatsOn("\\U1");
  EXPECT_EQ(qjHatFindCurrentContext(), nullptr);  // no top block
  OccurrenceState& state = qjHatState();
  state.currentTopBlock = top;
  state.currentTopName = kzStringDup("DESIGN");
  EXPECT_EQ(qjHatFindCurrentContext(), match);  // path and top name ignore case
  // The spelling tells the source: only the matched context has "design", so the second name does
  // not come from it.
  EXPECT_STREQ(qjHatCurrentContextTopName(), "design");
  EXPECT_STREQ(qjHatFindCurrentContextTopName(), "DESIGN");

  // Matching by block name searches the loaded sheets in list order.
  EXPECT_EQ(qjHatFindMatchingCurrentContext(), elsewhere);

  qjHatSetCurrentPath(wrongTop);
  EXPECT_EQ(qjHatFindCurrentContext(), match);  // caching off
  state.cacheContext = 1;
  // With caching on, the context set last is returned as it is, though its top name is OTHER.
  EXPECT_EQ(qjHatFindCurrentContext(), wrongTop);
  EXPECT_EQ(qjHatFindMatchingCurrentContext(), wrongTop);

  EXPECT_EQ(qjHatBlockHasHats(top, "\\u1"), 1);
  EXPECT_EQ(qjHatBlockHasHats(top, "\\U2"), 0);
  q_set_block(nullptr);
  EXPECT_EQ(qjHatCurrentContextValid(), 1);
}

TEST_F(StringModes, OccurrenceItemsOfArrays) {
  HatsOn("\\top");
  block* top = Loaded(KIND_SCHEMATIC, "TOP", nullptr);
  qjHatState().currentTopBlock = top;
  HatCtxt* ctx = Context(*top, "\\top", nullptr);
  HatCtxt* otherCtx = Context(*top, "\\elsewhere", nullptr);

  component* c = q_alloc_comp();
  top->AddObject(c, false);
  text* value = q_alloc_attribute_def();
  value->SetValue("VALUE=1k");
  c->AddText(value);

  HatString items[3] = {};
  // Same element number as the wanted item but another context, so it has to be passed over.
  items[0] = {&items[1], otherCtx, 1, const_cast<char*>("other")};
  items[1] = {&items[2], ctx, 1, const_cast<char*>("first")};
  items[2] = {nullptr, ctx, 4, const_cast<char*>("fourth")};
  EXPECT_STREQ(qjGetStringListString(items, value, 0), "first");  // no array: any element

  text* array = q_alloc_attribute_def();
  array->SetValue("$ARRAY=2:3");
  c->AddText(array);
  EXPECT_STREQ(qjGetStringListString(items, value, 0), "first");  // words 0, 0: element 1
  c->SetReservedWord(0, 2);
  c->SetReservedWord(1, 2);  // 2 + (2 - 1) * 2 rows
  EXPECT_STREQ(qjGetStringListString(items, value, 0), "fourth");
  c->SetReservedWord(1, 1);
  // The element is now 2 + (1 - 1) * 2 = 2, for which the list has no item.
  EXPECT_EQ(qjGetStringListString(items, value, 0), nullptr);
  Utils().SetMode("HATS", 0);
  EXPECT_EQ(qjGetStringListString(items, value, 0), nullptr);
}

TEST_F(StringModes, ReferencedSheetsAndFileTimes) {
  block* sheet = Loaded(KIND_SCHEMATIC, "CPU", "Lib");
  auto* entry = static_cast<WhichHatsEntry*>(kzMemCalloc(1, sizeof(WhichHatsEntry), "test"));
  entry->name = kzStringDup("cpu");
  entry->alias = kzStringDup("LIB");
  auto* earlier = static_cast<WhichHatsEntry*>(kzMemCalloc(1, sizeof(WhichHatsEntry), "test"));
  // The matching entry stands second and differs in case from CPU and Lib, so the search must walk
  // on and ignore case.
  earlier->name = kzStringDup("ALU");
  earlier->next = entry;
  auto* set = static_cast<WhichHats*>(kzMemCalloc(1, sizeof(WhichHats), "test"));
  set->name = kzStringDup("DESIGN");
  set->entries = earlier;
  set->time = 5;
  // The state takes over the set, which the reload at the end releases; hence its parts come from
  // kzMemCalloc and kzStringDup and none is on the stack.
  qjHatState().sets = set;

  EXPECT_EQ(qjHatBlockReferenced(sheet), 0);  // HATS off
  HatsOn(nullptr);
  EXPECT_EQ(qjHatBlockReferenced(sheet), 1);
  block symbol(KIND_SYMBOL);
  EXPECT_EQ(qjHatBlockReferenced(&symbol), 0);
  EXPECT_EQ(qjSchematicBlock(sheet), 1);
  EXPECT_EQ(qjSchematicBlock(&symbol), 0);
  EXPECT_EQ(qjHatTopBlockReferenced(sheet), 0);
  EXPECT_EQ(qjConstraintTopBlockReferenced(sheet), 0);

  EXPECT_EQ(qjBlockOatsFileOutOfSync(sheet), 0);  // file times are never known
  qjBlockOatsFileSetTimes(sheet);
  EXPECT_EQ(set->time, -1);

  // A reload releases every set.
  qjHatReloadAllHashes();
  // The set and its entries are freed by now, so only the head in the state may be read.
  EXPECT_EQ(qjHatState().sets, nullptr);
}

TEST_F(StringModes, ReleasingSheetReferencesAndStatus) {
  block* sheet = Loaded(KIND_SCHEMATIC, "A", nullptr);
  // Takes the extra reference that occurrenceRef = 1 marks, so that the release has one to give
  // back.
  q_copy_block(sheet);
  sheet->FileWords().occurrenceRef = 1;
  qjHatReleaseSheetReferences();
  EXPECT_EQ(sheet->FileWords().occurrenceRef, 0);
  EXPECT_EQ(sheet->GetRefCount(), 1);  // lowered, still listed

  // The status belongs to the current block; with none it reads 0.
  EXPECT_EQ(qjBlockGetOatStatus(), 0);
  q_set_block(sheet);
  qjBlockSetOatStatus(3);
  EXPECT_EQ(qjBlockGetOatStatus(), 3);
  q_set_block(nullptr);

  text t(OBJ_ATTRIBUTE);
  HatString item{};
  t.SetOccurrenceItems(&item);
  EXPECT_EQ(qjHatHasAnyOats(&t), 0);
  Utils().SetMode("HATS", 1);
  EXPECT_EQ(qjHatHasAnyOats(&t), 1);
  // The item is declared after the text and destroyed before it, so the text must let go of it
  // first.
  t.SetOccurrenceItems(nullptr);
}

}  // namespace
