// Record converters in both directions: the code tables, the style, graphic
// and text records, segment references, and whole views loaded into a block.
#include "dbload/data_converters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry/ua_arc.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/object_list.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "platform/db/db_fixture.h"
#include "platform/db/pellan_access.h"
#include "settings/resolutions.h"

namespace {

namespace From = Qrl::Pellan::DataModel::DataConverters::FromPellan;
namespace To = Qrl::Pellan::DataModel::DataConverters::FromQrl;
using Qrl::Pellan::DataModel::DataConverters::FillStyleToDb;
using Qrl::Pellan::DataModel::DataConverters::PackSegmentReference;
using Qrl::Pellan::DataModel::DataConverters::SegmentReference;
using Qrl::Metrics::Resolution;
using Qrl::Metrics::Resolutions;

// Lets unique_ptr release objects made by the q_alloc functions through q_free_generic instead of
// plain delete.
struct FreeObject {
  void operator()(object* o) const { q_free_generic(o); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeObject>;

// Flattens the linked point chain into a vector, so that tests compare the coordinates and their
// order at once. An empty chain gives an empty vector.
std::vector<std::pair<int, int>> Points(const simple_object* o) {
  std::vector<std::pair<int, int>> out;
  for (const point* p = o->GetPoints(); p != nullptr; p = p->next) out.emplace_back(p->x, p->y);
  return out;
}

// Database data read at the write resolution, so that a stored length comes
// back unchanged.
class Converters : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    // The read resolution is a stack: this push is matched by the pop in TearDown, which comes
    // before the model itself is taken down.
    Resolutions::PushDbRead(Resolutions::GetDbWrite());
  }
  void TearDown() override {
    Resolutions::PopDbRead();
    Model::TearDown();
  }
};

TEST(ConverterTables, FillStylesAreInversesAndMatchTheKnownCodes) {
  // The round trip alone would also pass with two tables that are wrong in the same way, so the
  // fixed pairs below pin actual codes, such as 2 in memory for 14 in the database.
  for (int style = 0; style < 32; ++style) EXPECT_EQ(From::FillStyle(FillStyleToDb(style)), style) << style;
  struct Case {
    int memory, database;
  } cases[] = {{0, 0}, {1, 1}, {2, 14}, {11, 2}, {13, 3}, {19, 7}, {25, 12}, {26, 26}, {31, 31}};
  for (const Case& c : cases) {
    EXPECT_EQ(FillStyleToDb(c.memory), c.database) << c.memory;
    EXPECT_EQ(From::FillStyle(c.database), c.memory) << c.database;
  }
  // Values just below and above the range 0 to 31 fall back to style 0 in both directions.
  for (int outside : {-1, 32, 1000}) {
    EXPECT_EQ(FillStyleToDb(outside), 0);
    EXPECT_EQ(From::FillStyle(outside), 0);
  }
}

TEST(ConverterTables, VisibilityBothWays) {
  // Indexed by the visibility in memory, holding the database code: 1 is stored as 4, and 2 as 2.
  const int toDb[4] = {1, 4, 2, 3};
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(To::Visibility(v), toDb[v]);
    EXPECT_EQ(From::Visibility(To::Visibility(v)), v);
  }
  EXPECT_EQ(To::Visibility(5), To::Visibility(1));  // masked to two bits
  // Database codes run from 1 to 4; anything else, here 0, 7 and -1, reads as visibility 0.
  EXPECT_EQ(From::Visibility(0), 0);
  EXPECT_EQ(From::Visibility(4), 1);
  EXPECT_EQ(From::Visibility(7), 0);
  EXPECT_EQ(From::Visibility(-1), 0);
}

TEST(ConverterTables, SegmentReferencePartsWrapInThirtyTwoBits) {
  // The segment number takes the low 16 bits and the net id the high 16, so net 5 with segment 2
  // gives 5 * 65536 + 2 = 327682.
  EXPECT_EQ(PackSegmentReference(2, 5), (5 << 16) + 2);
  EXPECT_EQ(From::SegmentNetId(PackSegmentReference(2, 5)), 5);
  EXPECT_EQ(From::SegmentNumber(PackSegmentReference(2, 5)), 2);
  EXPECT_EQ(From::SegmentNetId(-1), 0xFFFF);  // no sign: ids from 32,768 on keep their value
  // 40000 shifted up by 16 sets the sign bit of the packed value; the id must still come back as
  // 40000 and not as a negative number.
  EXPECT_EQ(From::SegmentNetId(PackSegmentReference(0, 40000)), 40000);
  EXPECT_EQ(From::SegmentNumber(-1), 0xFFFF);
  // An id past 15 bits wraps instead of overflowing.
  EXPECT_EQ(PackSegmentReference(1, 0x12345), int32_t(0x23450001));
  // An id of -1 fills the high half with ones and leaves the segment number 0 untouched.
  EXPECT_EQ(PackSegmentReference(0, -1), int32_t(0xFFFF0000));
}

// Bit 24 of a stored colour marks it as the object's own, and the bits below hold its value.
// Without that bit, or with -1, the object uses the default colour. A thickness below 1 is raised
// to 1.
TEST_F(Converters, StyleColourAndThicknessFromTheDatabase) {
  struct Case {
    int32_t color;
    bool isDefault;
    uint32_t own;
    int32_t thickness, expectThickness;
  } cases[] = {
      {0x1000000, false, 0, 3, 3},          // only bit 24: colour 0
      {0x10000FF, false, 0xFF, 0, 1},       // thickness 0 gives 1
      {0x00000FF, true, 0, -4, 1},          // bit 24 clear: default
      {-1, true, 0, 2, 2},                  // -1: default, not 0xFEFFFFFF
  };
  for (const Case& c : cases) {
    Owned<simple_object> line(q_alloc_line());
    // The record lists line style, colour, fill style and thickness in that order. Only the fill
    // style goes through a code table, so 14 arrives as 2 while line style 5 stays 5.
    From::CopyGraphicsData({5, c.color, 14, c.thickness}, line.get());
    EXPECT_EQ(line->GetLineStyle(), 5);
    EXPECT_EQ(line->GetFillStyle(), 2);
    EXPECT_EQ(line->IsColorDefault(), c.isDefault) << c.color;
    // An object with the default colour has no own colour to compare.
    if (!c.isDefault) {
      EXPECT_EQ(line->GetOwnColor(), c.own);
    }
    EXPECT_EQ(line->GetThickness(), c.expectThickness);
  }
}

TEST_F(Converters, StyleToTheDatabase) {
  Owned<simple_object> box(q_alloc_box());
  box->SetDefaultColor();
  box->SetFillStyle(2);
  box->SetLineStyle(3);
  box->SetThickness(4);
  Pellan::StyleDataQrl style;
  To::CopyGraphicsData(box.get(), style);
  // The default colour is stored as -1, and fill style 2 as code 14; line style and thickness pass
  // unchanged.
  EXPECT_EQ(style, (Pellan::StyleDataQrl{3, -1, 14, 4}));
  // Colour 0 set explicitly must stay distinct from the default, so it is stored with bit 24 on
  // and not as 0 or -1.
  box->SetColor(0);
  To::CopyGraphicsData(box.get(), style);
  EXPECT_EQ(style.color, 0x1000000);
}

TEST_F(Converters, LineChainHoldsTheRecordsPointsInTheirOrder) {
  Pellan::LineDataQrl data;
  data.style = {1, 0x1000080, 3, 2};
  // The points are given in drawing units and stored in database units; the fixture's matching
  // read resolution brings them back as the same whole numbers.
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}})
    data.points.Add({int32_t(Resolutions::Env2Db(x)), int32_t(Resolutions::Env2Db(y))});
  Owned<simple_object> line(From::CreateLine(data));
  EXPECT_EQ(line->GetType(), OBJ_LINE);
  EXPECT_EQ(Points(line.get()), (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {10, 10}}));
  // Stored again, the record is the same: a line never turns round.
  EXPECT_EQ(To::CreateLineData(line.get()), data);
}

TEST_F(Converters, GraphicsRoundTripThroughTheDatabaseRecords) {
  Owned<simple_object> box(q_alloc_box());
  // The last argument is the rest of the chain, so the inner call makes the tail and the box runs
  // from (-5, 7) to (120, 300).
  box->SetPoints(q_add_point(-5, 7, q_add_point(120, 300, nullptr)));
  box->SetColor(0x00FF00);
  box->SetFillStyle(11);
  box->SetLineStyle(7);
  box->SetThickness(2);
  Owned<simple_object> box2(From::CreateBox(To::CreateBoxData(box.get())));
  EXPECT_EQ(box2->GetType(), OBJ_BOX);
  EXPECT_TRUE(*box2 == *box);

  Owned<circle> c(q_alloc_circle());
  c->SetPoints(q_add_point(40, -60, nullptr));
  c->SetRadius(25);
  c->SetFillStyle(31);
  c->SetThickness(1);
  Owned<circle> c2(From::CreateCircle(To::CreateCircleData(c.get())));
  EXPECT_TRUE(*c2 == *c);
  EXPECT_EQ(c2->GetRadius(), 25);

  Owned<arc> a(q_alloc_arc());
  a->SetArc(ua_create(0, 0, 50, 50, 100, 0));
  a->SetThickness(3);
  Pellan::ArcDataQrl arcData = To::CreateArcData(a.get());
  Owned<arc> a2(From::CreateArc(arcData));
  // The arc is compared as a record first, which shows that its points survive storing, loading
  // and storing again; the object comparison follows.
  EXPECT_EQ(To::CreateArcData(a2.get()), arcData);
  EXPECT_TRUE(static_cast<const object&>(*a2) == *a);
}

// Fewer points than a record needs are no error: the coordinates with no point behind them are
// stored as 0. A box with the single point (3, 4) keeps its first corner and gets 0 for the
// second.
TEST_F(Converters, ShortPointChainsAndMissingArcsGiveZeros) {
  Owned<simple_object> box(q_alloc_box());
  box->SetPoints(q_add_point(3, 4, nullptr));
  Pellan::RectDataQrl rect = To::CreateBoxData(box.get());
  EXPECT_EQ(rect.x1, Resolutions::Env2Db(3));
  EXPECT_EQ(rect.x2, 0);
  EXPECT_EQ(rect.y2, 0);
  box->SetPoints(nullptr);
  rect = To::CreateBoxData(box.get());
  EXPECT_EQ(rect.x1, 0);

  Owned<circle> c(q_alloc_circle());
  EXPECT_EQ(To::CreateCircleData(c.get()).x, 0);
  Owned<arc> a(q_alloc_arc());
  Pellan::ArcDataQrl empty = To::CreateArcData(a.get());
  // The OR of the coordinates is 0 only if every one of them is 0.
  EXPECT_EQ(empty.x1 | empty.y1 | empty.x2 | empty.y2 | empty.x3 | empty.y3, 0);
}

TEST_F(Converters, TextsFromTheDatabase) {
  Pellan::TextDataQrl data;
  data.text = "HELLO";
  data.x = int32_t(Resolutions::Env2Db(10));
  data.y = int32_t(Resolutions::Env2Db(20));
  data.size = int32_t(Resolutions::Env2Db(8));
  data.orientation = 9;  // low three bits: 1
  data.origin = 0x13;    // low four bits: 3
  // Bit 24 marks an own colour, and what remains below it is 0x102.
  data.color = 0x1000102;
  struct Case {
    const char* font;
    int expect;
  } fonts[] = {{"12", 12}, {"7", 7}, {"45", 45 & 0x1F}, {"x3", 0}, {"", 0}, {" 4", 4}};
  // The font field carries the fill style as decimal text. A leading blank is skipped, text that
  // does not start with a number gives 0, and the result is cut to five bits, so "45" gives 45 &
  // 31 = 13.
  for (const Case& f : fonts) {
    data.font = f.font;
    Owned<text> t(From::CreateText(data));
    EXPECT_EQ(t->GetType(), OBJ_TEXT);
    EXPECT_EQ(t->GetString(), "HELLO");
    EXPECT_EQ(t->GetX(), 10);
    EXPECT_EQ(t->GetY(), 20);
    EXPECT_EQ(t->GetSize(), 8);
    EXPECT_EQ(t->GetOrientation(), 1);
    EXPECT_EQ(t->GetOrigin(), 3);
    EXPECT_EQ(t->GetOwnColor(), 0x102u);
    EXPECT_EQ(t->GetFillStyle(), f.expect) << f.font;
  }
}

TEST_F(Converters, TextsAndLabelsRoundTrip) {
  Owned<text> t(q_alloc_text());
  t->SetValue("FREE TEXT");
  t->SetPosition(-30, 45);
  t->SetSize(12);
  t->SetOrientation(5);
  t->SetOrigin(9);
  t->SetFillStyle(7);
  t->SetColor(0xABCDEF);
  Pellan::TextDataQrl data = To::CreateTextData(t.get());
  // The other direction of the same rule: fill style 7 is written to the font field as "7".
  EXPECT_EQ(data.font, "7");
  Owned<text> t2(From::CreateText(data));
  EXPECT_EQ(To::CreateTextData(t2.get()), data);
  // Only the low seven bits of the style are required to survive, so the comparison masks off the
  // rest.
  EXPECT_EQ(t2->GetStyle() & 0x7F, t->GetStyle() & 0x7F);
  EXPECT_EQ(t2->GetString(), t->GetString());

  // Runs through each pairing of the four visibilities and four scopes, so a converter that let
  // one field spill into the other would be caught.
  for (int visibility = 0; visibility < 4; ++visibility) {
    for (int scope = 0; scope < 4; ++scope) {
      Owned<text> label(q_alloc_label());
      label->SetValue("NET1");
      label->SetVisibility(visibility);
      label->SetScope(scope);
      label->SetColor(0x10);
      Pellan::LabelDataQrl record = To::CreateLabelData(label.get());
      EXPECT_EQ(record.segment, 0);  // no owner
      Owned<text> back(From::MakeLabelText(record));
      EXPECT_EQ(back->GetType(), OBJ_LABEL);
      EXPECT_EQ(back->GetVisibility(), visibility);
      EXPECT_EQ(back->GetScope(), scope);
      // Storing the rebuilt label must give an identical record, which also covers the fields not
      // compared one by one above.
      EXPECT_EQ(To::CreateLabelData(back.get()), record);
    }
  }
}

// A reference needs two things from the text: its owner, the net that supplies the id, and its
// sub-object, the segment whose place in the net's list supplies the number.
TEST_F(Converters, SegmentReferenceOfATextOnANet) {
  net* n = q_alloc_net();
  n->SetId(5);
  joint* a = q_new_joint(n, 0, 0);
  joint* b = q_new_joint(n, 100, 0);
  joint* c = q_new_joint(n, 100, 100);
  joint* d = q_new_joint(n, 0, 100);
  q_new_segment(n, a, b, 0);
  q_new_segment(n, b, c, 0);
  q_new_segment(n, c, d, 0);
  // Segment numbers count from 0, so the third in the list has number 2 and the expected reference
  // is (5 << 16) + 2.
  segment* third = n->GetSegments()->next->next;

  Owned<text> label(q_alloc_label());
  label->SetOwner(n);
  label->SetSubObject(third);
  // Output is captured here to show that a segment found in the net produces no warning.
  testing::internal::CaptureStdout();
  EXPECT_EQ(SegmentReference(label.get()), (5 << 16) + 2);
  Pellan::AttrDataQrl attr = To::CreateAttrData(label.get());
  EXPECT_EQ(attr.segment, (5 << 16) + 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // This segment was never added to the net, so the search of the net's list fails; the reference
  // becomes 0 and the warning is printed.
  segment stray;
  label->SetSubObject(&stray);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SegmentReference(label.get()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWarning: Net segment not set!");
  // The label is destroyed after both the net and the local segment, so its pointers to them are
  // cleared before either goes away.
  label->SetSubObject(nullptr);
  label->SetOwner(nullptr);
  q_free_net_data(n);
}

TEST_F(Converters, AttributeRecordsCarryIdAndVisibility) {
  Owned<text> attr(q_alloc_attribute(77));
  attr->SetValue("REFDES=U1");
  attr->SetVisibility(1);
  Pellan::AttrDataQrl data = To::CreateAttrData(attr.get());
  // Compared with the id the text itself reports, so the check does not depend on how the
  // allocator uses its argument.
  EXPECT_EQ(data.id, attr->GetTextId().Value());
  EXPECT_EQ(data.visibility, Pellan::eVisibilityValueBelow);
  EXPECT_EQ(data.segment, 0);
  // The converter leaves the reserved field at the value a fresh record has.
  EXPECT_EQ(data.reserved1, Pellan::AttrDataQrl().reserved1);
}

// Graphics stored in a view come back as objects with their Indexes, in the
// loaders' kind order.
class ViewGraphics : public Converters {
 protected:
  void SetUp() override {
    Converters::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the directory, so it needs the
    // string's writable buffer; afterwards pattern holds the real path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not disturb the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    Converters::TearDown();
  }
  // gtest's ASSERT macros need a function returning void, so the locked snapshot comes back
  // through the reference. The caller owns both the database and the handle.
  void OpenMain(Pellan::PellanPI& db, Pellan::MutableContainerT<Pellan::ISnapshot>& locked) {
    ASSERT_TRUE(Ok(db.OpenPellan(Pellan::ProjectData(dir_ + "/design.db", "test", true))));
    ASSERT_TRUE(Ok(db.AddSnapshot(locked, "main")));
  }

  std::string dir_;
};

TEST_F(ViewGraphics, LoadViewGraphicsAppendsEveryKindInOrder) {
  Pellan::PellanPI db;
  Pellan::MutableContainerT<Pellan::ISnapshot> locked;
  OpenMain(db, locked);
  // A view joins a block with a sheet group, so both have to exist in the snapshot before the view
  // can be added.
  Pellan::MutableContainerT<Pellan::IBlock> blk;
  ASSERT_TRUE(Ok(locked->AddBlock(blk, "top", false)));
  Pellan::MutableContainerT<Pellan::IGroup> group;
  ASSERT_TRUE(Ok(locked->AddGroup(group, "1", Pellan::eGroupTypeSheet)));
  Pellan::MutableContainerT<Pellan::IBlockViewQrl> view;
  ASSERT_TRUE(Ok(Pellan::IBlockViewQrl::Add(view, blk, Pellan::ContainerT<Pellan::IGroup const>(group))));

  Owned<simple_object> line(q_alloc_line());
  line->SetPoints(q_add_point(1, 2, q_add_point(3, 4, nullptr)));
  Owned<circle> c(q_alloc_circle());
  c->SetPoints(q_add_point(9, 9, nullptr));
  c->SetRadius(4);
  Owned<text> t(q_alloc_text());
  t->SetValue("NOTE");
  // Added in another order than the loaders take them.
  Pellan::MutableContainerT<Pellan::ITextQrl> addedText;
  ASSERT_TRUE(Ok(view->AddText(addedText, To::CreateTextData(t.get()))));
  Pellan::MutableContainerT<Pellan::ICircleQrl> addedCircle;
  ASSERT_TRUE(Ok(view->AddCircle(addedCircle, To::CreateCircleData(c.get()))));
  Pellan::MutableContainerT<Pellan::ILineQrl> addedLine;
  ASSERT_TRUE(Ok(view->AddLine(addedLine, To::CreateLineData(line.get()))));
  // Kept from the moment of storing, to check below that the loaded line carries the index of its
  // own database record.
  Pellan::Index lineIndex;
  ASSERT_TRUE(Ok(addedLine->GetIndex(lineIndex)));

  std::unique_ptr<block> b(q_alloc_block(0));
  Qrl::Pellan::DataModel::LoadViewGraphics(Pellan::ContainerT<Pellan::IBlockViewQrl const>(view), b.get());
  // Copied into a vector so the objects can be checked by position; the pointers are only borrowed
  // from the block. Text, circle, line went in, and line, circle, text must come out.
  std::vector<object*> loaded(b->GetObjects().begin(), b->GetObjects().end());
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0]->GetType(), OBJ_LINE);
  EXPECT_EQ(loaded[0]->GetIndex(), lineIndex);
  EXPECT_EQ(Points(static_cast<simple_object*>(loaded[0])), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(loaded[1]->GetType(), OBJ_CIRCLE);
  EXPECT_EQ(static_cast<circle*>(loaded[1])->GetRadius(), 4);
  EXPECT_EQ(loaded[2]->GetType(), OBJ_TEXT);
  EXPECT_EQ(static_cast<text*>(loaded[2])->GetString(), "NOTE");
}

// Read errors in the converters arrive as a thrown Result, not as a return value, so a caller has
// to catch that type. An empty handle is the simplest way to cause one.
TEST_F(ViewGraphics, AFailedReadIsThrownAsItsResult) {
  Pellan::ContainerT<Pellan::ILineQrl const> empty;
  try {
    From::GetLineData(empty);
    // Reached only if GetLineData returns normally; without it a missing throw would pass
    // unnoticed.
    FAIL() << "no throw";
  } catch (const Pellan::Result& r) {
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_EQ(r.GetErrorCode(), Pellan::eCodeEmptyHandle);
  }
  std::unique_ptr<block> b(q_alloc_block(0));
  Pellan::ContainerT<Pellan::IBlockViewQrl const> noView;
  EXPECT_THROW(Qrl::Pellan::DataModel::LoadViewGraphics(noView, b.get()), Pellan::Result);
  // With no view to read, the throw comes before any object is appended, so the block is still
  // empty.
  EXPECT_EQ(b->GetObjects().begin(), b->GetObjects().end());
}

}  // namespace
