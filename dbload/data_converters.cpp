/*
 * Turns display records of the design database into in-memory drawing objects, and such objects
 * back into records. On the way in, a view's iterators are walked, each record is read and
 * converted, and the new object gets its view object's Index before the block takes it. Lengths
 * come in through Db2Env, so the read resolution has to be pushed first, and go out through
 * EnvToDbField, which throws instead of narrowing. Both directions share the fill tables, the
 * colour bit and the layout of the segment reference, so a change on one side needs its
 * counterpart on the other.
 */
#include "dbload/data_converters.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "dbload/parse_number_internal.h"
#include "geometry/ua_arc.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "platform/utils/property_mangler.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan::DataModel::DataConverters {

using ::Pellan::ArcDataQrl;
using ::Pellan::CircleDataQrl;
using ::Pellan::LabelDataQrl;
using ::Pellan::LineDataQrl;
using ::Pellan::RectDataQrl;
using ::Pellan::StyleDataQrl;
using ::Pellan::TextDataQrl;
using Qrl::Metrics::Resolutions;

namespace {

// Database fill code -> in-memory fill style, 0 to 31.
constexpr int kFillFromDb[32] = {0,  1,  11, 13, 6,  8,  16, 19, 21, 22, 23, 24, 25, 4,  2,  7,
                                 3,  5,  9,  10, 12, 14, 15, 17, 18, 20, 26, 27, 28, 29, 30, 31};
// In-memory fill style -> database fill code, 0 to 31.
constexpr int kFillToDb[32] = {0,  1,  14, 16, 13, 17, 4,  15, 5,  18, 19, 2,  20, 3,  21, 22,
                               6,  23, 24, 7,  25, 8,  9,  10, 11, 12, 26, 27, 28, 29, 30, 31};

// Going from style to code and back must return every style. Style 2, for example, gives code 14,
// and entry 14 of the other table gives 2. As both tables have 32 entries, success in this
// direction proves the other one too.
constexpr bool TablesAreInverse() {
  for (int i = 0; i < 32; ++i)
    if (kFillFromDb[kFillToDb[i]] != i) return false;
  return true;
}
// Evaluated by the compiler, so an edit to one table without the matching edit to the other stops
// the build.
static_assert(TablesAreInverse(), "the fill-style tables must be inverses");

// Bit 24 lies just above a 24-bit colour and marks the word as holding one. Without it, colour 0
// could not be told from a word that gives no colour.
constexpr uint32_t kColorGiven = 1u << 24;

int32_t ToEnv(int32_t v) { return static_cast<int32_t>(Resolutions::Db2Env(v)); }
int32_t ToDb(int32_t v) { return EnvToDbField(v); }

// The in-memory colour of a record colour word: the default for -1 or a word
// without bit 24, else the word without bit 24.
void SetColorFromDb(int32_t color, object* o) {
  // -1 needs its own test: all its bits are set, bit 24 included, so the second test alone would
  // take it for a given colour.
  if (color == -1 || (static_cast<uint32_t>(color) & kColorGiven) == 0) {
    o->SetDefaultColor();
    return;
  }
  o->SetColor(static_cast<uint32_t>(color) & ~kColorGiven);
}

// The counterpart of SetColorFromDb: own colour 0x0000FF is written as 0x010000FF, and a default
// colour as -1, so an object that follows the default still does so after a reload.
int32_t ColorToDb(const object* o) {
  if (o->IsColorDefault()) return -1;
  return static_cast<int32_t>(o->GetOwnColor() | kColorGiven);
}

// An object made here is freed again when the step that places it fails.
struct ObjectFree {
  void operator()(object* o) const { q_free_generic(o); }
};
using ObjectGuard = std::unique_ptr<object, ObjectFree>;

// R comes first because it appears only in the return type and has to be named by the caller,
// while H is deduced from the handle.
template <class R, class H>
R ReadRecord(const H& handle) {
  R data;
  ::Pellan::ThrowIfFailed(handle->GetData(data));
  return data;
}

// Appends one object per entry, each with its view object's Index.
template <class T, class Make>
void LoadAll(block* b, ::Pellan::IteratorT<T const>& it, Make make) {
  // The iterator is advanced in place from wherever it stands, so the caller's iterator is used up
  // afterwards. When an entry fails, the objects of earlier entries are already in the block and
  // stay there.
  for (; it.IsValid(); ++it) {
    typename T::Record data;
    ::Pellan::ThrowIfFailed(it->GetData(data));
    // The guard holds the object while its Index is read, since that read can throw before the
    // block has taken the object.
    ObjectGuard o(make(data));
    ::Pellan::Index index;
    ::Pellan::ThrowIfFailed(it->GetIndex(index));
    o->SetIndex(index);
    // Ownership passes to the block here, so nothing that can fail on the object's behalf should
    // be placed after the release.
    b->InsertLast(o.release());
  }
}

}  // namespace

// ---- From the database ----

namespace FromPellan {

// The range test comes before the lookup, so a code such as 32 or -1 from a record gives style 0
// and never indexes past the table.
int FillStyle(int code) noexcept { return code >= 0 && code < 32 ? kFillFromDb[code] : 0; }

// Code 4 maps to 1 while 2 and 3 keep their value, so the codes cannot be copied across as they
// are. Codes 0 and 1 both end in the default branch.
int Visibility(int visibility) noexcept {
  switch (visibility) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 1;
    default: return 0;
  }
}

// The net id's low 16 bits, as stored: read without sign so that ids from
// 32,768 on keep their value.
int SegmentNetId(int32_t reference) noexcept { return static_cast<int>(static_cast<uint32_t>(reference) >> 16); }
// The ordinal sits in the low half. Reference 0x80010003 splits into net id 32769 and segment 3.
int SegmentNumber(int32_t reference) noexcept { return static_cast<int>(static_cast<uint32_t>(reference) & 0xFFFFu); }

// Record values are brought into range here, because a record can hold any integer: the line style
// keeps its low three bits and the fill code goes through the checked table.
void CopyGraphicsData(const StyleDataQrl& style, object* o) {
  o->SetLineStyle(style.lineStyle & 7);
  o->SetFillStyle(FillStyle(style.fillStyle));
  SetColorFromDb(style.color, o);
  // Zero and negative thicknesses become 1, so a record with thickness 0 is written back with 1
  // after a load and a store.
  o->SetThickness(style.thickness > 0 ? style.thickness : 1);
}

simple_object* CreateLine(const LineDataQrl& data) {
  ObjectGuard guard(q_alloc_line());
  auto* line = static_cast<simple_object*>(guard.get());
  // The chain in the record's order, as the writer gave it: a line stored
  // and loaded back runs the way it ran.
  point* chain = nullptr;
  // Each call puts its point in front of the chain built so far, which is why the record is walked
  // backwards: for A, B, C the chain grows as C, then B-C, then A-B-C. The test runs before the
  // decrement, so the unsigned index ends cleanly at 0 and an empty record leaves a null chain.
  for (size_t i = data.points.size(); i-- > 0;) chain = q_add_point(ToEnv(data.points[i].x), ToEnv(data.points[i].y), chain);
  line->SetPoints(chain);
  CopyGraphicsData(data.style, line);
  return static_cast<simple_object*>(guard.release());
}

simple_object* CreateBox(const RectDataQrl& data) {
  ObjectGuard guard(q_alloc_box());
  auto* box = static_cast<simple_object*>(guard.get());
  // The two points come already linked, so the second corner is reached through next. The corners
  // are kept in the record's order and not sorted into lower and upper.
  point* corners = q_alloc_points(2);
  corners->x = ToEnv(data.x1);
  corners->y = ToEnv(data.y1);
  corners->next->x = ToEnv(data.x2);
  corners->next->y = ToEnv(data.y2);
  box->SetPoints(corners);
  CopyGraphicsData(data.style, box);
  return static_cast<simple_object*>(guard.release());
}

circle* CreateCircle(const CircleDataQrl& data) {
  ObjectGuard guard(q_alloc_circle());
  auto* c = static_cast<circle*>(guard.get());
  // A circle's centre is a chain of one point, which CreateCircleData reads back as the head of
  // the chain.
  c->SetPoints(q_add_point(ToEnv(data.x), ToEnv(data.y), nullptr));
  c->SetRadius(ToEnv(data.radius));
  CopyGraphicsData(data.style, c);
  return static_cast<circle*>(guard.release());
}

arc* CreateArc(const ArcDataQrl& data) {
  ObjectGuard guard(q_alloc_arc());
  auto* a = static_cast<arc*>(guard.get());
  // The three points are converted one by one before the arc is built, so the arc is worked out
  // from in-memory coordinates.
  a->SetArc(ua_create(ToEnv(data.x1), ToEnv(data.y1), ToEnv(data.x2), ToEnv(data.y2), ToEnv(data.x3),
                      ToEnv(data.y3)));
  CopyGraphicsData(data.style, a);
  return static_cast<arc*>(guard.release());
}

void CopyTextData(const TextDataQrl& data, text* t) {
  // The record's text is mangled and carries the property type, so it goes in through the mangled
  // setter; the plain one would take the mangling as part of the value.
  t->GetTextValue().SetStringMangled(data.text.c_str());
  t->SetPosition(ToEnv(data.x), ToEnv(data.y));
  t->SetSize(ToEnv(data.size));
  t->SetOrientation(data.orientation & 7);
  t->SetOrigin(data.origin & 0xF);
  SetColorFromDb(data.color, t);
  // A font text that does not begin with a number reads as font 0.
  t->SetFillStyle(static_cast<int>(ParseLeadingInt64(data.font.c_str()) & 0x1F));
}

text* CreateText(const TextDataQrl& data) {
  ObjectGuard guard(q_alloc_text());
  CopyTextData(data, static_cast<text*>(guard.get()));
  return static_cast<text*>(guard.release());
}

void FillLabelText(const LabelDataQrl& data, text* t) {
  CopyTextData(data.text, t);
  t->SetScope(data.style & 3);
  t->SetVisibility(Visibility(data.visibility));
}

text* MakeLabelText(const LabelDataQrl& data) {
  ObjectGuard guard(q_alloc_label());
  FillLabelText(data, static_cast<text*>(guard.get()));
  return static_cast<text*>(guard.release());
}

// An existing name wins. The label is used only when the name is empty and the label is not, and
// it is unmangled first because names are held plain.
void TakeLabelAsName(::Pellan::NetDataQrl& data) {
  if (!data.name.empty() || data.label.text.text.empty()) return;
  Qrl::DataModel::PropertyType type;
  data.name = NQrlUtils::CPropertyMangler::Unmangle(data.label.text.text, type);  // the display keeps it mangled
}

LineDataQrl GetLineData(const ::Pellan::ContainerT<::Pellan::ILineQrl const>& line) {
  return ReadRecord<LineDataQrl>(line);
}
RectDataQrl GetRectData(const ::Pellan::ContainerT<::Pellan::IRectQrl const>& rect) {
  return ReadRecord<RectDataQrl>(rect);
}
CircleDataQrl GetCircleData(const ::Pellan::ContainerT<::Pellan::ICircleQrl const>& c) {
  return ReadRecord<CircleDataQrl>(c);
}
ArcDataQrl GetArcData(const ::Pellan::ContainerT<::Pellan::IArcQrl const>& a) { return ReadRecord<ArcDataQrl>(a); }
TextDataQrl GetTextData(const ::Pellan::ContainerT<::Pellan::ITextQrl const>& t) {
  return ReadRecord<TextDataQrl>(t);
}

void LoadLines(block* b, ::Pellan::IteratorT<::Pellan::ILineQrl const>& lines) { LoadAll(b, lines, CreateLine); }
void LoadBoxes(block* b, ::Pellan::IteratorT<::Pellan::IRectQrl const>& rects) { LoadAll(b, rects, CreateBox); }
void LoadCircles(block* b, ::Pellan::IteratorT<::Pellan::ICircleQrl const>& circles) {
  LoadAll(b, circles, CreateCircle);
}
void LoadArcs(block* b, ::Pellan::IteratorT<::Pellan::IArcQrl const>& arcs) { LoadAll(b, arcs, CreateArc); }
void LoadTexts(block* b, ::Pellan::IteratorT<::Pellan::ITextQrl const>& texts) { LoadAll(b, texts, CreateText); }

}  // namespace FromPellan

// ---- To the database ----

namespace FromQrl {

// Style and thickness are written as the object holds them; the masking and the minimum of 1 are
// applied only on the way in.
void CopyGraphicsData(const object* o, StyleDataQrl& style) {
  style.lineStyle = o->GetLineStyle();
  style.color = ColorToDb(o);
  style.fillStyle = FillStyleToDb(o->GetFillStyle());
  style.thickness = o->GetThickness();
}

LineDataQrl CreateLineData(const simple_object* line) {
  LineDataQrl data;
  // Walking from head to tail gives the order that CreateLine rebuilds. A line without points
  // yields an empty list.
  for (const point* p = line->GetPoints(); p != nullptr; p = p->next) data.points.Add({ToDb(p->x), ToDb(p->y)});
  CopyGraphicsData(line, data.style);
  return data;
}

RectDataQrl CreateBoxData(const simple_object* box) {
  RectDataQrl data;
  CopyGraphicsData(box, data.style);
  const point* first = box->GetPoints();
  // Only the first two points of the chain count as corners; further ones are not stored.
  const point* second = first != nullptr ? first->next : nullptr;
  if (first != nullptr) {
    data.x1 = ToDb(first->x);
    data.y1 = ToDb(first->y);
  }
  if (second != nullptr) {
    data.x2 = ToDb(second->x);
    data.y2 = ToDb(second->y);
  }
  return data;
}

CircleDataQrl CreateCircleData(const circle* c) {
  CircleDataQrl data;
  CopyGraphicsData(c, data.style);
  if (const point* centre = c->GetPoints()) {
    data.x = ToDb(centre->x);
    data.y = ToDb(centre->y);
  }
  data.radius = ToDb(c->GetRadius());
  return data;
}

ArcDataQrl CreateArcData(const arc* a) {
  ArcDataQrl data;
  CopyGraphicsData(a, data.style);
  if (const ua_arc* record = a->GetArc()) {
    int32_t v[6];
    ua_get3pts(record, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    data.x1 = ToDb(v[0]);
    data.y1 = ToDb(v[1]);
    data.x2 = ToDb(v[2]);
    data.y2 = ToDb(v[3]);
    data.x3 = ToDb(v[4]);
    data.y3 = ToDb(v[5]);
  }
  return data;
}

TextDataQrl CreateTextData(const text* t) {
  TextDataQrl data;
  // The mangled form keeps the name's property type for the way back.
  data.text = t->GetTextValue().GetStringMangled();
  data.x = ToDb(t->GetX());
  data.y = ToDb(t->GetY());
  data.size = ToDb(t->GetSize());
  data.orientation = t->GetOrientation();
  data.color = ColorToDb(t);
  // The font goes out as decimal text taken from the fill style, the same field that CopyTextData
  // fills.
  data.font = UIntToString(static_cast<uint32_t>(t->GetFillStyle()));
  data.origin = t->GetOrigin();
  return data;
}

::Pellan::AttrDataQrl CreateAttrData(const text* t) {
  ::Pellan::AttrDataQrl data;
  data.text = CreateTextData(t);
  data.visibility = Visibility(t->GetVisibility());
  // This can throw for a text far along its net, in which case no record is returned at all.
  data.segment = SegmentReference(t);
  data.id = t->GetTextId().Value();
  return data;
}

LabelDataQrl CreateLabelData(const text* t) {
  LabelDataQrl data;
  data.text = CreateTextData(t);
  data.visibility = Visibility(t->GetVisibility());
  data.segment = SegmentReference(t);
  // The label style is the text's scope, which FillLabelText reads back with a two-bit mask.
  data.style = t->GetScope();
  return data;
}

::Pellan::EVisibility Visibility(int visibility) noexcept {
  static constexpr ::Pellan::EVisibility kTable[4] = {::Pellan::eVisibilityValue, ::Pellan::eVisibilityValueBelow,
                                                      ::Pellan::eVisibilityName, ::Pellan::eVisibilityBoth};
  // The mask keeps the index within the four entries, whatever bits the caller passes.
  return kTable[visibility & 3];
}

}  // namespace FromQrl

int FillStyleToDb(int style) noexcept { return style >= 0 && style < 32 ? kFillToDb[style] : 0; }

int32_t EnvToDbField(long value) {
  const long converted = Resolutions::Env2Db(value);
  // The check is made on the converted value while it is still a long, since the narrowing cast
  // below would hide an overflow. What is thrown is a std::string, so a handler for std::exception
  // does not catch it.
  if (converted < INT32_MIN || converted > INT32_MAX)
    throw "the coordinate " + std::to_string(value) + " lies beyond what the design database holds";
  return static_cast<int32_t>(converted);
}

// The sum is done unsigned so that high bits drop off without signed overflow. Low 3 and high
// 32769 give 0x80010003, while ids 1 and 65537 give the same upper half. A low part above 65535
// would carry into the net's half.
int32_t PackSegmentReference(int32_t low, int32_t high) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(low) + (static_cast<uint32_t>(high) << 16));
}

int32_t SegmentReference(const text* t) {
  const auto* owner = static_cast<const object*>(t->GetOwner());
  // The type is tested before the cast, so texts owned by something other than a net leave early
  // with 0.
  if (owner == nullptr || owner->GetType() != OBJ_NET) return 0;
  const auto* n = dynamic_cast<const net*>(owner);
  if (n == nullptr) return 0;
  int64_t ordinal = 0;
  for (const segment* s = n->GetSegments(); s != nullptr; s = s->next, ++ordinal) {
    // Segments are matched by address, and the ordinal is the position in the chain counted from
    // 0. It therefore holds only as long as the chain keeps its order.
    if (s != t->GetSubObject()) continue;
    // The ordinal has 16 bits, and all ones would read as "no segment": a
    // text further along is refused rather than stored on another segment.
    if (ordinal >= kMaxSegmentOrdinal) {
      std::string label;
      n->GetLabel(label);
      throw "the text \"" + t->GetString() + "\" of net " + (label.empty() ? std::string("(unnamed)") : label) +
          " (id " + std::to_string(n->GetId().Value()) + ") lies on segment " + std::to_string(ordinal + 1) +
          " of its net; a stored text can lie on one of the first " + std::to_string(kMaxSegmentOrdinal) +
          " only";
    }
    return PackSegmentReference(int32_t(ordinal), n->GetId().Value());
  }
  std::printf("\nWarning: Net segment not set!");
  return 0;
}

std::string UIntToString(uint32_t number) {
  // A 32-bit number has at most 10 digits, so the buffer cannot run short. to_chars writes no
  // terminating zero, hence the length is taken from the end pointer.
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  return std::string(digits, end.ptr);
}

}  // namespace Qrl::Pellan::DataModel::DataConverters

namespace Qrl::Pellan::DataModel {

namespace {
// One body serves block views and component views, as both offer the same iterator getters. Each
// kind is fetched and appended before the next is asked for, so a failure midway leaves the
// earlier kinds in the block.
template <class View>
void LoadGraphics(const View& view, block* b) {
  namespace From = DataConverters::FromPellan;
  ::Pellan::IteratorT<::Pellan::ILineQrl const> lines;
  ::Pellan::ThrowIfFailed(view->GetIterLines(lines));
  From::LoadLines(b, lines);
  ::Pellan::IteratorT<::Pellan::IRectQrl const> rects;
  ::Pellan::ThrowIfFailed(view->GetIterRectangles(rects));
  From::LoadBoxes(b, rects);
  ::Pellan::IteratorT<::Pellan::ICircleQrl const> circles;
  ::Pellan::ThrowIfFailed(view->GetIterCircles(circles));
  From::LoadCircles(b, circles);
  ::Pellan::IteratorT<::Pellan::IArcQrl const> arcs;
  ::Pellan::ThrowIfFailed(view->GetIterArcs(arcs));
  From::LoadArcs(b, arcs);
  ::Pellan::IteratorT<::Pellan::ITextQrl const> texts;
  ::Pellan::ThrowIfFailed(view->GetIterTexts(texts));
  From::LoadTexts(b, texts);
}
}  // namespace

void LoadViewGraphics(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view, block* b) {
  LoadGraphics(view, b);
}
void LoadCompViewGraphics(const ::Pellan::ContainerT<::Pellan::ICompViewQrl const>& view, block* b) {
  LoadGraphics(view, b);
}

}  // namespace Qrl::Pellan::DataModel
