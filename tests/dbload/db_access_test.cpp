// Database access conventions: failures thrown with their result intact,
// lookups that answer instead, name searches, locks, mangled-then-plain
// attribute reads, and the small codes loading and storing share.
#include "dbload/db_access.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "platform/db/db_fixture.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Fixture for the tests that need an open database: each test starts with "main" opened and one
// block, "top", in it. Tests write through `locked_` and `top_` and read through `snapshot_`,
// which sees those writes with no commit in between.
class DbAccess : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    // A fatal failure here makes gtest skip the test body, so no test runs with an empty `top_`.
    ASSERT_TRUE(Ok(locked_->AddBlock(top_, "top", false)));
  }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
  MutableContainerT<IBlock> top_;
};

TEST_F(DbAccess, FailedCallsAreThrownWithTheirResultAndLookupsAnswerIt) {
  EXPECT_EQ(Q::GetSnapshotName(snapshot_), "main");
  EXPECT_EQ(Q::GetBlockName(ContainerT<IBlock const>(top_)), "top");
  const Index missing = Index::Make(eObjComp, 4000, 1);
  // Caught by hand rather than with EXPECT_THROW, since the category and code inside the thrown
  // Result are checked too.
  try {
    Q::GetCompByIndex(snapshot_, missing);
    FAIL() << "no throw";
  } catch (const Result& r) {
    EXPECT_TRUE(Fails(r, eCategoryModel, eCodeNoObject));
  }
  IUIDManager manager;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(manager)));
  ContainerT<IComp const> comp;
  // The same missing index as above, but a lookup hands the failure back as its return value, so
  // callers can treat absence as an answer.
  EXPECT_TRUE(Fails(Q::LookupComp(manager, missing, comp), eCategoryModel, eCodeNoObject));
  // An empty handle throws as well, rather than yielding some default index.
  EXPECT_THROW(Q::GetBlockIndex(ContainerT<IBlock const>()), Result);
}

TEST_F(DbAccess, FindBlockByNameAnswersAnInvalidHandleForNoMatch) {
  EXPECT_TRUE(Q::FindBlockByName(snapshot_, "top").IsValid());
  EXPECT_FALSE(Q::FindBlockByName(snapshot_, "none").IsValid());
  EXPECT_FALSE(Q::FindBlockByName(snapshot_, "TOP").IsValid());  // byte-wise
}

TEST_F(DbAccess, BusAttributesAreReadMangledFirstThenPlain) {
  MutableContainerT<IBus> bus;
  ASSERT_TRUE(Ok(top_->AddBus(bus, "D[0:1]")));
  const std::string mangled = Q::MangledName("___Bus");
  // Were the two names equal, both SetAttribute calls would write one attribute and the order of
  // reading could not be told.
  ASSERT_NE(mangled, "___Bus");
  ASSERT_TRUE(Ok(bus->SetAttribute("___Bus", "plain")));
  // Made before the mangled attribute is set, yet the last read through it must see that
  // attribute.
  const ContainerT<IBus const> readable(bus);
  std::string value;
  // Only the plain name exists so far, so both the find and the read must fall back to it.
  EXPECT_TRUE(Q::FindBusAttribute(readable, "___Bus", value));
  EXPECT_EQ(value, "plain");
  Q::ReadBusAttribute(readable, "___Bus", value);
  EXPECT_EQ(value, "plain");
  // Now both names are held, and the mangled one must win over the plain one.
  ASSERT_TRUE(Ok(bus->SetAttribute(mangled, "mangled")));
  Q::ReadBusAttribute(readable, "___Bus", value);
  EXPECT_EQ(value, "mangled");

  // For a name held in neither form, the find answers false while the read throws.
  EXPECT_FALSE(Q::FindBusAttribute(readable, "missing", value));
  try {
    Q::ReadBusAttribute(readable, "missing", value);
    FAIL() << "no throw";
  } catch (const Result& r) {
    // The plain-name read's failure, not the mangled one's.
    EXPECT_NE(r.GetDescription().find("'missing'"), std::string::npos) << r.GetDescription();
  }
}

TEST_F(DbAccess, ComponentAttributesAreReadMangledFirstThenPlain) {
  MutableContainerT<IComp> definition;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(definition, "lib", "and", "sym", {eCompTypeSymbol})));
  // Same order as for buses: the plain value "1" is read until the mangled name holds "2".
  ASSERT_TRUE(Ok(definition->SetAttribute("__BlkDate", "1", eAttrType2)));
  std::string value;
  Q::ReadCompAttribute(ContainerT<IComp const>(definition), "__BlkDate", value);
  EXPECT_EQ(value, "1");
  ASSERT_TRUE(Ok(definition->SetAttribute(Q::MangledName("__BlkDate"), "2", eAttrType2)));
  Q::ReadCompAttribute(ContainerT<IComp const>(definition), "__BlkDate", value);
  EXPECT_EQ(value, "2");
  EXPECT_THROW(Q::ReadCompAttribute(ContainerT<IComp const>(definition), "none", value), Result);
}

TEST_F(DbAccess, BlockViewLockLocksOnceAndUnlocksOnlyWhatItHolds) {
  MutableContainerT<IGroup> group;
  ASSERT_TRUE(Ok(locked_->AddGroup(group, "1", eGroupTypeSheet)));
  MutableContainerT<IBlockViewQrl> added;
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(added, top_, group)));
  // Taken while `added` still refers to the view; the index is what finds the view again after the
  // reset.
  const Index viewIndex = Q::GetBlockViewIndex(ContainerT<IBlockViewQrl const>(added));
  added.Reset();  // its creation lock goes with it
  const ContainerT<IBlockViewQrl const> view = Q::GetQrlBlockViewByIndex(snapshot_, viewIndex);

  Q::BlockViewLock none;
  none.Lock();  // no view: nothing
  EXPECT_FALSE(none.IsLocked());
  none.UnLock();

  Q::BlockViewLock lock(view);
  lock.UnLock();  // not locked: nothing
  lock.Lock();
  ASSERT_TRUE(lock.IsLocked());
  // Locking again while held must add nothing: if it counted, the single UnLock below would leave
  // the view locked.
  lock.Lock();
  lock.UnLock();
  EXPECT_FALSE(lock.IsLocked());
  // Starts as true so that the check fails if the call leaves it untouched. The view itself is
  // asked, as the lock object's own flag would not reveal a leftover count.
  bool locked = true;
  LockInfo info;
  ASSERT_TRUE(Ok(view->IsLocked(locked, info)));
  EXPECT_FALSE(locked);  // the second Lock took no second count
}

// The counter is incremented first, then joined to the sheet id shifted left by 22 bits: sheet 3
// with counter 7 gives 3 * 4194304 + 8 = 12582920.
TEST(DbCodes, NextAttrIdShiftsTheSheetIdAndWrapsInThirtyTwoBits) {
  Qrl::Core::Id counter = 7;
  EXPECT_EQ(Q::NextAttrId(3, counter).Value(), 12582920);
  EXPECT_EQ(counter.Value(), 8);
  Qrl::Core::Id high = 0;
  // 1023 is the last sheet id that fits above the 22 counter bits; the result is negative as a
  // signed 32-bit value. From 1024 on, ids coincide with those of lower sheets: 1024 gives the
  // same ids as sheet 0.
  EXPECT_EQ(Q::NextAttrId(1023, high).Value(), int32_t(0xFFC00001u));
  EXPECT_EQ(Q::NextAttrId(1024, high).Value(), 2);  // the sheet id's top bits leave the word
}

TEST(DbCodes, SymbolBlockTypeParseInt64AndTypeCodes) {
  using T = BitContainerT<ECompType>;
  // Combinations show which type decides: hierarchical with document gives 0, not the 3 of a
  // document alone, while symbol with hierarchical gives 1, the same as no type at all.
  struct TypeCase {
    T types;
    int expect;
  } types[] = {{T{eCompTypeHierarchical, eCompTypeDocument}, 0}, {T{eCompTypeGlobal, eCompTypePort}, 4},
               {T{}, 1}, {T{eCompTypeSymbol, eCompTypeHierarchical}, 1}, {T{eCompTypeDocument}, 3},
               {T{eCompTypePort}, 4}, {T{eCompTypeRipper}, 1}};
  for (const TypeCase& c : types) EXPECT_EQ(Q::SymbolBlockType(c.types), c.expect) << c.types.GetBits();

  // Parsing skips leading blanks and stops at the first character that is not a digit, so "123,4"
  // gives 123. Text without a leading number gives 0, and values out of range are held at the
  // nearest 64-bit limit instead of wrapping.
  struct NumberCase {
    const char* text;
    int64_t expect;
  } numbers[] = {{"123,4", 123}, {"-5", -5}, {"a1", 0}, {"  42", 42}, {"", 0}, {"-", 0},
                 {"9223372036854775807", INT64_MAX}, {"99999999999999999999", INT64_MAX},
                 {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN}};
  for (const NumberCase& c : numbers) EXPECT_EQ(Q::ParseInt64(c.text), c.expect) << c.text;

  // With `c` at 0, an `a` of 2 is refused for `b` 1 but accepted for `b` 3, whereas an `a` of 3 is
  // accepted even for `b` 1.
  struct CodeCase {
    int a, b, c;
    bool expect;
  } codes[] = {{2, 1, 0, false}, {2, 3, 0, true}, {1, 5, 0, false}, {3, 3, 4, false}, {3, 1, 0, true}};
  for (const CodeCase& c : codes) EXPECT_EQ(Q::AcceptsTypeCodes(c.a, c.b, c.c), c.expect);
}

// Works on in-memory model objects only, so it takes the model fixture and opens no database.
class DbTexts : public model_test::Model {};

TEST_F(DbTexts, EnsureTextIdAndInitAttributeText) {
  std::unique_ptr<block> b(q_alloc_block(0));
  std::unique_ptr<text> t(q_alloc_attribute(-1));
  // -1 marks a text without an id, the one case in which EnsureTextId has to assign one.
  t->SetTextId(-1);
  Q::EnsureTextId(b.get(), t.get());
  const int32_t given = t->GetTextId().Value();
  EXPECT_NE(given, -1);
  Q::EnsureTextId(b.get(), t.get());
  EXPECT_EQ(t->GetTextId().Value(), given);  // kept

  // Values unlike the expected ones, so that the checks below tell a field that was reset from one
  // that was left alone.
  t->SetOrientation(5);
  t->SetOrigin(7);
  t->SetVisibility(3);
  t->SetScope(2);
  // The text is split at the equals sign: "REFDES=U1" leaves "U1" as the value.
  Q::InitAttributeText(t.get(), 30, 40, "REFDES=U1");
  EXPECT_EQ(t->GetAttValue(text::attOwn), "U1");
  EXPECT_EQ(t->GetX(), 30);
  EXPECT_EQ(t->GetY(), 40);
  EXPECT_EQ(t->GetOrientation(), 0);
  EXPECT_EQ(t->GetOrigin(), 2);
  EXPECT_EQ(t->GetVisibility(), 0);
  EXPECT_EQ(t->GetScope(), 2);  // other style bits stay
  // The expected size is derived from the setting, so the test holds for whatever text size is
  // configured.
  const long size = long(Qrl::iAppConfigurationUtils::Instance().GetValue("TEXTSIZE_HR"));
  EXPECT_EQ(t->GetSize(), Qrl::Metrics::Resolutions::Cfg2Env(size));
}

}  // namespace
