// The little-endian record encoding and the text-list record.
#include "platform/db/record_codec.h"

#include <cstring>
#include <type_traits>

namespace Pellan::detail {

namespace {

constexpr uint8_t kTextListFormat = 1;

}  // namespace

void RecordWriter::U32(uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(char((value >> (8 * i)) & 0xFF));
}

void RecordWriter::I64(int64_t value) {
  const auto u = uint64_t(value);
  for (int i = 0; i < 8; ++i) bytes_.push_back(char((u >> (8 * i)) & 0xFF));
}

void RecordWriter::Text(std::string_view text) {
  U32(uint32_t(text.size()));
  bytes_.append(text);
}

bool RecordReader::Format(uint8_t& format) {
  if (Left() < 1) return false;
  format = uint8_t(bytes_[pos_++]);
  return true;
}

bool RecordReader::U32(uint32_t& value) {
  if (Left() < 4) return false;
  value = 0;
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
  return w.Bytes();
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
  if (ok) texts.resize(count);
  for (size_t i = 0; ok && i < texts.size(); ++i) ok = r.Text(texts[i]);
  if (ok && r.AtEnd()) return true;
  texts.clear();
  return false;
}

}  // namespace Pellan::detail

// ---- Display and data records ----

namespace Pellan::detail {

namespace {

constexpr uint8_t kRecordFormat = 1;

// Every list element takes at least four bytes, which bounds a list's count.
constexpr size_t kMinElement = 4;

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
template <>
struct KindOf<ListT<ListT<String>>> : std::integral_constant<RecordKind, RecordKind::kAliases> {};

// ---- Writing ----

void Put(RecordWriter& w, int32_t v) { w.U32(uint32_t(v)); }
void Put(RecordWriter& w, uint8_t v) { w.U8(v); }
void Put(RecordWriter& w, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  w.U32(bits);
}
void Put(RecordWriter& w, const Index& v) { w.I64(int64_t(v.ToUInt64())); }
void Put(RecordWriter& w, const String& v) { w.Text(v); }
template <class T>
void Put(RecordWriter& w, const ListT<T>& list);

void Put(RecordWriter& w, const StyleDataQrl& v) {
  Put(w, v.lineStyle);
  Put(w, v.color);
  Put(w, v.fillStyle);
  Put(w, v.thickness);
}
void Put(RecordWriter& w, const PointQrl& v) {
  Put(w, v.x);
  Put(w, v.y);
}
void Put(RecordWriter& w, const ListSegmentsQrlJoint& v) {
  Put(w, v.x);
  Put(w, v.y);
  Put(w, v.index);
}
void Put(RecordWriter& w, const ListSegmentsQrlSegment& v) {
  Put(w, v.first);
  Put(w, v.second);
}
void Put(RecordWriter& w, const ListSegmentsQrl& v) {
  Put(w, v.joints);
  Put(w, v.segments);
}
void Put(RecordWriter& w, const TextDataQrl& v) {
  Put(w, v.text);
  for (int32_t i : {v.x, v.y, v.size, v.orientation, v.color}) Put(w, i);
  Put(w, v.font);
  Put(w, v.origin);
}
void Put(RecordWriter& w, const LabelDataQrl& v) {
  Put(w, v.text);
  for (int32_t i : {v.visibility, v.segment, v.style}) Put(w, i);
  Put(w, v.flag);
  Put(w, v.index);
}
template <class T>
void Put(RecordWriter& w, const ListT<T>& list) {
  w.U32(uint32_t(list.size()));
  for (const T& item : list) Put(w, item);
}

void Fields(RecordWriter& w, const LineDataQrl& v) {
  Put(w, v.style);
  Put(w, v.points);
}
void Fields(RecordWriter& w, const RectDataQrl& v) {
  Put(w, v.style);
  for (int32_t i : {v.x1, v.y1, v.x2, v.y2}) Put(w, i);
}
void Fields(RecordWriter& w, const CircleDataQrl& v) {
  Put(w, v.style);
  for (int32_t i : {v.x, v.y, v.radius}) Put(w, i);
}
void Fields(RecordWriter& w, const ArcDataQrl& v) {
  Put(w, v.style);
  for (int32_t i : {v.x1, v.y1, v.x2, v.y2, v.x3, v.y3}) Put(w, i);
}
void Fields(RecordWriter& w, const TextDataQrl& v) { Put(w, v); }
void Fields(RecordWriter& w, const AttrDataQrl& v) {
  Put(w, v.text);
  for (int32_t i : {v.visibility, v.segment, v.reserved1, v.reserved2, v.id}) Put(w, i);
}
void Fields(RecordWriter& w, const LabelDataQrl& v) { Put(w, v); }
void Fields(RecordWriter& w, const CompDataQrl& v) {
  Put(w, v.x);
  Put(w, v.y);
  Put(w, v.orientation);
  Put(w, v.scale);
  Put(w, v.id);
}
void Fields(RecordWriter& w, const NetDataQrl& v) {
  Put(w, v.style);
  Put(w, v.segments);
  Put(w, v.name);
  Put(w, v.label);
  Put(w, v.id);
  Put(w, v.joinedNames);
  Put(w, v.joinedNets);
}
void Fields(RecordWriter& w, const BusDataQrl& v) {
  Put(w, v.style);
  Put(w, v.segments);
  Put(w, v.signals);
  Put(w, v.indexes);
  Put(w, v.id);
}
void Fields(RecordWriter& w, const PinDataQrl& v) {
  Put(w, v.style);
  for (int32_t i : {v.x2, v.y2, v.x, v.y, v.side, v.flags, v.id}) Put(w, i);
}
void Fields(RecordWriter& w, const CompDefDataQrl& v) {
  for (int32_t i : {v.x1, v.y2, v.x2, v.y1}) Put(w, i);
}
void Fields(RecordWriter& w, const BlockDataQrl& v) {
  for (int32_t i : {v.sizeNumber, v.x1, v.y1, v.x2, v.y2}) Put(w, i);
}
void Fields(RecordWriter& w, const ListT<ListT<String>>& v) { Put(w, v); }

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

bool Get(RecordReader& r, StyleDataQrl& v);
bool Get(RecordReader& r, PointQrl& v);
bool Get(RecordReader& r, ListSegmentsQrlJoint& v);
bool Get(RecordReader& r, ListSegmentsQrlSegment& v);
bool Get(RecordReader& r, ListSegmentsQrl& v);
bool Get(RecordReader& r, TextDataQrl& v);
bool Get(RecordReader& r, LabelDataQrl& v);

template <class... T>
bool GetAll(RecordReader& r, T&... fields) {
  return (Get(r, fields) && ...);
}

bool Get(RecordReader& r, StyleDataQrl& v) { return GetAll(r, v.lineStyle, v.color, v.fillStyle, v.thickness); }
bool Get(RecordReader& r, PointQrl& v) { return GetAll(r, v.x, v.y); }
bool Get(RecordReader& r, ListSegmentsQrlJoint& v) { return GetAll(r, v.x, v.y, v.index); }
bool Get(RecordReader& r, ListSegmentsQrlSegment& v) { return GetAll(r, v.first, v.second); }
bool Get(RecordReader& r, ListSegmentsQrl& v) { return GetAll(r, v.joints, v.segments) && v.IsWellFormed(); }
bool Get(RecordReader& r, TextDataQrl& v) {
  return GetAll(r, v.text, v.x, v.y, v.size, v.orientation, v.color, v.font, v.origin);
}
bool Get(RecordReader& r, LabelDataQrl& v) {
  return GetAll(r, v.text, v.visibility, v.segment, v.style, v.flag, v.index);
}
template <class T>
bool Get(RecordReader& r, ListT<T>& list) {
  uint32_t count = 0;
  if (!r.U32(count) || count > r.Left() / kMinElement) return false;
  list.Clear();
  list.Items().resize(count);
  for (T& item : list)
    if (!Get(r, item)) return false;
  return true;
}

bool Fields(RecordReader& r, LineDataQrl& v) { return GetAll(r, v.style, v.points); }
bool Fields(RecordReader& r, RectDataQrl& v) { return GetAll(r, v.style, v.x1, v.y1, v.x2, v.y2); }
bool Fields(RecordReader& r, CircleDataQrl& v) { return GetAll(r, v.style, v.x, v.y, v.radius); }
bool Fields(RecordReader& r, ArcDataQrl& v) { return GetAll(r, v.style, v.x1, v.y1, v.x2, v.y2, v.x3, v.y3); }
bool Fields(RecordReader& r, TextDataQrl& v) { return Get(r, v); }
bool Fields(RecordReader& r, AttrDataQrl& v) {
  return GetAll(r, v.text, v.visibility, v.segment, v.reserved1, v.reserved2, v.id);
}
bool Fields(RecordReader& r, LabelDataQrl& v) { return Get(r, v); }
bool Fields(RecordReader& r, CompDataQrl& v) { return GetAll(r, v.x, v.y, v.orientation, v.scale, v.id); }
bool Fields(RecordReader& r, NetDataQrl& v) {
  return GetAll(r, v.style, v.segments, v.name, v.label, v.id, v.joinedNames, v.joinedNets);
}
bool Fields(RecordReader& r, BusDataQrl& v) { return GetAll(r, v.style, v.segments, v.signals, v.indexes, v.id); }
bool Fields(RecordReader& r, PinDataQrl& v) {
  return GetAll(r, v.style, v.x2, v.y2, v.x, v.y, v.side, v.flags, v.id);
}
bool Fields(RecordReader& r, CompDefDataQrl& v) { return GetAll(r, v.x1, v.y2, v.x2, v.y1); }
bool Fields(RecordReader& r, BlockDataQrl& v) { return GetAll(r, v.sizeNumber, v.x1, v.y1, v.x2, v.y2); }
bool Fields(RecordReader& r, ListT<ListT<String>>& v) { return Get(r, v); }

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
  w.U8(uint8_t(KindOf<R>::value));
  Fields(w, record);
  return w.Bytes();
}

template <class R>
bool DecodeRecord(std::string_view bytes, R& record) {
  RecordReader r(bytes);
  uint8_t format = 0, kind = 0;
  if (!r.Format(format) || format != kRecordFormat || !r.U8(kind) || kind != uint8_t(KindOf<R>::value)) return false;
  R fresh;
  if (!Fields(r, fresh) || !r.AtEnd()) return false;
  record = std::move(fresh);
  return true;
}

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
  return false;
}

}  // namespace Pellan::detail
