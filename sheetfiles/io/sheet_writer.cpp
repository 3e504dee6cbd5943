// The record writers of the sheet file: the header, then one group of
// records per object in the order of the block's object list, then "E".
//
// Invariants:
// - Coordinates and lengths go from the in-memory resolution to the file's
//   (code 1); identifiers, counts, codes and colours are written as held.
// - Writing is linear: the places of joints within their net, the texts of
//   each segment and the texts on each pin of an instance come from maps
//   built once per net or instance, never from walks per record.
// - A colour reads back as it was held: a palette colour as its index in the
//   Q record; any other colour, and a line thickness, through the Q record of
//   the kind's default index followed by a "|GRPHSTL" (graphics) or
//   "|FNTSTL" (texts) record, which the reader applies over it.
// - Numbers are formatted without the process locale.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/ua_arc.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/names/block_names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/color_convert.h"
#include "settings/resolutions.h"
#include "sheetfiles/checker/checker_rules.h"
#include "sheetfiles/io/read_context.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/io/sheet_writer_internal.h"

namespace Qrl::SheetFiles {

namespace {

using Qrl::Metrics::Resolutions;

constexpr size_t kScannedTexts = 8;  // texts of a net scanned per segment

bool IsText(int type) { return type == OBJ_TEXT || type == OBJ_ATTRIBUTE || type == OBJ_LABEL; }
bool IsNetType(int type) { return type == OBJ_NET || type == OBJ_WIRE; }

// The places of joints in their nets' chains, sorted by joint for look-ups
// without a node per joint.
class JointPlaces {
 public:
  void Clear() { places_.clear(); }
  void Add(const net* n) {
    unsigned place = 0;
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) places_.emplace_back(j, ++place);
  }
  void Sort() { std::sort(places_.begin(), places_.end(), ByJoint); }
  // 0 for a joint not added.
  unsigned Find(const joint* j) const {
    auto it = std::lower_bound(places_.begin(), places_.end(), std::make_pair(j, 0u), ByJoint);
    return it != places_.end() && it->first == j ? it->second : 0;
  }

 private:
  static bool ByJoint(const std::pair<const joint*, unsigned>& a, const std::pair<const joint*, unsigned>& b) {
    return std::less<const joint*>()(a.first, b.first);
  }

  std::vector<std::pair<const joint*, unsigned>> places_;
};

class RecordWriter {
 public:
  RecordWriter(block* b, FILE* out) : b_(b), out_(out) {
    LoadKindDefaults(kinds_);
    hats_ = qjHatModeOn() != 0;
  }

  // ---- Header (steps 4 to 7): false when a line failed ----
  bool Header() {
    Start("V ");
    Number(kCurrentVersion);
    if (!EndLine()) return false;
    Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
    const bool sheetOrSymbol = b_->GetKind() == KIND_SCHEMATIC || b_->GetKind() == KIND_SYMBOL;
    const bool utl = utils.GetMode("UNLIMITED_TEXT") != 0 && sheetOrSymbol && q_long_strings(b_, 0) != 0;
    if (Cont(utl ? "F Case UTL\n" : "F Case\n") < 0) return false;
    if (utils.GetMode("CHECK_COMP_DATES") != 0 && b_->GetKind() == KIND_SYMBOL && qjBlockIsFub(b_) == 0) {
      char* stamp = qjSymbolDateStamp();
      b_->SetRevisionOwned(stamp);
      Start("|R ");
      line_ += stamp;
      if (Cont(line_) < 0) return false;
    }
    int type = b_->GetBlockType();
    if (type == kOldNonElectricalBlockType) type = kNonElectricalBlockType;
    Start("Y ");
    Number(type);
    if (!EndLine()) return false;
    int32_t x1, y1, x2, y2;
    b_->GetExtents(x1, y1, x2, y2);
    Start("D");
    Coordinates({x1, y1, x2, y2});
    if (!EndLine()) return false;
    Start("Z ");
    Number(b_->GetSheetSize());
    if (!EndLine()) return false;
    Start("i ");
    Number(static_cast<uint32_t>(b_->GetLastObjectId()));
    if (!EndLine()) return false;
    // A counter that was never raised (below 1) has no line.
    if (b_->GetLastAttributeId() > 0) {
      Start("|I ");
      Number(b_->GetLastAttributeId());
      if (!EndLine()) return false;
    }
    return true;
  }

  // ---- One object of the list (step 8): false when a write failed ----
  bool Object(object* o) {
    switch (o->GetType()) {
      case OBJ_ATTRIBUTE: {
        auto* t = static_cast<text*>(o);
        if (t->GetOwner() != nullptr) return true;
        bool written = false;
        if (!Attribute(t, &written)) return false;
        if (!written) return true;
        if (!Style(t)) return false;
        if (t->GetTextId().Value() != 0) {
          Start("|A ");
          Number(static_cast<uint32_t>(t->GetTextId().Value()));
          return EndLine();
        }
        return true;
      }
      case OBJ_LABEL:
        return true;
      case OBJ_NET:
      case OBJ_WIRE:
        return Net(static_cast<net*>(o));
      case OBJ_COMPONENT:
        return Instance(static_cast<component*>(o));
      case OBJ_PIN:
        return Pin(static_cast<pin*>(o));
      case OBJ_LINE:
        return Polyline(static_cast<simple_object*>(o)) && Style(o);
      case OBJ_BOX:
        return Box(static_cast<simple_object*>(o)) && Style(o);
      case OBJ_TEXT:
        return FreeText(static_cast<text*>(o)) && Style(o);
      case OBJ_CIRCLE:
        return Circle(static_cast<circle*>(o)) && Style(o);
      case OBJ_ARC:
        return Arc(static_cast<arc*>(o)) && Style(o);
      default:
        return true;
    }
  }

  bool End() { return Cont("E\n") >= 0; }

 private:
  // ---- Line building ----
  // A new line beginning with the head (cleared and appended: assigning a
  // literal trips a false overlap warning of the optimiser).
  void Start(const char* head) {
    line_.clear();
    line_.append(head);
  }
  void Start(char head) {
    line_.clear();
    line_ += head;
  }
  template <class T>
  void Number(T v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    line_.append(buf, r.ptr);
  }
  // " x" for each coordinate, in the file's resolution.
  void Coordinates(std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
      line_ += ' ';
      Number(static_cast<int32_t>(Resolutions::Env2Com(v)));
    }
  }
  int Cont(const std::string& s) { return WriteContinued(out_, s.data(), s.size()); }
  int Cont(const char* s) { return WriteContinued(out_, s, std::strlen(s)); }
  bool EndLine() {
    line_ += '\n';
    return Cont(line_) >= 0;
  }
  // Written straight to the file, outside the continuation writer; the
  // output column is 0 before and after.
  bool Direct() {
    line_ += '\n';
    return os::StreamWrite(line_.data(), 1, line_.size(), out_) == line_.size();
  }

  // ---- Style records ----
  // Nothing is written for an object that reads back as it is held without
  // one: its style byte is the kind's, and its colour is the one the reader
  // gives (the default, or the kind's palette colour when the reader takes
  // colours from the index table) or, by the format's rule, the colour of
  // the kind's display data.
  bool Style(object* o) {
    // A wire is read as a net and takes the net's defaults.
    const int type = NetReadType(o->GetType());
    if (type < 0 || type >= kObjectKinds) return true;
    const KindDefaults& kind = kinds_[type];
    const uint8_t style = static_cast<uint8_t>(o->GetFlags() & 0xFFu);
    const bool byDefault = o->IsColorDefault();
    const uint32_t own = o->GetOwnColor();
    const bool colorKept =
        byDefault || (kind.colorFromPalette ? own == kind.color : own == kind.dataColor);
    const bool thick = !IsText(type) && o->GetThickness() != 0;
    if (colorKept && style == kind.style && !thick) return true;
    const int fill = style & 0x1F, lineStyle = style >> 5;
    const int index = byDefault ? -1 : PaletteIndex(own);
    Start("Q ");
    Number(index >= 0 ? index : kind.paletteIndex);
    line_ += ' ';
    Number(fill);
    line_ += ' ';
    Number(lineStyle);
    if (!EndLine()) return false;
    const bool exact = index >= 0 || byDefault;
    if (exact && !thick) return true;
    // The colour as 0xRRGGBB, in decimal; a default colour is written as the
    // palette colour the Q record gave it.
    const uint32_t bgr = byDefault ? kPalette[kind.paletteIndex] : own;
    const int rgb = Qrl::ColorConvert::BGR2RGB(static_cast<int>(bgr & 0xFFFFFFu));
    if (IsText(type)) {
      Start("|FNTSTL ");
      Number(rgb);
      line_ += ' ';
      Number(fill);
    } else {
      Start("|GRPHSTL ");
      Number(rgb);
      line_ += ' ';
      Number(fill);
      line_ += ' ';
      Number(lineStyle);
      line_ += ' ';
      Number(o->GetThickness() < 1 ? 1 : o->GetThickness());
    }
    return EndLine();
  }

  // ---- Texts ----
  void TextHead(char kind, const text* t) {
    Start(kind);
    Coordinates({t->GetX(), t->GetY(), t->GetSize()});
    line_ += ' ';
    Number(t->GetOrientation());
    line_ += ' ';
    Number(t->GetOrigin());
  }

  bool FreeText(text* t) {
    TextHead('T', t);
    line_ += ' ';
    line_ += t->GetCombinedText();
    return EndLine();
  }

  bool Label(text* t) {
    TextHead('L', t);
    line_ += ' ';
    Number(t->GetScope());
    line_ += ' ';
    Number(t->GetVisibility());
    line_ += ' ';
    Number(t->IsInvertedDisplay() ? 1 : 0);
    line_ += ' ';
    line_ += t->GetCombinedText();
    return EndLine();
  }

  // A placeholder of occurrence values on an instance or pin whose value
  // is a real one goes to the occurrence records, not into the file.
  bool HeldForOccurrences(const text* t) const {
    if (!hats_ || t->GetOwner() == nullptr || IsNetType(t->GetOwner()->GetType())) return false;
    if (!t->GetAttValue(text::attOwn).empty() || t->GetOccurrenceItems() == nullptr) return false;
    const std::string& value = t->GetAttValue();
    return !value.empty() && value[0] != '#';
  }

  bool Attribute(text* t, bool* written) {
    *written = false;
    qjBlockUpdAttr(b_, t);
    if (HeldForOccurrences(t)) return true;
    TextHead(t->GetOwner() != nullptr ? 'A' : 'U', t);
    line_ += ' ';
    Number(t->GetVisibility());
    line_ += ' ';
    line_ += qjGetString2(t, 0);
    *written = true;
    return EndLine();
  }

  // An attribute or label of an owner, with its style.
  bool OwnedText(text* t) {
    if (t->GetType() == OBJ_LABEL) return Label(t) && Style(t);
    if (t->GetType() != OBJ_ATTRIBUTE) return true;
    bool written = false;
    if (!Attribute(t, &written)) return false;
    return !written || Style(t);
  }

  // ---- Graphics ----
  bool Polyline(simple_object* o) {
    int count = 0;
    for (point* p = o->GetPoints(); p != nullptr; p = p->next) ++count;
    Start("l ");
    Number(count);
    int onLine = 0;
    for (point* p = o->GetPoints(); p != nullptr; p = p->next) {
      Coordinates({p->x, p->y});
      if (++onLine == 6) {
        line_ += '\n';
        onLine = 0;
      }
    }
    if (line_.back() != '\n') line_ += '\n';
    return Cont(line_) >= 0;
  }

  bool Box(simple_object* o) {
    const point* a = o->GetPoints();
    const point* c = a != nullptr ? a->next : nullptr;
    Start("b");
    Coordinates({a != nullptr ? a->x : 0, a != nullptr ? a->y : 0, c != nullptr ? c->x : 0, c != nullptr ? c->y : 0});
    return Direct();
  }

  bool Circle(circle* o) {
    const point* c = o->GetPoints();
    Start("c");
    Coordinates({c != nullptr ? c->x : 0, c != nullptr ? c->y : 0, o->GetRadius()});
    return Direct();
  }

  bool Arc(arc* o) {
    int32_t v[6] = {0, 0, 0, 0, 0, 0};
    if (o->GetArc() != nullptr) ua_get3pts(o->GetArc(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    Start("a");
    Coordinates({v[0], v[1], v[2], v[3], v[4], v[5]});
    return Direct();
  }

  // ---- Symbol pins ----
  bool Pin(pin* p) {
    Start("P ");
    Number(static_cast<uint32_t>(p->GetId().Value()));
    Coordinates({p->GetX1(), p->GetY1(), p->GetX2(), p->GetY2()});
    // The model keeps no pin type: the reader sets 0 whatever it reads.
    line_ += " 0 ";
    Number(static_cast<int>(p->GetSide()));
    line_ += ' ';
    Number(p->IsSense() ? 1 : 0);
    if (!EndLine() || !Style(p)) return false;
    for (text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (!OwnedText(t)) return false;
    }
    return true;
  }

  // ---- Nets ----
  // The 1-based place of a joint in its net's chain: within the net being
  // written from its own table, for a pin connection from the table of all
  // nets of the block (made on the first connection).
  unsigned PlaceOf(const net* n, const joint* j) {
    if (j == nullptr) return 0;
    if (n == current_) return netPlaces_.Find(j);
    if (!allPlacesMade_) {
      for (object* o : b_->GetObjects()) {
        if (IsNetType(o->GetType())) allPlaces_.Add(static_cast<const net*>(o));
      }
      allPlaces_.Sort();
      allPlacesMade_ = true;
    }
    if (unsigned place = allPlaces_.Find(j)) return place;
    return q_find_position(n, j);  // a net outside the block's list
  }

  bool Net(net* n) {
    if (n->GetJoints() == nullptr && n->GetSegments() == nullptr) return true;
    Start("N ");
    Number(static_cast<uint32_t>(n->GetId().Value()));
    if (!EndLine() || !Style(n)) return false;
    current_ = n;
    netPlaces_.Clear();
    netPlaces_.Add(n);
    netPlaces_.Sort();
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      Start("J");
      Coordinates({j->x, j->y});
      line_ += ' ';
      Number(j->Type());
      if (!EndLine()) return false;
    }
    // The texts of each segment, in chain order; texts on no segment of the
    // net are not written.
    // A net with a few texts is scanned per segment; one with many gets an
    // index.
    segmentTexts_.clear();
    for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetSegment() != nullptr) segmentTexts_.push_back(t);
    }
    std::unordered_map<const segment*, std::vector<text*>> bySegment;
    if (segmentTexts_.size() > kScannedTexts) {
      for (text* t : segmentTexts_) bySegment[t->GetSegment()].push_back(t);
    }
    for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      Start(s->busByte != 0 ? "B " : "S ");
      Number(PlaceOf(n, s->first));
      line_ += ' ';
      Number(PlaceOf(n, s->second));
      if (!EndLine()) return false;
      if (segmentTexts_.size() > kScannedTexts) {
        auto it = bySegment.find(s);
        if (it == bySegment.end()) continue;
        for (text* t : it->second) {
          if (!OwnedText(t)) return false;
        }
        continue;
      }
      for (text* t : segmentTexts_) {
        if (t->GetSegment() == s && !OwnedText(t)) return false;
      }
    }
    return true;
  }

  // ---- Component instances ----
  bool Instance(component* c) {
    block* symbol = c->GetSymbol();
    std::string name;
    if (symbol != nullptr) {
      // The symbol's name upper-cased, its library as stored.
      std::string upper = symbol->GetName() != nullptr ? symbol->GetName() : "";
      for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      std::string library = symbol->GetLibrary() != nullptr ? symbol->GetLibrary() : "";
      if (library == kGeneratedLibrary) library = kGeneratedLibraryField;
      name = !library.empty() ? library + ":" + upper : upper;
    }
    Start("I ");
    Number(static_cast<uint32_t>(c->GetId().Value()));
    line_ += ' ';
    line_ += name;
    line_ += ' ';
    Number(symbol != nullptr ? symbol->GetSheetId() : 1);
    Coordinates({c->GetX(), c->GetY()});
    line_ += ' ';
    Number(static_cast<int>(c->GetOrientation()));
    line_ += ' ';
    line_ += kzCvtFtoa(c->GetScale());
    line_ += " '\n";
    if (Cont(line_) < 0) return false;
    if (c->GetCablingObjType() == 4 &&
        qjPrintfCont(out_, "A 0 0 0 0 0 0 STRETCH=%f;%f\n", c->GetStretchX(), c->GetStretchY()) < 0) {
      return false;
    }
    if (Qrl::iAppConfigurationUtils::Instance().GetMode("CHECK_COMP_DATES") != 0 && c->GetDate() != nullptr) {
      // A date taken from a symbol's stamp keeps its line feed: one is enough.
      Start("|R ");
      line_ += c->GetDate();
      if (!line_.empty() && line_.back() == '\n') line_.pop_back();
      if (!EndLine()) return false;
    }
    // Own texts in chain order; texts on a pin go with its connection.
    std::unordered_map<const void*, std::vector<text*>> byPin;
    for (text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetPin() != nullptr) {
        byPin[t->GetPin()].push_back(t);
      } else if (!OwnedText(t)) {
        return false;
      }
    }
    if (c->IsRipper() && !RipperMap(static_cast<const ripper*>(c))) return false;
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      if (!Connection(r)) return false;
      if (byPin.empty()) continue;
      auto it = byPin.find(r->p);
      if (it == byPin.end()) continue;
      for (text* t : it->second) {
        if (!OwnedText(t)) return false;
      }
      byPin.erase(it);  // a pin with two records has its texts once
    }
    return true;
  }

  // A ripper's signal map, as a hidden attribute of its instance that the
  // reader turns back into the map (none for an empty map).
  bool RipperMap(const ripper* r) {
    if (r->GetSignalMap().empty()) return true;
    Start("A");
    Coordinates({r->GetX(), r->GetY()});
    line_ += " 0 0 1 0 ";
    line_ += kRipperMapAttribute;
    line_ += '=';
    const char* separator = "";
    for (auto [netSignal, busSignal] : r->GetSignalMap()) {
      line_ += separator;
      Number(netSignal);
      line_ += ':';
      Number(busSignal);
      separator = ",";
    }
    return EndLine();
  }

  bool Connection(const connection* r) {
    const uint32_t pinId = r->p != nullptr ? static_cast<uint32_t>(r->p->GetId().Value()) : 0;
    if (r->multi == nullptr) return Unconnected(pinId);
    for (const multi_net_connection* e = r->multi; e != nullptr; e = e->next) {
      if (e->j == nullptr || e->n == nullptr) {
        if (!Unconnected(pinId)) return false;
        continue;
      }
      Start("C ");
      Number(static_cast<uint32_t>(e->n->GetId().Value()));
      line_ += ' ';
      Number(PlaceOf(e->n, e->j));
      line_ += ' ';
      Number(pinId);
      line_ += " 0";
      if (!EndLine()) return false;
    }
    return true;
  }

  bool Unconnected(uint32_t pinId) {
    Start("X ");
    Number(pinId);
    line_ += " 0";
    return EndLine();
  }

  block* b_;
  FILE* out_;
  bool hats_ = false;
  KindDefaults kinds_[kObjectKinds];
  std::string line_;
  const net* current_ = nullptr;  // the net being written
  JointPlaces netPlaces_;         // of its joints
  JointPlaces allPlaces_;         // of the joints of every net of the block
  bool allPlacesMade_ = false;
  std::vector<text*> segmentTexts_;  // of the net being written, in chain order
};

}  // namespace

}  // namespace Qrl::SheetFiles

using namespace Qrl::SheetFiles;

int qjWriteBlockRecords(block* b, FILE* stream) {
  if (b == nullptr) return -1;
  qjBlockUpdateFubStatus(b);
  qjUpdateFubPinLabels(b);
  int result = 0;
  if (!b->isReadOnly() && stream == nullptr) {
    result = -1;
  } else if (!b->isReadOnly()) {
    update_size_comps(b);
    outputColumn = 0;
    RecordWriter writer(b, stream);
    bool ok = writer.Header();
    if (ok) {
      for (object* o : b->GetObjects()) {
        if (!writer.Object(o)) {
          ok = false;
          break;
        }
      }
      if (ok) ok = writer.End();
    }
    if (os::StreamFlush(stream) != 0) ok = false;
    result = ok ? 0 : -1;
  }
  if (qjHatModeOn() != 0 && b->GetKind() == KIND_SCHEMATIC && b->FileWords().contexts != nullptr) {
    GetWriteServices().CollectOccurrences(b);
  }
  return result;
}
