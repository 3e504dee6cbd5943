// Attribute and label texts of loaded objects: display records and default
// places, skipped names, occurrence values and the filter's override, net
// and bus texts placed on segments, and that a failed load leaks no text.
#include "dbload/load_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dbload/load_diagnostics.h"
#include "model/buses/bus.h"
#include "model/connectivity_fixture.h"
#include "model/core/contents_filter.h"
#include "model/core/object_alloc.h"
#include "platform/db/db_fixture.h"
#include "platform/utils/property_mangler.h"
#include "settings/resolutions.h"

namespace {

using namespace ::Pellan;
using namespace Qrl::Pellan::DataModel;
using Qrl::Metrics::Resolution;
using Qrl::Metrics::Resolutions;

struct Filter : Qrl::IContentsFilter {
  bool IsComponentFiltered(const Index&, const ContainerT<IBlockViewQrl const>&, const IUIDManager&,
                           const ContainerT<IPath const>&, bool&) override {
    return false;
  }
  bool GetComponentColor(const Index&, int&) override { return false; }
  // Overrides NOTE for the asked instance only.
  bool GetAttributeValue(const Index& component, const std::string& name, std::string& value) override {
    asked.push_back(name);
    if (!(component == instance) || name != "NOTE") return false;
    value = "filtered";
    return true;
  }
  bool IsComponentMarked(const Index&) override { return false; }
  bool FilterNetData(NetDataQrl&, const IUIDManager&, const ContainerT<IPath const>&) override { return false; }
  bool IsComponentCrossed(const Index&) override { return false; }
  bool GetMarkupColor(const Index&, int&) override { return false; }

  Index instance;
  std::vector<std::string> asked;
};

AttrDataQrl Display(const char* name, int x, int y, int visibility, int id = -1, int segment = -1) {
  AttrDataQrl d;
  d.text.text = name;
  d.text.x = x;
  d.text.y = y;
  d.text.size = 8;
  d.visibility = visibility;
  d.id = id;
  d.segment = segment;
  return d;
}

std::vector<text*> Chain(net_comp_or_pin* owner) {
  std::vector<text*> texts;
  for (text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) texts.push_back(t);
  return texts;
}

// One sheet "top"/"1" with its view, a definition "and" with the pin A, its
// instance U1 and U1's occurrence in the top path; an in-memory sheet with
// U1 placed from a symbol whose extents start at (-5, -7). Database lengths
// are read unchanged (read resolution = memory resolution).
class LoadTexts : public model_test::Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    Resolutions::PushDbRead(Resolution(Resolution::kHundredthInch));
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(dir_ + "/design.db", "test", true))));
    ASSERT_TRUE(Ok(db_.AddSnapshot(locked_, "main")));
    sheet_handles_.snapshot = locked_;
    ASSERT_TRUE(Ok(locked_->AddBlock(top_, "top", false)));
    ASSERT_TRUE(Ok(locked_->AddGroup(group_, "1", eGroupTypeSheet)));
    ASSERT_TRUE(Ok(IBlockViewQrl::Add(view_, top_, ContainerT<IGroup const>(group_))));
    sheet_handles_.view = view_;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(def_, "lib", "and.1", "sym", {eCompTypeSymbol})));
    MutableContainerT<IPin> pin;
    ASSERT_TRUE(Ok(def_->AddPin(pin, "A", {ePinTypeIn})));
    ASSERT_TRUE(Ok(def_->SetAttribute("PART", "7400", eAttrType1)));
    ASSERT_TRUE(Ok(top_->AddComp(inst_, def_, "U1")));
    ASSERT_TRUE(Ok(inst_->GetIndex(instIndex_)));
    IteratorT<IPin const> pins;
    ASSERT_TRUE(Ok(inst_->GetIterPins(pins)));
    instPin_ = pins.GetContainer();
    MutableContainerT<IConfig> config;
    ASSERT_TRUE(Ok(locked_->AddDefaultConfig(config, "top")));
    ContainerT<IPath const> path;
    ASSERT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, {})));
    sheet_handles_.path = path;
    ContainerT<IComp const> occurrence;
    ASSERT_TRUE(Ok(path->GetCompInPath(occurrence, instIndex_)));
    ASSERT_TRUE(Ok(LockerT<IComp>::Lock(occurrence, occurrence_)));

    symbol_ = Symbol(40, 40);
    symbol_->SetExtents(-5, -7, 40, 40);
    symPin_ = AddPin(symbol_, 0, 10, 5, 12);
    symPin_->SetSide(0);
    m_ = Place(symbol_, 100, 200);
    Index pinIndex;
    ASSERT_TRUE(Ok(instPin_->GetIndex(pinIndex)));
    m_->GetConnections()->SetIndex(pinIndex);
  }
  void TearDown() override {
    Resolutions::PopDbRead();
    Sheet::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void LoadComp(Qrl::IContentsFilter* filter = nullptr, Index instance = Index()) {
    LoadCompAttributeTexts(sheet_, sheet_handles_, ContainerT<IComp const>(inst_), m_, filter, instance, errors_);
  }
  static int32_t Height() {
    return int32_t(Resolutions::Cfg2Env(Qrl::iAppConfigurationUtils::Instance().GetIntValue("TEXTSIZE_HR")));
  }
  size_t CountInSheet(int type) const {
    size_t n = 0;
    for (object* o : sheet_->GetObjects()) n += o->GetType() == type;
    return n;
  }

  std::string dir_;
  PellanPI db_;
  MutableContainerT<ISnapshot> locked_;
  MutableContainerT<IBlock> top_;
  MutableContainerT<IGroup> group_;
  MutableContainerT<IBlockViewQrl> view_;
  MutableContainerT<IComp> def_, inst_, occurrence_;
  ContainerT<IPin const> instPin_;
  Index instIndex_;
  SheetHandles sheet_handles_;
  block* symbol_ = nullptr;
  pin* symPin_ = nullptr;
  component* m_ = nullptr;
  Qrl::Pellan::ErrorCounter errors_{true};
};

TEST_F(LoadTexts, ComponentTextsTakeDisplayRecordsOrDefaultPlacesInListOrder) {
  const std::string system = NQrlUtils::CPropertyMangler::Mangle("__SYS", Qrl::DataModel::ptSystem);
  // Attributes in list order: the definition's PART (level 1, skipped), then
  // the instance's own values.
  ASSERT_TRUE(Ok(inst_->SetAttribute("FIRST", "f", eAttrType2)));  // no display: default place
  ASSERT_TRUE(Ok(inst_->SetAttribute("VALUE", "10k", eAttrType2)));
  ASSERT_TRUE(Ok(inst_->SetAttribute(system, "s", eAttrType2)));
  ASSERT_TRUE(Ok(inst_->SetAttribute("NOTE", "n", eAttrType2)));  // no display: one height lower
  ASSERT_TRUE(Ok(view_->SetCompAttr(inst_, "VALUE", "10k", Display("VALUE", 50, 60, eVisibilityValueBelow, 42))));
  LabelDataQrl label;
  label.text.text = "U1";
  label.text.x = 3;
  label.text.size = 9;
  label.visibility = eVisibilityName;
  ASSERT_TRUE(Ok(view_->SetCompLabel(inst_, label)));

  LoadComp();
  const std::vector<text*> texts = Chain(m_);
  ASSERT_EQ(texts.size(), 4u);  // label, FIRST, VALUE, NOTE; no PART, no system name
  EXPECT_EQ(texts[0]->GetType(), OBJ_LABEL);
  EXPECT_EQ(texts[0]->GetString(), "U1");
  EXPECT_EQ(texts[0]->GetX(), 3);
  struct Expected {
    const char* name;
    const char* own;
    int32_t x, y, size, visibility, origin;
    int32_t id;
  } expected[] = {
      {"FIRST", "f", 95, 193, Height(), 0, 2, -1},
      {"VALUE", "10k", 50, 60, 8, 1, 0, 42},
      {"NOTE", "n", 95, 193 - Height(), Height(), 0, 2, -1},
  };
  for (size_t i = 0; i < 3; ++i) {
    const Expected& e = expected[i];
    const text* t = texts[i + 1];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(t->GetType(), OBJ_ATTRIBUTE);
    EXPECT_EQ(t->GetOwner(), m_);
    EXPECT_EQ(t->GetString(), e.name);
    EXPECT_EQ(t->GetAttValue(text::attOwn), e.own);
    EXPECT_FALSE(t->IsAttDefined(text::attOccurrence));
    EXPECT_EQ(t->GetX(), e.x);
    EXPECT_EQ(t->GetY(), e.y);
    EXPECT_EQ(t->GetSize(), e.size);
    EXPECT_EQ(t->GetVisibility(), e.visibility);
    EXPECT_EQ(t->GetOrigin(), e.origin);
    EXPECT_EQ(t->GetTextId().Value(), e.id);
  }
  // Every text stands in the sheet's list after the component; the
  // attribute-id counter was raised to the displayed id.
  EXPECT_EQ(CountInSheet(OBJ_ATTRIBUTE), 3u);
  EXPECT_EQ(CountInSheet(OBJ_LABEL), 1u);
  EXPECT_EQ(sheet_->GetObjects().back(), texts[3]);
  EXPECT_EQ(sheet_->GetLastAttributeId(), 42);
  EXPECT_EQ(errors_.GetCount(), 0);
}

TEST_F(LoadTexts, OccurrenceValuesJoinOwnTextsOrMakeTextsWithoutOwnValueAndTheFilterOverrides) {
  ASSERT_TRUE(Ok(inst_->SetAttribute("VALUE", "10k", eAttrType2)));
  ASSERT_TRUE(Ok(inst_->SetAttribute("NOTE", "n", eAttrType2)));
  ASSERT_TRUE(Ok(occurrence_->SetAttribute("VALUE", "22k", eAttrType3)));
  ASSERT_TRUE(Ok(occurrence_->SetAttribute("TOL", "5%", eAttrType3)));
  Filter filter;
  filter.instance = instIndex_;

  LoadComp(&filter, instIndex_);
  const std::vector<text*> texts = Chain(m_);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->GetString(), "VALUE");
  EXPECT_EQ(texts[0]->GetAttValue(text::attOwn), "10k");
  EXPECT_EQ(texts[0]->GetAttValue(text::attOccurrence), "22k");
  EXPECT_TRUE(texts[0]->IsAttDefined(text::attOccurrence));
  EXPECT_EQ(texts[1]->GetString(), "NOTE");
  EXPECT_EQ(texts[1]->GetAttValue(text::attOwn), "filtered");
  EXPECT_FALSE(texts[1]->IsAttDefined(text::attOccurrence));
  EXPECT_EQ(texts[2]->GetString(), "TOL");
  EXPECT_FALSE(texts[2]->IsAttDefined(text::attOwn));
  EXPECT_EQ(texts[2]->GetAttValue(text::attOccurrence), "5%");
  // The filter was asked for both passes (own values and occurrence values).
  EXPECT_EQ(std::count(filter.asked.begin(), filter.asked.end(), "VALUE"), 2);
}

// A table of a few texts and one of many: a text recorded again keeps its
// place and takes its new item, a dropped one is never attached, and the
// others are attached once each, in the order they were first recorded.
TEST_F(LoadTexts, ATableRecordsEachTextOnceWhateverItHolds) {
  for (const int count : {3, 40}) {
    SCOPED_TRACE(count);
    component* owner = Place(symbol_, 300, 300);
    PlacementTable table;
    std::vector<text*> made;
    for (int i = 0; i < count; ++i) {
      made.push_back(q_alloc_attribute(i));
      table.Record(made.back(), owner, nullptr);
    }
    int item = 0;
    table.Record(made.front(), owner, &item);
    table.Record(made.back(), owner, &item);
    table.Drop(made[1]);
    EXPECT_EQ(table.size(), size_t(count));
    EXPECT_TRUE(table.Holds(made[1]));
    AttachCollectedTexts(sheet_, table);
    std::vector<text*> expected(made);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(Chain(owner), expected);
    EXPECT_EQ(made.front()->GetSubObject(), &item);
    EXPECT_EQ(made.back()->GetSubObject(), &item);
  }
}

TEST_F(LoadTexts, PinTextsBelongToTheComponentWithTheSymbolPinAsItem) {
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(LockerT<IPin>::Lock(instPin_, pin)));
  ASSERT_TRUE(Ok(pin->SetAttribute("PINSWAP", "1", eAttrType2)));

  LoadComp();
  const std::vector<text*> texts = Chain(m_);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->GetString(), "PINSWAP");
  EXPECT_EQ(texts[0]->GetPin(), symPin_);
  // Side 0: the pin's x and its second point's y, from the component.
  EXPECT_EQ(texts[0]->GetX(), 100 + 0);
  EXPECT_EQ(texts[0]->GetY(), 200 + 12);
}

// Texts without display data go to the component moved by its symbol's
// corner or pin, held within the coordinate range whatever a damaged file
// put there; a symbol without extents does not move them.
TEST_F(LoadTexts, DefaultPlacesStayInRangeWhateverTheSymbolHolds) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  ASSERT_TRUE(Ok(inst_->SetAttribute("FIRST", "f", eAttrType2)));
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(LockerT<IPin>::Lock(instPin_, pin)));
  ASSERT_TRUE(Ok(pin->SetAttribute("PINSWAP", "1", eAttrType2)));
  struct Case {
    int32_t compX, compY;
    int32_t x1, y1, x2, y2;  // symbol extents
    int32_t pinX, pinY2;     // the side-0 pin's x and second y
    int32_t firstX, firstY, pinTextX, pinTextY;
  } cases[] = {
      {100, 200, kMax - 10, kMax - 10, kMax, kMax, 0, 12, kMax, kMax, 100, 212},
      {-100, -200, kMin, kMin, 0, 0, kMin, kMin + 100, kMin, kMin, kMin, kMin},
      {100, 200, kMax, kMax, kMin, kMin, kMax, kMax, 100, 200, kMax, kMax},  // no extents
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " pin " << c.pinX);
    m_->SetPosition(c.compX, c.compY);
    symbol_->SetExtents(c.x1, c.y1, c.x2, c.y2);
    symPin_->SetFirstEnd(c.pinX, 10);
    symPin_->SetSecondEnd(5, c.pinY2);
    const size_t before = Chain(m_).size();
    LoadComp();
    const std::vector<text*> texts = Chain(m_);
    ASSERT_EQ(texts.size(), before + 2);
    EXPECT_EQ(texts[before]->GetString(), "FIRST");
    EXPECT_EQ(texts[before]->GetX(), c.firstX);
    EXPECT_EQ(texts[before]->GetY(), c.firstY);
    EXPECT_EQ(texts[before + 1]->GetString(), "PINSWAP");
    EXPECT_EQ(texts[before + 1]->GetX(), c.pinTextX);
    EXPECT_EQ(texts[before + 1]->GetY(), c.pinTextY);
  }
}

TEST_F(LoadTexts, AFailedLoadThrowsAndLeavesNoTextBehind) {
  ASSERT_TRUE(Ok(inst_->SetAttribute("VALUE", "10k", eAttrType2)));
  // The connection names no pin: the pin read throws after the component's
  // own texts were made.
  m_->GetConnections()->SetIndex(instIndex_);
  EXPECT_THROW(LoadComp(), Result);
  EXPECT_TRUE(Chain(m_).empty());
  EXPECT_EQ(CountInSheet(OBJ_ATTRIBUTE), 0u);
}

TEST_F(LoadTexts, SheetAttributesDefaultAtTheOriginAndTheLibrarysOwnStayOut) {
  // The library's own attributes of the group (sheet id, order, resolution
  // mark) would come back as texts a sheet read from its file never had.
  const std::string system = NQrlUtils::CPropertyMangler::Mangle("__SYS", Qrl::DataModel::ptSystem);
  ASSERT_TRUE(Ok(group_->SetAttributes(
      ListAttribute{{"TITLE", "t", eAttrType1}, {system, "s", eAttrType2}, {"AUTHOR", "a", eAttrType2}})));
  LoadSheetAttributeTexts(sheet_, sheet_handles_, ContainerT<IGroup const>(group_), errors_);
  std::vector<text*> texts;
  for (object* o : sheet_->GetObjects())
    if (o->GetType() == OBJ_ATTRIBUTE) texts.push_back(static_cast<text*>(o));
  ASSERT_EQ(texts.size(), 2u);
  for (text* t : texts) {
    EXPECT_EQ(t->GetOwner(), nullptr);
    EXPECT_EQ(t->GetX(), 0);
    EXPECT_EQ(t->GetY(), 0);
    EXPECT_EQ(t->GetVisibility(), 0);
    EXPECT_EQ(t->GetOrientation(), 0);
    EXPECT_EQ(t->GetOrigin(), 2);
    EXPECT_NE(t->GetPropType(), Qrl::DataModel::ptSystem);
  }
  EXPECT_EQ(texts[0]->GetString(), "TITLE");
  EXPECT_EQ(texts[1]->GetString(), "AUTHOR");
}

// A net with the object id 7 and two segments; the bus U with one segment.
class NetTexts : public LoadTexts {
 protected:
  void SetUp() override {
    LoadTexts::SetUp();
    n_ = NewNet();
    n_->SetId(7);
    Polyline(n_, {{0, 0}, {10, 0}, {10, 10}});
    ASSERT_TRUE(Ok(top_->AddNet(dbNet_, "N1", {eNetTypeSignal})));
  }
  static LabelDataQrl Label(int32_t reference) {
    LabelDataQrl l;
    l.text.text = "N1";
    l.text.size = 8;
    l.segment = reference;
    return l;
  }
  std::vector<segment*> Segments() const {
    std::vector<segment*> s;
    for (segment* i = n_->GetSegments(); i != nullptr; i = i->next) s.push_back(i);
    return s;
  }

  net* n_ = nullptr;
  MutableContainerT<INet> dbNet_;
};

TEST_F(NetTexts, ReferencesNameTheNetAndSegmentOrDropTheText) {
  Qrl::Pellan::ErrorCounter errors;
  ASSERT_TRUE(Ok(dbNet_->SetAttribute("SHOWN", "1", eAttrType2)));
  ASSERT_TRUE(Ok(dbNet_->SetAttribute("HIDDEN", "2", eAttrType2)));  // no display: no text
  ASSERT_TRUE(Ok(view_->SetNetAttr(dbNet_, "SHOWN", "1", Display("SHOWN", 1, 2, eVisibilityValue, -1, 7 << 16))));
  const NetLabelList labels = {
      {"N1", Label((7 << 16) | 1)},  // the second segment
      {"N1", Label(-1)},             // no label
      {"N1", Label((7 << 16) | 5)},  // past the chain: message 12001
      {"N1", Label(99 << 16)},       // no such net: dropped silently
  };
  LoadNetAttributeTexts(sheet_, sheet_handles_, ContainerT<INet const>(dbNet_), labels, errors);
  const std::vector<text*> texts = Chain(n_);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetType(), OBJ_LABEL);
  EXPECT_EQ(texts[0]->GetString(), "N1");
  EXPECT_EQ(texts[0]->GetSegment(), Segments()[1]);
  EXPECT_EQ(texts[1]->GetString(), "SHOWN");
  EXPECT_EQ(texts[1]->GetSegment(), Segments()[0]);
  EXPECT_EQ(errors.GetCount(), 1);
  EXPECT_EQ(CountInSheet(OBJ_LABEL) + CountInSheet(OBJ_ATTRIBUTE), 2u);
}

TEST_F(NetTexts, BusLabelAndAttributesGoToTheBusSegments) {
  Qrl::Pellan::ErrorCounter errors(true);
  bus* b = q_alloc_bus();
  b->SetId(9);
  sheet_->AddObject(b, false);
  Polyline(b, {{0, 50}, {40, 50}}, 1);
  MutableContainerT<IBus> dbBus;
  ASSERT_TRUE(Ok(top_->AddBus(dbBus, "D[0:3]")));
  LabelDataQrl label = Label(9 << 16);
  ASSERT_TRUE(Ok(view_->SetBusLabel(dbBus, label)));
  ASSERT_TRUE(Ok(dbBus->SetAttribute("W", "4")));
  ASSERT_TRUE(Ok(view_->SetBusAttr(dbBus, "W", "4", Display("W", 0, 0, eVisibilityValue, -1, 9 << 16))));
  LoadBusAttributeTexts(sheet_, sheet_handles_, ContainerT<IBus const>(dbBus), errors);
  const std::vector<text*> texts = Chain(b);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetString(), "D[0:3]");  // the bus's label text
  EXPECT_EQ(texts[1]->GetString(), "W");
  EXPECT_EQ(texts[1]->GetSegment(), b->GetSegments());
}

}  // namespace
