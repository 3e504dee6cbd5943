// The little-endian record encoding and the text-list record.
#include "platform/db/record_codec.h"

#include <cstring>
#include <tuple>
#include <type_traits>

namespace Pellan::detail {

namespace {

// Turns records and text lists into byte strings and back. Encoding writes a format byte, for a
// display or data record also a kind byte, and then the values through the overloaded Put
// functions; decoding takes the same path through the Get functions. Both walk one field list per
// record, so the written and read orders cannot drift apart. A failed read returns false up
// through every level, and a decode succeeds only when the bytes are used up exactly.
constexpr uint8_t kTextListFormat = 1;

}  // namespace

// Serves every single-byte read, since U8 forwards here. The position moves only when a byte was
// there.
bool RecordReader::Format(uint8_t& format) {
  if (Left() < 1) return false;
  format = uint8_t(bytes_[pos_++]);
  return true;
}

bool RecordReader::U32(uint32_t& value) {
  if (Left() < 4) return false;
  value = 0;
  // The cast to uint8_t comes before widening, because a signed char of 0x80 or more would
  // otherwise spread ones into the higher bytes. The bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return true;
}

bool RecordReader::I64(int64_t& value) {
  if (Left() < 8) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
  value = int64_t(u);
  pos_ += 8;
  return true;
}

bool RecordReader::Text(std::string& text) {
  uint32_t size = 0;
  // Left() is taken after the four length bytes are consumed, so the length is compared with the
  // text bytes alone. A length of 5 with 3 bytes left fails here, with the position already past
  // the length; a reader that failed is not to be read on.
  if (!U32(size) || size > Left()) return false;
  text.assign(bytes_.substr(pos_, size));
  pos_ += size;
  return true;
}

std::string EncodeTextList(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::string();
  RecordWriter w(kTextListFormat);
  w.U32(uint32_t(texts.size()));
  for (const std::string& t : texts) w.Text(t);
  return w.Take();
}

bool DecodeTextList(std::string_view bytes, std::vector<std::string>& texts) {
  texts.clear();
  if (bytes.empty()) return true;
  RecordReader r(bytes);
  uint8_t format = 0;
  uint32_t count = 0;
  // Each text takes at least its 4-byte length, which bounds the count.
  // The empty list is written as no bytes, so a count of 0 is not ours either.
  bool ok = r.Format(format) && format == kTextListFormat && r.U32(count) && count > 0 && count <= r.Left() / 4;
  // Resized only once the count has passed its bound: with 10 bytes left after the count, at most
  // 2 texts are accepted.
  if (ok) texts.resize(count);
  for (size_t i = 0; ok && i < texts.size(); ++i) ok = r.Text(texts[i]);
  if (ok && r.AtEnd()) return true;
  // Drops the texts read before the failure, so a caller sees a whole list or an empty one.
  texts.clear();
  return false;
}

}  // namespace Pellan::detail

// ---- Display and data records ----

namespace Pellan::detail {

namespace {

// Compared for equality on decoding, so a changed number makes records already stored unreadable
// unless the old one is still accepted.
constexpr uint8_t kRecordFormat = 1;

// Every list element takes at least four bytes, which bounds a list's count.
constexpr size_t kMinElement = 4;

// Left undefined for other types, so encoding a type that has no kind fails to compile.
template <class R>
struct KindOf;
template <>
struct KindOf<LineDataQrl> : std::integral_constant<RecordKind, RecordKind::kLine> {};
template <>
struct KindOf<RectDataQrl> : std::integral_constant<RecordKind, RecordKind::kRect> {};
template <>
struct KindOf<CircleDataQrl> : std::integral_constant<RecordKind, RecordKind::kCircle> {};
template <>
struct KindOf<ArcDataQrl> : std::integral_constant<RecordKind, RecordKind::kArc> {};
template <>
struct KindOf<TextDataQrl> : std::integral_constant<RecordKind, RecordKind::kText> {};
template <>
struct KindOf<AttrDataQrl> : std::integral_constant<RecordKind, RecordKind::kAttr> {};
template <>
struct KindOf<LabelDataQrl> : std::integral_constant<RecordKind, RecordKind::kLabel> {};
template <>
struct KindOf<CompDataQrl> : std::integral_constant<RecordKind, RecordKind::kComp> {};
template <>
struct KindOf<NetDataQrl> : std::integral_constant<RecordKind, RecordKind::kNet> {};
template <>
struct KindOf<BusDataQrl> : std::integral_constant<RecordKind, RecordKind::kBus> {};
template <>
struct KindOf<PinDataQrl> : std::integral_constant<RecordKind, RecordKind::kPin> {};
template <>
struct KindOf<CompDefDataQrl> : std::integral_constant<RecordKind, RecordKind::kCompDef> {};
template <>
struct KindOf<BlockDataQrl> : std::integral_constant<RecordKind, RecordKind::kBlock> {};
// Needs no field list: the list overloads of Put and Get recurse, writing the outer count, then
// each inner count and its texts.
template <>
struct KindOf<ListT<ListT<String>>> : std::integral_constant<RecordKind, RecordKind::kAliases> {};

// ---- Fields: one list per record serves writing and reading ----

#define PELLAN_FIELDS(T, ...)                                         \
  [[maybe_unused]] auto FieldsOf(const T& v) { return std::tie(__VA_ARGS__); } \
  [[maybe_unused]] auto FieldsOf(T& v) { return std::tie(__VA_ARGS__); }
// The order within each list is the stored byte order, so moving, adding or dropping a field
// changes the format. std::tie yields references, which lets Get fill the record through the same
// list.
PELLAN_FIELDS(StyleDataQrl, v.lineStyle, v.color, v.fillStyle, v.thickness)
PELLAN_FIELDS(PointQrl, v.x, v.y)
PELLAN_FIELDS(ListSegmentsQrlJoint, v.x, v.y, v.index)
PELLAN_FIELDS(ListSegmentsQrlSegment, v.first, v.second)
PELLAN_FIELDS(ListSegmentsQrl, v.joints, v.segments)
PELLAN_FIELDS(TextDataQrl, v.text, v.x, v.y, v.size, v.orientation, v.color, v.font, v.origin)
PELLAN_FIELDS(LabelDataQrl, v.text, v.visibility, v.segment, v.style, v.flag, v.index)
PELLAN_FIELDS(LineDataQrl, v.style, v.points)
PELLAN_FIELDS(RectDataQrl, v.style, v.x1, v.y1, v.x2, v.y2)
PELLAN_FIELDS(CircleDataQrl, v.style, v.x, v.y, v.radius)
PELLAN_FIELDS(ArcDataQrl, v.style, v.x1, v.y1, v.x2, v.y2, v.x3, v.y3)
PELLAN_FIELDS(AttrDataQrl, v.text, v.visibility, v.segment, v.reserved1, v.reserved2, v.id)
PELLAN_FIELDS(CompDataQrl, v.x, v.y, v.orientation, v.scale, v.id)
PELLAN_FIELDS(NetDataQrl, v.style, v.segments, v.name, v.label, v.id, v.joinedNames, v.joinedNets)
PELLAN_FIELDS(BusDataQrl, v.style, v.segments, v.signals, v.indexes, v.id)
PELLAN_FIELDS(PinDataQrl, v.style, v.x2, v.y2, v.x, v.y, v.side, v.flags, v.id)
PELLAN_FIELDS(CompDefDataQrl, v.x1, v.y2, v.x2, v.y1)
PELLAN_FIELDS(BlockDataQrl, v.sizeNumber, v.x1, v.y1, v.x2, v.y2)
#undef PELLAN_FIELDS

template <class T>
concept Composite = requires(T& v) { FieldsOf(v); };

// What a decoded value must satisfy beyond its bytes.
bool Valid(const ListSegmentsQrl& v) { return v.IsWellFormed(); }
// The fallback for types with no extra rule; overload resolution prefers the plain function above
// for segment lists.
template <class T>
bool Valid(const T&) {
  return true;
}

// ---- Writing ----

void Put(RecordWriter& w, int32_t v) { w.U32(uint32_t(v)); }
void Put(RecordWriter& w, uint8_t v) { w.U8(v); }
void Put(RecordWriter& w, float v) {
  uint32_t bits = 0;
  // Copies the bit pattern instead of converting the number, so fractions, negative zero and NaN
  // survive. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&bits, &v, sizeof bits);
  w.U32(bits);
}
void Put(RecordWriter& w, const Index& v) { w.I64(int64_t(v.ToUInt64())); }
void Put(RecordWriter& w, const String& v) { w.Text(v); }
// Declared ahead because records and lists nest in each other: the composite Put below must find
// this overload for its list fields.
template <class T>
void Put(RecordWriter& w, const ListT<T>& list);
template <Composite T>
void Put(RecordWriter& w, const T& v) {
  // The comma fold runs left to right, which fixes the field order. A nested record is written in
  // place, without format or kind bytes of its own.
  std::apply([&](const auto&... field) { (Put(w, field), ...); }, FieldsOf(v));
}
template <class T>
void Put(RecordWriter& w, const ListT<T>& list) {
  w.U32(uint32_t(list.size()));
  for (const T& item : list) Put(w, item);
}

// ---- Reading ----

bool Get(RecordReader& r, int32_t& v) {
  uint32_t u = 0;
  if (!r.U32(u)) return false;
  v = int32_t(u);
  return true;
}
bool Get(RecordReader& r, uint8_t& v) { return r.U8(v); }
bool Get(RecordReader& r, float& v) {
  uint32_t bits = 0;
  if (!r.U32(bits)) return false;
  std::memcpy(&v, &bits, sizeof v);
  return true;
}
bool Get(RecordReader& r, Index& v) {
  int64_t i = 0;
  if (!r.I64(i)) return false;
  v = Index(uint64_t(i));
  return true;
}
bool Get(RecordReader& r, String& v) { return r.Text(v); }
template <class T>
bool Get(RecordReader& r, ListT<T>& list);
template <Composite T>
bool Get(RecordReader& r, T& v) {
  // The fold stops at the first field that fails, and Valid runs only once every field has been
  // read.
  return std::apply([&](auto&... field) { return (Get(r, field) && ...); }, FieldsOf(v)) && Valid(v);
}
template <class T>
bool Get(RecordReader& r, ListT<T>& list) {
  uint32_t count = 0;
  // Checked before the resize, so a damaged count cannot ask for a huge allocation: 40 bytes left
  // allow at most 10 elements. An empty text just meets the minimum, with its 4-byte length.
  if (!r.U32(count) || count > r.Left() / kMinElement) return false;
  list.Clear();
  list.Items().resize(count);
  for (T& item : list)
    if (!Get(r, item)) return false;
  return true;
}

template <class R>
bool Reencode(std::string_view bytes, std::string& again) {
  R record;
  if (!DecodeRecord(bytes, record)) return false;
  again = EncodeRecord(record);
  return true;
}

}  // namespace

template <class R>
std::string EncodeRecord(const R& record) {
  RecordWriter w(kRecordFormat);
  // A rectangle's encoding thus begins 01 02, format then kind.
  w.U8(uint8_t(KindOf<R>::value));
  Put(w, record);
  return w.Take();
}

template <class R>
bool DecodeRecord(std::string_view bytes, R& record) {
  RecordReader r(bytes);
  uint8_t format = 0, kind = 0;
  if (!r.Format(format) || format != kRecordFormat || !r.U8(kind) || kind != uint8_t(KindOf<R>::value)) return false;
  // Decoded into a separate record, so the caller's one keeps its old contents when a later field
  // fails or bytes remain.
  R fresh;
  if (!Get(r, fresh) || !r.AtEnd()) return false;
  record = std::move(fresh);
  return true;
}

// The template bodies live only in this file, so each record type is instantiated here for other
// files to link against. A new type also needs its RecordKind, KindOf, a field list unless it is a
// list, and a case in ReencodeRecord.
#define PELLAN_RECORD(R)                                  \
  template std::string EncodeRecord<R>(const R& record); \
  template bool DecodeRecord<R>(std::string_view bytes, R & record);
PELLAN_RECORD(LineDataQrl)
PELLAN_RECORD(RectDataQrl)
PELLAN_RECORD(CircleDataQrl)
PELLAN_RECORD(ArcDataQrl)
PELLAN_RECORD(TextDataQrl)
PELLAN_RECORD(AttrDataQrl)
PELLAN_RECORD(LabelDataQrl)
PELLAN_RECORD(CompDataQrl)
PELLAN_RECORD(NetDataQrl)
PELLAN_RECORD(BusDataQrl)
PELLAN_RECORD(PinDataQrl)
PELLAN_RECORD(CompDefDataQrl)
PELLAN_RECORD(BlockDataQrl)
PELLAN_RECORD(ListT<ListT<String>>)
#undef PELLAN_RECORD

bool ReencodeRecord(std::string_view bytes, std::string& again) {
  // The kind is the second byte, so shorter input has none to switch on. The format byte is left
  // to DecodeRecord.
  if (bytes.size() < 2) return false;
  switch (RecordKind(uint8_t(bytes[1]))) {
    case RecordKind::kLine: return Reencode<LineDataQrl>(bytes, again);
    case RecordKind::kRect: return Reencode<RectDataQrl>(bytes, again);
    case RecordKind::kCircle: return Reencode<CircleDataQrl>(bytes, again);
    case RecordKind::kArc: return Reencode<ArcDataQrl>(bytes, again);
    case RecordKind::kText: return Reencode<TextDataQrl>(bytes, again);
    case RecordKind::kAttr: return Reencode<AttrDataQrl>(bytes, again);
    case RecordKind::kLabel: return Reencode<LabelDataQrl>(bytes, again);
    case RecordKind::kComp: return Reencode<CompDataQrl>(bytes, again);
    case RecordKind::kNet: return Reencode<NetDataQrl>(bytes, again);
    case RecordKind::kBus: return Reencode<BusDataQrl>(bytes, again);
    case RecordKind::kPin: return Reencode<PinDataQrl>(bytes, again);
    case RecordKind::kCompDef: return Reencode<CompDefDataQrl>(bytes, again);
    case RecordKind::kBlock: return Reencode<BlockDataQrl>(bytes, again);
    case RecordKind::kAliases: return Reencode<ListT<ListT<String>>>(bytes, again);
  }
  // Reached for a kind byte that no case names, such as 0 or 15; `again` is then left untouched.
  return false;
}

}  // namespace Pellan::detail
