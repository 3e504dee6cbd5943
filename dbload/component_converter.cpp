/*
 * Turns a drawn symbol block into a component definition of the database, with its view, pins and
 * attributes. Convert looks the definition up and leaves its contents alone when the stored digest
 * equals the one computed from the block; otherwise it empties the old definition or adds a new
 * one, visits the block's objects and writes the attributes. The steps share members:
 * FindDefinitions sets the partition, RewriteExisting fills the kept pins that VisitPin reuses,
 * and the set of seen pin names must be empty before each pass over the pins. Most database
 * failures surface as exceptions through ThrowIfFailed.
 */
#include "dbload/component_converter.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "platform/db/record_codec.h"
#include "platform/utils/attribute_names.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"
#include "settings/resolutions.h"

namespace Qrl {

using ::Pellan::ContainerT;
using ::Pellan::ECompType;
using ::Pellan::EPinType;
using ::Pellan::Index;
using ::Pellan::LockerT;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
using Qrl::Metrics::Resolutions;
using Qrl::Pellan::DataModel::DataConverters::EnvToDbField;
namespace FromQrl = Qrl::Pellan::DataModel::DataConverters::FromQrl;

namespace {

constexpr int kTrimmedNameMessage = 1278;
constexpr int kTrimmedValueMessage = 1279;

std::string Upper(std::string s) {
  for (char& c : s) c = ascii::ToUpper(c);
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToUpper(a[i]) != ascii::ToUpper(b[i])) return false;
  return true;
}

// Blanks, tabs and carriage returns around a text.
std::string TrimBlanks(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsOwnerlessAttribute(const object* o) {
  return o->GetType() == OBJ_ATTRIBUTE && static_cast<const text*>(o)->GetOwner() == nullptr;
}

// A component-owned text that names one of the symbol's pins.
bool IsCompTextWithSubObject(const text* t) {
  return t->GetOwner() != nullptr && t->GetOwner()->GetType() == OBJ_COMPONENT && t->GetSubObject() != nullptr;
}

const std::string& OwnValue(const text* t) { return t->GetAttValue(text::attOwn); }

std::string PinName(const pin* p) {
  const char* name = qjGetCompOrPinNameNH(p, nullptr);
  return name != nullptr ? name : "";
}

template <class T>
Index IndexOf(const MutableContainerT<T>& handle) {
  Index index;
  ThrowIfFailed(handle->GetIndex(index));
  return index;
}

// Walks a block's object list up to its first empty entry.
template <class F>
void ForEachObject(block* b, F&& f) {
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    f(o);
  }
}

}  // namespace

// ---- Snapshot lock scope ----

void CompConverter::SnapshotLockScope::Lock() {
  if (snapshot_.IsValid() && locked_.IsEmpty()) ThrowIfFailed(LockerT<::Pellan::ISnapshot>::Lock(snapshot_, locked_));
}

void CompConverter::SnapshotLockScope::UnLock() {
  if (!locked_.IsEmpty()) ThrowIfFailed(LockerT<::Pellan::ISnapshot>::UnLock(locked_));
}

// ---- Construction ----

CompConverter::CompConverter(ContainerT<::Pellan::ISnapshot const> snapshot, bool usePartition, bool forceType5)
    : scope_(std::move(snapshot)), usePartition_(usePartition), forceType5_(forceType5) {}

CompConverter::~CompConverter() = default;

// ---- Type bits ----

void CompConverter::GetCompType(block* b, CompTypes& types) {
  switch (b->GetKind()) {
    case KIND_SCHEMATIC: types = {::Pellan::eCompTypeHierarchical}; break;
    case KIND_SYMBOL:
      // Block type 0 makes a symbol composite (a hierarchical block's, "Y 0"
      // in its file): hierarchical, as a definition loads back with type 0.
      types = {b->GetBlockType() == 0 ? ::Pellan::eCompTypeHierarchical : ::Pellan::eCompTypeSymbol};
      break;
    case KIND_DOCUMENTATION:
    case KIND_WIRELIST: types = {::Pellan::eCompTypeDocument}; break;
    case KIND_PIN: types = {::Pellan::eCompTypeGlobal}; break;
    default: types = {::Pellan::eCompTypeSymbol}; break;  // treated as a plain symbol
  }
  // The kind gives the start value, then each matching LEVEL, CLASS or SYMTYPE attribute overrides
  // it, so the last one in the object list wins: LEVEL=STD followed by CLASS=LAB gives false.
  bool forwardDefault = b->GetKind() == KIND_SYMBOL;
  bool netName = false;
  const text* forwardAttr = nullptr;
  ForEachObject(b, [&](object* o) {
    if (!IsOwnerlessAttribute(o)) return;
    const text* t = static_cast<const text*>(o);
    const std::string& name = t->GetString();
    const std::string& value = OwnValue(t);
    // Only the first FORWARD_PCB is remembered, and its value is weighed after the walk, so its
    // place among the other attributes does not matter.
    if (forwardAttr == nullptr && EqualNoCase(name, "FORWARD_PCB")) forwardAttr = t;
    if (EqualNoCase(name, "LEVEL") && EqualNoCase(value, "STD")) {
      forwardDefault = true;
    } else if ((EqualNoCase(name, "CLASS") && EqualNoCase(value, "LAB")) ||
               (EqualNoCase(name, "SYMTYPE") && EqualNoCase(value, "RIPPER"))) {
      forwardDefault = false;
    } else if (EqualNoCase(name, "NETNAME") || EqualNoCase(name, NQrlUtils::NAttributeNames::globalSignalName)) {
      netName = true;
    }
  });
  bool forward = forwardDefault;
  ApplicationHostHolder* holder = GetApplicationHostHolder();
  if (holder == nullptr || holder->GetOption() == 0) {
    // The attribute beats the default in both directions. atoi gives 0 for text without a leading
    // number, so "0", "" and "no" all mean not forward, and "1" means forward.
    if (forwardAttr != nullptr) forward = std::atoi(OwnValue(forwardAttr).c_str()) != 0;
  }
  // A pin-kind block with a net name attribute stays global. Without one the whole set is replaced
  // by port, so in neither case does it get the physical or forward-PCB type.
  if (!types.Contains(::Pellan::eCompTypeGlobal)) {
    if (!b->GetFlag(block::kFub)) types.Add(::Pellan::eCompTypePhysical);
    if (forward) types.Add(::Pellan::eCompTypeForwardPCB);
  } else if (!netName) {
    types = {::Pellan::eCompTypePort};
  }
}

// ---- Pin Indexes of an existing definition ----

void CompConverter::SetPinUIDs(block* b, const ContainerT<::Pellan::IComp const>& comp) {
  // Drawn pins and database pins are paired by the numeric id in the pin record, not by name, so a
  // renamed pin still finds its Index. A drawn pin without a partner keeps the Index it had.
  ContainerT<::Pellan::ICompViewQrl const> view;
  ThrowIfFailed(::Pellan::ICompViewQrl::Init(view, comp));
  // One pass over the database pins: pin id -> Index of the first of that id.
  std::unordered_map<int32_t, Index> byId;
  ::Pellan::IteratorT<::Pellan::IPin const> it;
  ThrowIfFailed(comp->GetIterPins(it));
  for (; it.IsValid(); ++it) {
    ::Pellan::PinDataQrl data{};
    ThrowIfFailed(view->GetPinData(it.GetContainer(), data));
    if (byId.contains(data.id)) continue;
    Index index;
    ThrowIfFailed(it->GetIndex(index));
    byId.emplace(data.id, index);
  }
  ForEachObject(b, [&](object* o) {
    if (o->GetType() != OBJ_PIN) return;
    auto found = byId.find(static_cast<int32_t>(o->GetId()));
    if (found != byId.end()) o->SetIndex(found->second);
  });
}

// ---- Attribute trimming ----

void CompConverter::TrimAttributes(block* b) {
  // This walk skips empty entries where ForEachObject would stop, so attributes after one are
  // trimmed too. Written and the set of listed texts in DefinitionDigest mirror these rules; a
  // change here must be made there as well, or the digest no longer describes what is written.
  for (object* o : b->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) continue;
    text* t = static_cast<text*>(o);
    const std::string name = t->GetString();
    if (name.empty()) continue;
    const std::string trimmedName = TrimBlanks(name);
    // A name of blanks only is left alone, so trimming cannot make a named attribute nameless; "
    // REV " becomes "REV".
    if (trimmedName != name && !trimmedName.empty()) {
      qErrReport(kTrimmedNameMessage, trimmedName.c_str());
      text::textValue& value = t->GetTextValue();
      value.SetStringTyped(trimmedName.c_str(), value.GetPropType());
    }
    const std::string own = OwnValue(t);
    const std::string trimmedValue = TrimBlanks(own);
    if (trimmedValue != own && !trimmedValue.empty()) {
      qErrReport(kTrimmedValueMessage, trimmedValue.c_str());
      text::attValue& v = t->GetTextValue().Value(text::attOwn);
      v.SetValue(trimmedValue);
      v.SetDefined(true);
    }
  }
}

// ---- Pin types ----

void CompConverter::fillPintypeMap() {
  if (!pinTypeNames_.empty()) return;
  pinTypeNames_ = {{"IN", {::Pellan::ePinTypeIn}},       {"OUT", {::Pellan::ePinTypeOut}},
                   {"BI", {::Pellan::ePinTypeBi}},       {"ANALOG", {::Pellan::ePinTypeAnalog}},
                   {"OCL", {::Pellan::ePinTypeOcl}},     {"OEM", {::Pellan::ePinTypeOem}},
                   {"TRI", {::Pellan::ePinTypeTri}},     {"GROUND", {::Pellan::ePinTypeGround}},
                   {"POWER", {::Pellan::ePinTypePower}}};
}

CompConverter::PinTypes CompConverter::convertPinType(const std::string& name) {
  fillPintypeMap();
  // The lookup is exact and the keys are upper case, so the caller has to pass the name trimmed
  // and in upper case. An unknown or empty name gives unspecified.
  auto found = pinTypeNames_.find(name);
  return found != pinTypeNames_.end() ? found->second : PinTypes{::Pellan::ePinTypeUnspecified};
}

// The first attribute on the pin whose combined text contains the pin type key decides, even when
// its value is unknown. A value of " in " after the first equals sign is raised to upper case,
// trimmed to "IN" and looked up as the input type; without an equals sign the type stays
// unspecified. Since a call can add to pinNamesSeen_, the result also depends on the pins asked
// before, so it has to run once per pin and in list order.
CompConverter::PinTypes CompConverter::getPinType(pin* p) {
  PinTypes types{::Pellan::ePinTypeUnspecified};
  const std::string key = Upper(NQrlUtils::NAttributeNames::pinType);
  for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE) continue;
    const std::string combined = Upper(t->GetCombinedText());
    if (combined.find(key) == std::string::npos) continue;
    const size_t eq = combined.find('=');
    types = convertPinType(TrimBlanks(eq == std::string::npos ? std::string() : combined.substr(eq + 1)));
    break;
  }
  if (p->IsPassThrough()) {
    // insert reports true for a new name only: of two pass-through pins named A, the first gets
    // the first-of-name type and the second does not. Other pins always get it but are not entered
    // in the set, so they do not count as the first for a later pass-through pin.
    if (pinNamesSeen_.insert(PinName(p)).second) types.Add(::Pellan::ePinTypeFirstOfName);
  } else {
    types.Add(::Pellan::ePinTypeFirstOfName);
  }
  return types;
}

// ---- Records ----

::Pellan::PinDataQrl MakePinData(const pin* p) {
  ::Pellan::PinDataQrl data{};
  // VisitPin and DefinitionDigest both build their record here, so a field added takes part in the
  // comparison as well as in the writing.
  FromQrl::CopyGraphicsData(p, data.style);
  data.x2 = EnvToDbField(p->GetX2());
  data.y2 = EnvToDbField(p->GetY2());
  data.x = EnvToDbField(p->GetX1());
  data.y = EnvToDbField(p->GetY1());
  data.side = p->GetSide();
  data.flags = static_cast<int32_t>(p->GetPinFlags() & pin::kSenseBit);
  data.id = static_cast<int32_t>(p->GetId());
  return data;
}

::Pellan::CompDefDataQrl MakeCompDefData(const block* b) {
  int32_t x1, y1, x2, y2;
  b->GetExtents(x1, y1, x2, y2);
  ::Pellan::CompDefDataQrl data{};
  data.x1 = EnvToDbField(x1);
  data.y2 = EnvToDbField(y2);
  data.x2 = EnvToDbField(x2);
  data.y1 = EnvToDbField(y1);
  return data;
}

// ---- View writers ----

namespace {

template <class G, class R, class O>
void AddToView(const MutableContainerT<::Pellan::ICompViewQrl>& view,
               ::Pellan::Result (::Pellan::IViewQrl::*add)(MutableContainerT<G>&, const R&), const R& record,
               O* o) {
  // The member pointer picks the kind of element to add. The Index of the new element goes back
  // into the drawn object, which ties the two together after the conversion.
  MutableContainerT<G> added;
  ThrowIfFailed(((*view).*add)(added, record));
  o->SetIndex(IndexOf(added));
}

}  // namespace

void AddLineToView(const MutableContainerT<::Pellan::ICompViewQrl>& view, simple_object* o) {
  AddToView(view, &::Pellan::IViewQrl::AddLine, FromQrl::CreateLineData(o), o);
}
void AddBoxToView(const MutableContainerT<::Pellan::ICompViewQrl>& view, simple_object* o) {
  AddToView(view, &::Pellan::IViewQrl::AddRectangle, FromQrl::CreateBoxData(o), o);
}
void AddCircleToView(const MutableContainerT<::Pellan::ICompViewQrl>& view, circle* c) {
  AddToView(view, &::Pellan::IViewQrl::AddCircle, FromQrl::CreateCircleData(c), c);
}
void AddArcToView(const MutableContainerT<::Pellan::ICompViewQrl>& view, arc* a) {
  AddToView(view, &::Pellan::IViewQrl::AddArc, FromQrl::CreateArcData(a), a);
}
void AddTextToView(const MutableContainerT<::Pellan::ICompViewQrl>& view, text* t) {
  AddToView(view, &::Pellan::IViewQrl::AddText, FromQrl::CreateTextData(t), t);
}

// ---- Pin attribute writers ----

void SetPinPathAttributes(const MutableContainerT<::Pellan::IPin>& dbPin, text* first, ::Pellan::EAttributeType type,
                          const ContainerT<::Pellan::IPath const>& path) {
  ::Pellan::ListAttribute list;
  auto eligible = [](const text* t) {
    return t->GetType() == OBJ_ATTRIBUTE && !IsCompTextWithSubObject(t) && !t->GetString().empty();
  };
  for (const text* t = first; t != nullptr; t = t->GetNext())
    if (eligible(t)) list.Add({Qrl::Pellan::GetTextValue(*t), OwnValue(t), type});
  ThrowIfFailed(dbPin->SetAttributes(list));
  // Type 1 belongs to the definition itself and needs no path; VisitPin passes that type with an
  // empty path and ends here.
  if (type == ::Pellan::eAttrType1 || !path.IsValid()) return;
  MutableContainerT<::Pellan::IPin> occurrence = Qrl::Pellan::LockPinInPath(dbPin, path);
  if (!occurrence.IsValid()) return;
  // The occurrence carries its own values, not the definition's.
  for (const text* t = first; t != nullptr; t = t->GetNext())
    if (eligible(t) && t->IsAttDefined(text::attOccurrence))
      list.Add({Qrl::Pellan::GetTextValue(*t), t->GetAttValue(text::attOccurrence), ::Pellan::eAttrType3});
  if (!list.empty()) ThrowIfFailed(occurrence->SetAttributes(list));
}

void WritePinAttrTexts(const MutableContainerT<::Pellan::ICompViewQrl>& view,
                       const MutableContainerT<::Pellan::IPin>& dbPin, pin* p) {
  // Unlike SetPinPathAttributes, this also takes unnamed texts. A refused record is ignored, so it
  // costs only the display data of that one text.
  for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE || IsCompTextWithSubObject(t)) continue;
    (void)view->SetPinAttr(dbPin, Qrl::Pellan::GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t));
  }
}

// ---- Visits ----

void CompConverter::OnBeforeVisits() { pinNamesSeen_.clear(); }

void CompConverter::VisitLine(simple_object* o) { AddLineToView(view_, o); }
void CompConverter::VisitBox(simple_object* o) { AddBoxToView(view_, o); }
void CompConverter::VisitCircle(circle* c) { AddCircleToView(view_, c); }
void CompConverter::VisitArc(arc* a) { AddArcToView(view_, a); }
void CompConverter::VisitText(text* t) { AddTextToView(view_, t); }

// A pin found in keptPins_ is written over its database pin, so that the definition's instances
// keep it; any other pin is added. The steps after that are the same for both, and the last hands
// the database Index back to the drawn pin.
void CompConverter::VisitPin(pin* p) {
  const ::Pellan::PinDataQrl data = MakePinData(p);
  text* label = q_get_label(p, nullptr);
  const PinTypes types = getPinType(p);
  MutableContainerT<::Pellan::IPin> dbPin;
  auto kept = keptPins_.find(p);
  if (kept != keptPins_.end()) {
    ContainerT<::Pellan::IPin const> existing;
    ThrowIfFailed(comp_->GetPin(existing, kept->second));
    ThrowIfFailed(LockerT<::Pellan::IPin>::Lock(existing, dbPin));
    (void)dbPin->SetType(types);
    ThrowIfFailed(dbPin->SetName(PinName(p)));
  } else {
    ThrowIfFailed(comp_->AddPin(dbPin, PinName(p), types));
  }
  ThrowIfFailed(view_->SetPinData(dbPin, data));
  if (label != nullptr) ThrowIfFailed(view_->SetPinLabel(dbPin, FromQrl::CreateLabelData(label)));
  SetPinPathAttributes(dbPin, p->GetFirstText(), ::Pellan::eAttrType1, {});
  WritePinAttrTexts(view_, dbPin, p);
  p->SetIndex(IndexOf(dbPin));
}

// ---- What a conversion writes, as a digest ----

namespace {

// A 128-bit FNV-1a hash over pieces, each after its length.
class Digest {
 public:
  // The length keeps neighbouring pieces apart: "ab" and "c" enter as 2:ab1:c, "a" and "bc" as
  // 1:a2:bc, where bare joining would hash the same bytes.
  void Add(std::string_view bytes) {
    const std::string length = std::to_string(bytes.size()) + ":";
    Raw(length);
    Raw(bytes);
  }
  void Add(int64_t number) { Add(std::string_view(std::to_string(number))); }
  template <class R>
  void AddRecord(const R& record) {
    Add(std::string_view(::Pellan::detail::EncodeRecord(record)));
  }
  std::string Text() const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Runs from the top four bits down to the lowest, which gives 32 digits with leading zeros
    // kept.
    for (int shift = 124; shift >= 0; shift -= 4) out += kHex[unsigned(hash_ >> shift) & 15u];
    return out;
  }

 private:
  void Raw(std::string_view bytes) {
    static const unsigned __int128 kPrime = (static_cast<unsigned __int128>(1) << 88) + 0x13b;
    for (const char c : bytes) {
      // FNV-1a takes the exclusive-or before the multiplication; swapping the two would change
      // every digest. The cast keeps a byte above 127 from being sign-extended over the whole
      // hash, and the product wraps at 128 bits as unsigned arithmetic does.
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= kPrime;
    }
  }
  unsigned __int128 hash_ = (static_cast<unsigned __int128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
};

// An attribute text's name and own value as a conversion writes them: as
// TrimAttributes leaves them when the text is one it trims.
struct WrittenAttribute {
  std::string name, value;
  ::Pellan::AttrDataQrl data;
};

// Predicts what the database would get without touching the text, since the digest is taken before
// TrimAttributes runs. A text outside the block's object list is passed with trimmed false and
// goes in as it stands, as does a nameless one.
WrittenAttribute Written(const text* t, bool trimmed) {
  WrittenAttribute w{Qrl::Pellan::GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)};
  const std::string& name = t->GetString();
  if (!trimmed || name.empty()) return w;
  const std::string trimmedName = TrimBlanks(name);
  if (trimmedName != name && !trimmedName.empty()) {
    w.name = Qrl::Pellan::MangleName(trimmedName, t->GetPropType());
    w.data.text.text = w.name;
  }
  const std::string trimmedValue = TrimBlanks(w.value);
  if (trimmedValue != w.value && !trimmedValue.empty()) w.value = trimmedValue;
  return w;
}

void AddAttribute(Digest& digest, const WrittenAttribute& w) {
  digest.Add(w.name);
  digest.Add(w.value);
  digest.AddRecord(w.data);
}

}  // namespace

// Hashes what Convert would write, with the same record builders, skips and order of pins, so that
// an equal digest means the contents need not be written again. Whatever a conversion newly writes
// has to be added here too, or a change in it alone would leave the old definition standing.
// Altering the hashed pieces makes stored digests differ, and those definitions are then written
// anew.
std::string CompConverter::DefinitionDigest(block* symbol, const CompTypes& types) {
  Digest digest;
  digest.Add(int64_t(types.GetBits()));
  digest.Add(int64_t(Resolutions::GetDbWrite().Code()));
  const CompConverterOptions options = GetCompConverterOptions();
  // Each option has its own byte. With the first and third at 1 and the others at 0 the number is
  // 0x01000100, so different settings of the flags cannot share a value.
  digest.Add(int64_t(options.LinkChildBlock) << 24 | int64_t(options.LinkChildBlockSkipsLocal) << 16 |
             int64_t(options.ImportChildSheets) << 8 | options.ImportChildSheetsSkipsLocal);
  // The texts TrimAttributes trims: the attributes of the object list.
  std::unordered_set<const text*> listed;
  for (object* o : symbol->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_ATTRIBUTE) listed.insert(static_cast<const text*>(o));
  auto written = [&](const text* t) { return Written(t, listed.count(t) != 0); };

  text* setAside = q_get_attribute(symbol, "FORWARD_PCB", nullptr);
  // The same choice as in Convert: an attribute of the plain property type is an ordinary one, so
  // the hash leaves the text out just when the conversion does.
  if (setAside != nullptr && setAside->GetPropType() == Qrl::DataModel::PropertyType{}) setAside = nullptr;
  // getPinType depends on the names seen so far. Clearing before the loop gives the types the
  // visits will see, and clearing after it leaves no names behind from this pass.
  pinNamesSeen_.clear();
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    if (o == setAside) continue;
    // The type goes in even for objects that have no record below, so adding or removing one still
    // changes the digest.
    digest.Add(int64_t(o->GetType()));
    switch (o->GetType()) {
      case OBJ_LINE: digest.AddRecord(FromQrl::CreateLineData(static_cast<simple_object*>(o))); break;
      case OBJ_BOX: digest.AddRecord(FromQrl::CreateBoxData(static_cast<simple_object*>(o))); break;
      case OBJ_CIRCLE: digest.AddRecord(FromQrl::CreateCircleData(static_cast<circle*>(o))); break;
      case OBJ_ARC: digest.AddRecord(FromQrl::CreateArcData(static_cast<arc*>(o))); break;
      case OBJ_TEXT: digest.AddRecord(FromQrl::CreateTextData(static_cast<text*>(o))); break;
      case OBJ_PIN: {
        pin* p = static_cast<pin*>(o);
        digest.AddRecord(MakePinData(p));
        digest.Add(PinName(p));
        digest.Add(int64_t(getPinType(p).GetBits()));
        if (const text* label = q_get_label(p, nullptr)) digest.AddRecord(FromQrl::CreateLabelData(label));
        for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
          if (t->GetType() != OBJ_ATTRIBUTE || IsCompTextWithSubObject(t)) continue;
          digest.Add(int64_t(!t->GetString().empty()));  // only a named one is a pin attribute
          AddAttribute(digest, written(t));
        }
        break;
      }
      default: break;
    }
  }
  pinNamesSeen_.clear();
  digest.AddRecord(MakeCompDefData(symbol));
  // A second walk, as Convert writes the block's own attributes after the visits. It goes on past
  // empty entries, unlike the loop above, because the loop in Convert does so too.
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || !IsOwnerlessAttribute(o) || o == setAside) continue;
    AddAttribute(digest, written(static_cast<const text*>(o)));
  }
  digest.Add(std::string_view(symbol->GetRevision() != nullptr ? symbol->GetRevision() : "-"));
  digest.Add(int64_t(symbol->GetIsLocalSymbol()));
  return digest.Text();
}

// ---- Conversion ----

namespace {

// Removes every graphic of the view: lines, circles, arcs, rectangles, texts.
void RemoveGraphics(const MutableContainerT<::Pellan::ICompViewQrl>& view) {
  // The Indexes are collected first and removed at the end, so no iterator walks a view that is
  // changing under it.
  std::vector<Index> graphics;
  auto collect = [&](auto& it) {
    for (; it.IsValid(); ++it) {
      Index index;
      ThrowIfFailed(it->GetIndex(index));
      graphics.push_back(index);
    }
  };
  ::Pellan::IteratorT<::Pellan::ILineQrl const> lines;
  ThrowIfFailed(view->GetIterLines(lines));
  collect(lines);
  ::Pellan::IteratorT<::Pellan::ICircleQrl const> circles;
  ThrowIfFailed(view->GetIterCircles(circles));
  collect(circles);
  ::Pellan::IteratorT<::Pellan::IArcQrl const> arcs;
  ThrowIfFailed(view->GetIterArcs(arcs));
  collect(arcs);
  ::Pellan::IteratorT<::Pellan::IRectQrl const> rects;
  ThrowIfFailed(view->GetIterRectangles(rects));
  collect(rects);
  ::Pellan::IteratorT<::Pellan::ITextQrl const> texts;
  ThrowIfFailed(view->GetIterTexts(texts));
  collect(texts);
  for (const Index& index : graphics) (void)view->RemoveByIndex(index);
}

// The display records of the definition's own attributes (those a
// conversion writes: type 1).
void RemoveAttributeDisplays(const MutableContainerT<::Pellan::ICompViewQrl>& view,
                             const ContainerT<::Pellan::IComp const>& definition) {
  ::Pellan::ListAttribute list;
  // The attributes supply the names and values by which the display records are found, so this has
  // to run before the definition's type 1 attributes are removed. The same order holds for the
  // pins.
  ThrowIfFailed(definition->GetAttributes(list));
  for (const ::Pellan::Attribute& a : list)
    if (a.type == ::Pellan::eAttrType1) ThrowIfFailed(view->RemoveAttr(a.name, a.value));
}

void RemovePinAttributeDisplays(const MutableContainerT<::Pellan::ICompViewQrl>& view,
                                const ContainerT<::Pellan::IPin const>& pin) {
  ::Pellan::ListAttribute list;
  ThrowIfFailed(pin->GetAttributes(list));
  for (const ::Pellan::Attribute& a : list)
    if (a.type == ::Pellan::eAttrType1) ThrowIfFailed(view->RemovePinAttr(pin, a.name, a.value));
}

}  // namespace

// Empties a found definition so that the visits can fill it, and leaves comp_ and view_ set for
// them. With keepPins, a database pin whose record id equals that of a drawn pin stays and is
// entered in keptPins_, which the caller must have cleared. The other pins are removed.
void CompConverter::RewriteExisting(block* symbol, const ContainerT<::Pellan::IComp const>& definition,
                                    const CompTypes& types, bool keepPins, bool hasView) {
  ThrowIfFailed(LockerT<::Pellan::IComp>::Lock(definition, comp_));
  if (!hasView) {
    // A definition left without its view gets one; its pins are written anew.
    ThrowIfFailed(::Pellan::ICompViewQrl::Add(view_, comp_));
    keepPins = false;
  } else {
    ContainerT<::Pellan::ICompViewQrl const> view;
    ThrowIfFailed(::Pellan::ICompViewQrl::Init(view, comp_));
    ThrowIfFailed(LockerT<::Pellan::ICompViewQrl>::Lock(view, view_));
  }

  // The view's graphics go; the visits write them anew. So do the display
  // records of the attributes written last time: they are keyed by value,
  // and one of a value changed or removed since would stay for good.
  if (hasView) {
    RemoveGraphics(view_);
    RemoveAttributeDisplays(view_, ContainerT<::Pellan::IComp const>(comp_));
  }

  std::unordered_map<int32_t, pin*> pinsById;  // a later pin of an id replaces an earlier one
  for (object* o : symbol->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_PIN) pinsById[static_cast<int32_t>(o->GetId())] = static_cast<pin*>(o);

  std::vector<Index> removals;
  ::Pellan::IteratorT<::Pellan::IPin const> pins;
  ThrowIfFailed(comp_->GetIterPins(pins));
  for (; pins.IsValid(); ++pins) {
    Index index;
    ThrowIfFailed(pins->GetIndex(index));
    ::Pellan::PinDataQrl data{};
    auto match = pinsById.end();
    // With keepPins false no record is read and every database pin lands in removals. So does a
    // pin whose record cannot be read or whose id is no longer drawn: ids 1, 2, 3 against drawn
    // pins 1 and 3 remove 2.
    if (keepPins && view_->GetPinData(pins.GetContainer(), data)) match = pinsById.find(data.id);
    if (match == pinsById.end()) {
      removals.push_back(index);
      continue;
    }
    MutableContainerT<::Pellan::IPin> locked;
    // A pin that cannot be locked here still counts as kept; VisitPin tries the lock again and
    // throws if that fails.
    if (LockerT<::Pellan::IPin>::Lock(pins.GetContainer(), locked)) {
      RemovePinAttributeDisplays(view_, pins.GetContainer());
      (void)locked->RemoveAttributes(::Pellan::eAttrType1);
    }
    keptPins_[match->second] = index;
  }
  for (const Index& index : removals) ThrowIfFailed(comp_->RemovePin(index));
  // The stored digest is of type 1 and goes too. If the conversion fails after this, no old digest
  // is left to match, and the next conversion writes the definition again.
  ThrowIfFailed(comp_->RemoveAttributes(::Pellan::eAttrType1));
  ThrowIfFailed(comp_->SetType(types));
}

::Pellan::ListT<::Pellan::CompInfo> CompConverter::FindDefinitions(block* symbol) {
  // Besides giving the result this sets partition_, which Convert needs when it adds a definition,
  // so the search must come first. A symbol without a library, or a converter made without
  // partitions, searches with an empty one.
  const char* library = symbol->GetLibrary();
  partition_ = usePartition_ && library != nullptr ? library : "";
  // Name "AND2" with sheet name "1" gives "AND2.1", and a null name gives ".1". Convert builds the
  // same text for a new definition; the two must agree, or the search would miss what was written.
  const std::string name = std::string(symbol->GetName() != nullptr ? symbol->GetName() : "") + "." +
                           static_cast<const char*>(symbol->GetSheetName());
  const ContainerT<::Pellan::ISnapshot const>& snapshot = scope_.Snapshot();
  ::Pellan::ListT<::Pellan::CompInfo> found;
  ThrowIfFailed(snapshot->FindCompDefinition(found, partition_, name, name, {}));
  if (found.empty() && !partition_.empty()) {
    // The library spelt otherwise: library names compare without case, and
    // the definition keeps the spelling it was first written with.
    ::Pellan::ListT<::Pellan::CompInfo> named;
    ThrowIfFailed(snapshot->FindCompDefinition(named, "", name, name, {}));
    for (const ::Pellan::CompInfo& info : named)
      if (EqualNoCase(info.partitionName, partition_)) found.Add(info);
  }
  return found;
}

bool CompConverter::HasDefinition(block* symbol) {
  const ::Pellan::ListT<::Pellan::CompInfo> found = FindDefinitions(symbol);
  // A hit without views offers no Index to open, so it counts as not found, as it does in Convert.
  return !found.empty() && !found.front().views.empty();
}

bool CompConverter::RemoveUnusedDefinition(block* symbol) {
  const ::Pellan::ListT<::Pellan::CompInfo> found = FindDefinitions(symbol);
  if (found.empty() || found.front().views.empty()) return false;
  const Index index = found.front().views.front().index;
  {
    // The inner scope lets go of the definition's handle before the snapshot is locked and the
    // definition removed.
    ContainerT<::Pellan::IComp const> definition;
    ThrowIfFailed(scope_.Snapshot()->GetCompDefinition(definition, index));
    ::Pellan::ListT<Index> instances;
    ThrowIfFailed(definition->GetListInstances(instances));
    if (!instances.empty()) return false;
  }
  scope_.Lock();
  ThrowIfFailed(scope_.Locked()->RemoveCompDefinition(index));
  scope_.UnLock();
  return true;
}

// rewrite forces the writing even when the digest matches. keepPins matters for an existing
// definition only, and is turned on here whenever rewrite is false and the view exists. The handle
// returned is that of the unchanged definition or of the one just written.
ContainerT<::Pellan::IComp const> CompConverter::Convert(block* symbol, bool rewrite, bool keepPins) {
  const std::string name = std::string(symbol->GetName() != nullptr ? symbol->GetName() : "") + "." +
                           static_cast<const char*>(symbol->GetSheetName());
  CompTypes types;
  GetCompType(symbol, types);
  // Replaces the whole set, so it comes after GetCompType, and before the digest, which covers the
  // types.
  if (forceType5_) types = {::Pellan::eCompTypeRipper};

  const ContainerT<::Pellan::ISnapshot const>& snapshot = scope_.Snapshot();
  const ::Pellan::ListT<::Pellan::CompInfo> found = FindDefinitions(symbol);

  // A found definition is never duplicated: one without its graphic view is
  // written in full, with the view added.
  bool existed = false;
  const std::string digest = DefinitionDigest(symbol, types);
  if (!found.empty() && !found.front().views.empty()) {
    ContainerT<::Pellan::IComp const> definition;
    ThrowIfFailed(snapshot->GetCompDefinition(definition, found.front().views.front().index));
    ContainerT<::Pellan::ICompViewQrl const> probe;
    const bool hasView = ::Pellan::ICompViewQrl::Init(probe, definition).IsSuccess();
    if (hasView) {
      // An unchanged definition returns before the pins are visited, so in that case this call is
      // what gives them their Indexes.
      SetPinUIDs(symbol, definition);
      if (!rewrite) {
        std::string stored;
        if (definition->GetAttribute(Qrl::Pellan::DefinitionDigestAttributeName(), stored, ::Pellan::eAttrType1) &&
            stored == digest) {
          LinkUnchangedDefinition(symbol, types, definition);
          return definition;
        }
        keepPins = true;  // the instances of the definition keep their pins
      }
    }
    existed = true;
    // The map is keyed by pin pointer, and entries from an earlier conversion must not be taken
    // for pins of this block.
    keptPins_.clear();
    RewriteExisting(symbol, definition, types, keepPins, hasView);
  } else {
    keptPins_.clear();
    scope_.Lock();
    ThrowIfFailed(scope_.Locked()->AddCompDefinition(comp_, partition_, name, name, types));
    scope_.UnLock();
    ThrowIfFailed(::Pellan::ICompViewQrl::Add(view_, comp_));
  }

  // Comes before the visits and the attribute list, so that both write the trimmed texts the
  // digest was computed for.
  TrimAttributes(symbol);
  ChildBlockStep(symbol, types, existed);

  // A forward-PCB attribute of a non-plain property type is the host's own.
  text* setAside = q_get_attribute(symbol, "FORWARD_PCB", nullptr);
  if (setAside != nullptr && setAside->GetPropType() == Qrl::DataModel::PropertyType{}) setAside = nullptr;

  OnBeforeVisits();
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    if (o != setAside) Visit(o);
  }

  ThrowIfFailed(view_->SetData(MakeCompDefData(symbol)));

  std::vector<const text*> attributes;
  ::Pellan::ListAttribute list;
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || !IsOwnerlessAttribute(o) || o == setAside) continue;
    const text* t = static_cast<const text*>(o);
    // attributes and list grow together, so entry i of one belongs to entry i of the other; the
    // display loop below relies on it.
    attributes.push_back(t);
    list.Add({Qrl::Pellan::GetTextValue(*t), OwnValue(t), ::Pellan::eAttrType1});
  }
  ThrowIfFailed(comp_->SetAttributes(list));
  // The list replaces every attribute of the definition: the resolution mark
  // goes in after it, or the definition would read back unmarked.
  Qrl::Metrics::Database::MarkResolution(*comp_, Resolutions::GetDbWrite());
  for (size_t i = 0; i < attributes.size(); ++i) {
    try {
      ThrowIfFailed(view_->SetAttr(list[i].name, list[i].value, FromQrl::CreateAttrData(attributes[i])));
    } catch (...) {
      // One attribute's display data does not stop the others.
    }
  }

  const std::string date = symbol->GetRevision() != nullptr ? symbol->GetRevision() : "-";
  (void)comp_->SetAttribute(Qrl::Pellan::MangledName("__BlkDate"), date, ::Pellan::eAttrType1);
  if (symbol->GetIsLocalSymbol())
    (void)comp_->SetAttribute(Qrl::Pellan::MangledName("__LocalSymbol"), "", ::Pellan::eAttrType1);
  // Written last, so a definition gets its digest only after every step that can throw has passed;
  // a conversion broken off earlier is not mistaken for a finished one.
  ThrowIfFailed(comp_->SetAttribute(Qrl::Pellan::DefinitionDigestAttributeName(), digest, ::Pellan::eAttrType1));
  return ContainerT<::Pellan::IComp const>(comp_);
}

// ---- Entry wrappers ----

void ConvertSymbolBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol) {
  CompConverter converter(snapshot, false, false);
  converter.Convert(symbol, false, true);
}

// An unchanged symbol gives the Index of the standing definition, without its contents being
// written again.
Index FindOrConvertComponentBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol,
                                  bool usePartition) {
  CompConverter converter(snapshot, usePartition, false);
  Index index;
  (void)converter.Convert(symbol, false, true)->GetIndex(index);
  return index;
}

// Does not create a definition: false means there was none to update. True is also the answer when
// the digest matched and nothing had to be rewritten.
bool UpdateComponentBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol, bool usePartition) {
  CompConverter converter(snapshot, usePartition, false);
  if (!converter.HasDefinition(symbol)) return false;
  (void)converter.Convert(symbol, false, true);
  return true;
}

// False stands both for a definition that was not found and for one that still has instances.
bool RemoveUnusedComponentBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol,
                                bool usePartition) {
  CompConverter converter(snapshot, usePartition, false);
  return converter.RemoveUnusedDefinition(symbol);
}

// Passes keepPins as false, so with rewrite set every pin of an existing definition is removed and
// added again. With rewrite false, Convert itself turns keeping on where there is a view.
Index ConvertComponentBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot, block* symbol, bool rewrite,
                            bool usePartition) {
  CompConverter converter(snapshot, usePartition, false);
  Index index;
  (void)converter.Convert(symbol, rewrite, false)->GetIndex(index);
  return index;
}

}  // namespace Qrl
