// Store support: predicates over objects, attribute levels, nested
// bracket-style cache scopes and the clock of lock waits.
#include "dbstore/store_support.h"

#include <gtest/gtest.h>

#include "model/core/block.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/rippers/ripper.h"
#include "os/os.h"

namespace {

namespace Q = Qrl::Pellan;

class StoreSupport : public model_test::Model {};

// Attributes and labels count as text objects, while a free text counts as a graphic. A component
// is none of the three, and null answers false to all of them.
TEST_F(StoreSupport, ObjectPredicates) {
  block b(KIND_SCHEMATIC);
  auto* comp = new component();
  b.AddObject(comp, false);
  // The ripper and the three texts are not added to the block, so they are deleted at the end; the
  // component was added and is left to the block.
  auto* r = new ripper(10, 0, nullptr, nullptr, 0, false);
  auto* attr = new text(OBJ_ATTRIBUTE);
  auto* label = new text(OBJ_LABEL);
  auto* free = new text(OBJ_TEXT);
  const struct {
    const object* o;
    bool ripper, textObject, graphic;
  } cases[] = {
      {comp, false, false, false}, {r, true, false, false},     {attr, false, true, false},
      {label, false, true, false}, {free, false, false, true},  {nullptr, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Q::IsRipperObject(c.o), c.ripper);
    EXPECT_EQ(Q::IsTextObject(c.o), c.textObject);
    EXPECT_EQ(Q::IsGraphicObject(c.o), c.graphic);
  }
  delete attr;
  delete label;
  delete free;
  delete r;
}

TEST_F(StoreSupport, ArrayComponentAttribute) {
  block b(KIND_SCHEMATIC);
  auto* comp = new component();
  b.AddObject(comp, false);
  EXPECT_FALSE(Q::HasArrayComponentAttribute(comp));
  EXPECT_EQ(Q::GetArrayComponentCount(comp), 0);
  auto* attr = new text(OBJ_ATTRIBUTE);
  attr->SetValue("Array Component=4");
  comp->AddText(attr);
  EXPECT_TRUE(Q::HasArrayComponentAttribute(comp));
  EXPECT_EQ(Q::GetArrayComponentCount(comp), 4);
  // The value is read again at each call: the count was 4 and becomes 0 once the text after the
  // equals sign is no number.
  attr->SetValue("Array Component=many");
  EXPECT_EQ(Q::GetArrayComponentCount(comp), 0);
  EXPECT_FALSE(Q::HasArrayComponentAttribute(attr));  // a text carries none
}

// Level a covers level b when 1 <= a <= b <= 3. So 1 covers 3 but 3 does not cover 2, and a level
// outside 1 to 3 covers nothing and is not covered, even by itself.
TEST(StoreSupportLevels, LevelCovers) {
  const struct {
    int a, b;
    bool covers;
  } cases[] = {{1, 1, true}, {1, 3, true}, {2, 3, true}, {3, 3, true}, {3, 2, false},
               {0, 0, false}, {0, 2, false}, {4, 4, false}, {2, 4, false}, {-1, 2, false}};
  for (const auto& c : cases) EXPECT_EQ(Q::LevelCovers(c.a, c.b), c.covers) << c.a << "," << c.b;
}

// The two clocks return different values, so the result tells which one was read; the monotonic
// one does not fit in 32 bits.
int64_t fakeWall() { return 1000; }
int64_t fakeMonotonic() { return 123456789012345; }
void noSleep(int64_t) {}

TEST(StoreSupportClock, ElapsedTimeComesFromTheMonotonicClock) {
  os::SetClock(fakeWall, fakeMonotonic, noSleep);
  EXPECT_EQ(Q::CurrentTimeMs(), 123456789012345);  // 64 bits, not the time of day
  // The clock functions are shared by the whole process and would otherwise stay faked for later
  // tests.
  os::SetClock(nullptr, nullptr, nullptr);
}

// An exception may be copied on its way to a handler, so a copy must still carry the text.
TEST(StoreSupportException, SymbolNotFoundCopiesItsMessage) {
  const DesignConversion::CSymbolNotFoundException original("lib:sym");
  const DesignConversion::CSymbolNotFoundException copy(original);
  EXPECT_STREQ(copy.what(), "lib:sym");
}

}  // namespace
