// Record readers of texts, labels, attributes, styles and graphics: each
// checks its fields one by one, reports every replacement, and answers the
// object it made (or none when the record was dropped).
#include <cstring>
#include <string>
#include <vector>

#include "geometry/k1text.h"
#include "geometry/ua_arc.h"
#include "model/buses/bus_signals.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/cabling.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/net.h"
#include "model/texts/attribute.h"
#include "model/texts/labels.h"
#include "model/texts/labels_internal.h"
#include "model/texts/string_mode.h"
#include "os/os.h"
#include "runtime/kzerr.h"
#include "settings/app_configuration_utils.h"
#include "settings/color_convert.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/read_context.h"
#include "sheetfiles/io/sheet_messages.h"

namespace Qrl::SheetFiles {

namespace {

using Qrl::Metrics::Resolutions;

Qrl::iAppConfigurationUtils& Settings() { return Qrl::iAppConfigurationUtils::Instance(); }
// Called at the moment a bad field needs its replacement, so the setting's current value is used,
// cut to an integer.
int SettingValue(const char* name) { return static_cast<int>(Settings().GetValue(name)); }

// Also reads text sizes and circle radii, so lengths are converted in the same way as positions.
int32_t Coordinate(ReadContext& ctx) { return static_cast<int32_t>(Resolutions::Db2Env(ctx.lines.ReadInt())); }

// A replaced field: message (kind, block, value, replacement, line).
int Replace(ReadContext& ctx, int number, int value, int replacement) {
  qjReadMsg(number, 3, ctx.Kind(), ctx.Name(), value, replacement, qjLineNumberText());
  return replacement;
}

// Selects the optional fields in ReadTextFields: scope and sense belong to labels, visibility to
// labels and attributes.
enum class TextRecord { kFreeText, kLabel, kAttribute };

// Fields that a kind of record does not have stay 0.
struct TextFields {
  int32_t x = 0, y = 0, size = 0;
  int orientation = 0, origin = 0, scope = 0, visibility = 0, sense = 0;
  std::string text;
};

// The fields of T, L, U and A in their order, each checked as it is read.
TextFields ReadTextFields(ReadContext& ctx, TextRecord kind) {
  // After x, y, size, orientation and origin, a free text goes straight to its string, an
  // attribute has visibility before it, and a label has scope, visibility and sense. Reading a
  // field for the wrong kind would shift all that follow.
  TextFields f;
  f.x = Coordinate(ctx);
  f.y = Coordinate(ctx);
  f.size = Coordinate(ctx);
  // The size is checked after its conversion, so the configured replacement is converted too and
  // both are in the same units.
  if (qjValidateSize(f.size) == 0) {
    const auto size = static_cast<int32_t>(Resolutions::Cfg2Env(Settings().GetIntValue("TEXTSIZE_HR")));
    f.size = Replace(ctx, kMsgTextSize, f.size, size);
  }
  f.orientation = ctx.lines.ReadInt();
  if (qjValidateOrientation(f.orientation) == 0) f.orientation = Replace(ctx, kMsgOrientation, f.orientation, 0);
  f.origin = ctx.lines.ReadInt();
  if (qjValidateOrigin(f.origin) == 0) f.origin = Replace(ctx, kMsgOrigin, f.origin, SettingValue("TEXTORIGIN"));
  if (kind == TextRecord::kLabel) {
    f.scope = ctx.lines.ReadInt();
    if (qjValidateScope(f.scope) == 0) f.scope = Replace(ctx, kMsgScope, f.scope, SettingValue("SCOPE"));
  }
  if (kind != TextRecord::kFreeText) {
    f.visibility = ctx.lines.ReadInt();
    if (qjValidateVisibility(f.visibility) == 0) {
      // A label falls back to a fixed 1, an attribute to the setting for new attributes.
      const int visibility = kind == TextRecord::kLabel ? 1 : SettingValue("NEW_ATTR_VIS");
      f.visibility = Replace(ctx, kMsgVisibility, f.visibility, visibility);
    }
  }
  if (kind == TextRecord::kLabel) {
    f.sense = ctx.lines.ReadInt();
    if (qjValidateSense(f.sense) == 0) f.sense = Replace(ctx, kMsgSense, f.sense, 0);
  }
  // Has to come last, because it takes the whole rest of the line, blanks included.
  f.text = ctx.lines.ReadText();
  return f;
}

// Scope and visibility are left to the callers, since a free text has neither.
void ApplyTextFields(text* t, const TextFields& f) {
  t->SetPosition(f.x, f.y);
  t->SetSize(f.size);
  t->SetOrientation(f.orientation);
  t->SetOrigin(f.origin);
}

// Links the text into its owner's chain behind the last text of this owner,
// or first when there is none.
void Chain(ReadContext& ctx, text* t, net_comp_or_pin* owner, void* sub) {
  // The sub-object is the segment or symbol pin the text belongs to, or null for the owner as a
  // whole.
  t->SetSubObject(sub);
  // The last text is a shortcut to the insertion point and is valid only in its own owner's chain.
  // Otherwise the chain is walked to its end: after A, B the new text C gives A, B, C.
  // ctx.lastText itself is not changed here.
  text* after = ctx.lastText != nullptr && ctx.lastText->GetOwner() == owner ? ctx.lastText : nullptr;
  if (after == nullptr && owner->GetFirstText() != nullptr) {
    after = owner->GetFirstText();
    while (after->GetNext() != nullptr) after = after->GetNext();
  }
  if (after == nullptr) {
    owner->LinkText(t);
    return;
  }
  // Linked by hand behind the chosen text, which keeps file order; whatever followed that text now
  // follows t.
  t->SetOwner(owner);
  t->SetNext(after->GetNext());
  after->SetNext(t);
}

// Accepts null and answers false for it, so it has to run before the tests that look into the
// owner.
bool IsOwnerType(const net_comp_or_pin* o) {
  if (o == nullptr) return false;
  const int type = o->GetType();
  return type == OBJ_NET || type == OBJ_WIRE || type == OBJ_COMPONENT || type == OBJ_PIN;
}

bool IsNetType(const object* o) { return o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE; }

// The segment rule of labels and attributes: a net or wire needs a current
// segment, an instance or pin must have none.
bool SegmentRuleHolds(const ReadContext& ctx) {
  // Dereferences the owner, so callers check it with IsOwnerType first.
  return IsNetType(ctx.owner) ? ctx.currentSegment != nullptr : ctx.currentSegment == nullptr;
}

// U and A: a new attribute with a fresh id, its fields and its string; the
// letter-case message of older files.
text* NewAttribute(ReadContext& ctx) {
  text* t = q_alloc_attribute(ctx.b->GetLastAttrId());
  ctx.SetDefaults(t);
  const TextFields f = ReadTextFields(ctx, TextRecord::kAttribute);
  ApplyTextFields(t, f);
  t->SetVisibility(f.visibility);
  // qjSetString gets a writable, terminated copy, and f.text keeps the string as read, so the two
  // can be compared afterwards to see whether it was changed.
  std::vector<char> buffer(f.text.begin(), f.text.end());
  buffer.push_back('\0');
  const int code = qjSetString(t, buffer.data(), 3, ctx.b);
  // An empty text is no problem here: index 0 of an empty std::string yields the zero character.
  // The message also needs the environment variable to be set.
  if (code != 0 && f.text[0] != '@' && f.text != buffer.data() && os::GetEnv("KZ_CASE_WARNING") != nullptr) {
    qjReadMsg(code == 5700 ? kMsgCaseChangedOld : kMsgCaseChanged, 3, q_attr_name(t), buffer.data());
  }
  return t;
}

// The two stretch factors of "NAME=x;y"; a factor that is not a number above
// 0 keeps 1.
void ApplyStretch(component* c, const std::string& value) {
  // "2;0.5" gives 2 and 0.5, and "2" alone gives 2 and 1. In ";3" no first number is found, so the
  // second is not looked at and both stay 1.
  const char* p = value.c_str();
  const char* end = p;
  double sx = ParseReal(p, &end);
  const bool haveX = end != p;
  double sy = 0.0;
  bool haveY = false;
  if (haveX && *end == ';') {
    p = end + 1;
    sy = ParseReal(p, &end);
    haveY = end != p;
  }
  // Each factor is judged by itself, so a bad one does not spoil the other; values above 1e9 also
  // fall back to 1.
  auto usable = [](bool have, double v) { return have && v > 0.0 && v <= 1e9; };
  c->SetStretch(usable(haveX, sx) ? sx : 1.0, usable(haveY, sy) ? sy : 1.0);
  c->SetCablingObjType(4);  // CABLE
  // The stretch has changed after ReadInstance made this computation, so it is repeated.
  q_set_comp_mbb(c);
}

uint8_t StyleByte(int fill, int line) { return static_cast<uint8_t>((fill & 0x1F) | ((line & 7) << 5)); }

void SetStyle(object* o, int fill, int line) {
  // Replaces the low byte of the flags and keeps the bits above it.
  o->SetFlags((o->GetFlags() & ~0xFFu) | StyleByte(fill, line));
}

// The type is used as an index into the defaults, so one outside the table gives null and the
// style readers then ignore the record.
const KindDefaults* DefaultsOf(const ReadContext& ctx, const object* o) {
  const int type = o->GetType();
  return type >= 0 && type <= OBJ_WIRE ? &ctx.defaults[type] : nullptr;
}

// For these kinds the fill number of the style holds the font.
bool HasFont(const object* o) {
  const int type = o->GetType();
  return type == OBJ_TEXT || type == OBJ_ATTRIBUTE || type == OBJ_LABEL;
}

}  // namespace

// ---- Texts ----

text* ReadFreeText(ReadContext& ctx) {
  text* t = q_alloc_text();
  ctx.SetDefaults(t);
  const TextFields f = ReadTextFields(ctx, TextRecord::kFreeText);
  ApplyTextFields(t, f);
  std::string value = f.text;
  // The assignment happens only once the decoder has returned, so after a failure value still
  // holds the text as read.
  if (value.compare(0, 3, "K1:") == 0) {
    // A text the decoder refuses stays as it was read.
    kzErrTrySwallow(kzErrClassFailed, [&] { value = kzStrDecode(f.text.c_str()); });
  }
  t->GetTextValue().SetStringMangled(value.c_str());
  t->SetTextId(ctx.b->GetLastAttrId());
  return t;
}

text* ReadLabel(ReadContext& ctx) {
  text* t = q_alloc_label();
  ctx.SetDefaults(t);
  const TextFields f = ReadTextFields(ctx, TextRecord::kLabel);
  ApplyTextFields(t, f);
  t->SetScope(f.scope);
  t->SetVisibility(f.visibility);
  // The sense becomes part of the name before the name is checked: "CLK" with sense 1 is stored
  // and tested as "~CLK".
  const std::string value = f.sense == 1 ? "~" + f.text : f.text;
  t->SetValue(value.c_str());
  if (q_check_bus_name(value.c_str(), 0) == 0) {
    qjReadMsg(kMsgLabelName, 3, ctx.Kind(), ctx.Name(), value.c_str(), qjLineNumberText());
    // The label is not in any chain until all checks have passed, so each refusal can simply free
    // it.
    q_free_label(t);
    return nullptr;
  }
  if (!IsOwnerType(ctx.owner)) {
    qjReadMsg(kMsgLabelOwner, 3, ctx.Kind(), ctx.Name(), qjLineNumberText());
    q_free_label(t);
    return nullptr;
  }
  // Labels on pins keep their letter case; the others become upper case unless the environment
  // variable is set.
  if (!value.empty() && ctx.owner->GetType() != OBJ_PIN && os::GetEnv("KZ_NO_FORCE_LABELS") == nullptr) {
    t->GetTextValue().MakeUpperCase();
  }
  if (!SegmentRuleHolds(ctx)) {
    qjReadMsg(kMsgLabelSegment, 3, ctx.Kind(), ctx.Name(), qjLineNumberText());
    q_free_label(t);
    return nullptr;
  }
  Chain(ctx, t, ctx.owner, ctx.currentSegment);
  t->SetTextId(ctx.b->GetLastAttrId());
  return t;
}

// The attribute is returned unchained, and neither an owner nor a segment is asked for.
text* ReadBlockAttribute(ReadContext& ctx) { return NewAttribute(ctx); }

// Null with stretch set means that the attribute was used up by the instance; null without it
// means that the record was dropped.
text* ReadAttribute(ReadContext& ctx, bool& stretch) {
  stretch = false;
  text* t = NewAttribute(ctx);
  // Number 0 drops the attribute without a message. This works only before Chain, while nothing
  // else points to the attribute.
  auto drop = [&](int number) -> text* {
    if (number != 0) qjReadMsg(number, 3, ctx.Kind(), ctx.Name(), qjLineNumberText());
    q_free_attribute(t);
    return nullptr;
  };
  if (!IsOwnerType(ctx.owner)) return drop(kMsgAttrOwner);
  void* sub = ctx.currentSegment;
  // After a pin connection the attribute belongs to that pin of the instance's symbol, and the
  // segment rule does not apply.
  if (ctx.havePinConnection) {
    if (ctx.owner->GetType() != OBJ_COMPONENT) return drop(kMsgAttrSegment);
    sub = qjFindPinById(static_cast<component*>(ctx.owner)->GetSymbol(), ctx.pinConnection);
    if (sub == nullptr) return drop(0);  // the symbol has no such pin
  } else if (!SegmentRuleHolds(ctx)) {
    return drop(kMsgAttrSegment);
  }
  // The stretch is kept as factors of the instance, not as a text, so the attribute is freed once
  // its value is applied.
  if (ctx.owner->GetType() == OBJ_COMPONENT && t->GetCombinedText().find("STRETCH") != std::string::npos) {
    ApplyStretch(static_cast<component*>(ctx.owner), t->GetAttValue());
    stretch = true;
    return drop(0);
  }
  Chain(ctx, t, ctx.owner, sub);
  // This attribute turns the net into a wire. The call below marks the segments read so far; later
  // ones take their mark from the net's new type in ReadSegment.
  if (ctx.owner->GetType() == OBJ_NET && cbl_attr_code(q_attr_name(t)) == 6 &&
      cbl_object_type_code(t->GetAttValue().c_str()) == 0) {
    auto* n = static_cast<net*>(ctx.owner);
    n->SetType(OBJ_WIRE);
    q_set_wire_segments(n, 1);
  }
  return t;
}

// ---- Styles ----

void ReadStyle(ReadContext& ctx) {
  object* o = ctx.lastObject;
  if (o == nullptr) return;
  const KindDefaults* d = DefaultsOf(ctx, o);
  if (d == nullptr) return;
  int color = ctx.lines.ReadInt();
  // The number is made valid before it is used as an index into the palette.
  if (qjValidateColor(color) == 0) color = Replace(ctx, kMsgColor, color, d->paletteIndex);
  o->SetColor(kPalette[color]);
  const int defaultFill = d->indexStyle & 0x1F, defaultLine = d->indexStyle >> 5;
  int fill = ctx.lines.ReadInt();
  // One field with three meanings: a font for texts, nothing for arcs, which get 0, and a fill
  // style for the rest. It is read in all cases, so that the line style after it is found.
  if (HasFont(o)) {
    if (qjValidateFont(o->GetType(), fill) == 0) fill = Replace(ctx, kMsgFont, fill, defaultFill);
  } else if (o->GetType() == OBJ_ARC) {
    fill = 0;
  } else if (qjValidateFillStyle(fill) == 0) {
    fill = Replace(ctx, kMsgFillStyle, fill, defaultFill);
  }
  int line = ctx.lines.ReadInt();
  if (qjValidateLineStyle(line) == 0) line = Replace(ctx, kMsgLineStyle, line, defaultLine);
  SetStyle(o, fill, line);
}

void ReadGraphicStyle(ReadContext& ctx) {
  object* o = ctx.lastObject;
  if (o == nullptr) return;
  const KindDefaults* d = DefaultsOf(ctx, o);
  if (d == nullptr) return;
  // All four fields are read before any check. Unlike in ReadStyle, bad values are replaced by the
  // defaults without a message.
  const int rgb = ctx.lines.ReadInt();
  int fill = ctx.lines.ReadInt();
  int line = ctx.lines.ReadInt();
  const int thickness = ctx.lines.ReadInt();
  if (qjValidateFillStyle(fill) == 0) fill = d->indexStyle & 0x1F;
  if (qjValidateLineStyle(line) == 0) line = d->indexStyle >> 5;
  o->SetColor(static_cast<uint32_t>(Qrl::ColorConvert::RGB2BGR(rgb)));
  SetStyle(o, fill, line);
  // Thickness is at least 1, which also covers the -1 of a missing field.
  o->SetThickness(thickness < 1 ? 1 : thickness);
}

void ReadFontStyle(ReadContext& ctx) {
  object* o = ctx.lastObject;
  if (o == nullptr) return;
  const KindDefaults* d = DefaultsOf(ctx, o);
  if (d == nullptr) return;
  const int rgb = ctx.lines.ReadInt();
  int font = ctx.lines.ReadInt();
  if (qjValidateFont(o->GetType(), font) == 0) font = d->indexStyle & 0x1F;
  o->SetColor(static_cast<uint32_t>(Qrl::ColorConvert::RGB2BGR(rgb)));
  // The font goes in as the fill style; no line style is read or set here.
  o->SetFillStyle(font);
}

// ---- Graphics ----

object* ReadArc(ReadContext& ctx) {
  arc* a = q_alloc_arc();
  ctx.SetDefaults(a);
  if (ctx.version > kLastFiveNumberArcVersion) {
    int32_t v[6];
    // Filling an array fixes the order of the six reads, which calls placed directly in the
    // argument list of ua_create would not.
    for (int32_t& c : v) c = Coordinate(ctx);
    a->SetArc(ua_create(v[0], v[1], v[2], v[3], v[4], v[5]));
    return a;
  }
  // Old arcs cannot be rebuilt: a placeholder, and the read stops after it.
  for (int i = 0; i < 5; ++i) Coordinate(ctx);
  a->SetArc(ua_create(100, 100, 200, 200, 300, 100));
  q_rcancelled = 1;
  return a;
}

object* ReadBox(ReadContext& ctx) {
  simple_object* box = q_alloc_box();
  ctx.SetDefaults(box);
  // The two corners are a linked list of two points, filled in the order of the file.
  point* corners = q_alloc_points(2);
  corners->x = Coordinate(ctx);
  corners->y = Coordinate(ctx);
  corners->next->x = Coordinate(ctx);
  corners->next->y = Coordinate(ctx);
  box->SetPoints(corners);
  return box;
}

object* ReadCircle(ReadContext& ctx) {
  circle* c = q_alloc_circle();
  ctx.SetDefaults(c);
  point* centre = q_alloc_points(1);
  centre->x = Coordinate(ctx);
  centre->y = Coordinate(ctx);
  int32_t radius = Coordinate(ctx);
  // The radius is checked after conversion, and the default replaces it as it stands, without
  // being converted.
  if (qjValidateRadius(radius) == 0) radius = Replace(ctx, kMsgRadius, radius, kDefaultRadius);
  c->SetPoints(centre);
  c->SetRadius(radius);
  return c;
}

// The points may go on over the following lines; the file's end ends them.
object* ReadPolyline(ReadContext& ctx) {
  const int32_t count = ctx.lines.ReadInt();
  // Also catches a record without a count, which reads as -1.
  if (count <= 0) {
    qjReadMsg(kMsgPointCount, 3, ctx.Kind(), ctx.Name(), count, qjLineNumberText());
    return nullptr;
  }
  std::vector<int32_t> values;
  // The count comes from the file, so the space reserved up front is capped: 1000 points reserve
  // 2000 values, 5000 points reserve 8192, and the vector grows if more really follow.
  values.reserve(count < 4096 ? static_cast<size_t>(count) * 2 : 8192);
  // Counted in 64 bits, because twice a large 32-bit count would overflow.
  for (int64_t i = 0; i < int64_t{count} * 2; ++i) {
    int32_t v = 0;
    if (!ctx.lines.ReadIntAcrossLines(v)) break;
    values.push_back(static_cast<int32_t>(Resolutions::Db2Env(v)));
  }
  // Only whole points are kept when the file ends early: seven values make three points and the
  // last value is ignored.
  const int n = static_cast<int>(values.size() / 2);
  if (n == 0) return nullptr;
  simple_object* line = q_alloc_line();
  ctx.SetDefaults(line);
  point* points = q_alloc_points(n);
  point* p = points;
  for (int i = 0; i < n; ++i, p = p->next) {
    p->x = values[2 * i];
    p->y = values[2 * i + 1];
  }
  line->SetPoints(points);
  return line;
}

}  // namespace Qrl::SheetFiles
