// The wirelist statements of a check run: the symbols used with their
// attributes and pin numbers, net attributes, aliases and global nets, one
// "I" statement per instance (arrays expanded, bus nets sliced per
// instance), and the links of the sheet's nets to its own symbol's pins.
//
// Every statement is built whole and written in one piece, so a message
// reported while it is built lands as a comment line before it, never
// inside it. After a failed write nothing more reaches the file.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/checker/bus_members_internal.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/occurrence/apply.h"

namespace Qrl::Checker {

namespace {

// The text goes through "%s", so a percent sign in a name or an attribute is printed as it is and
// not read as a format. The result of the write goes to qjcDiskFull.
void Emit(const std::string& statement) { qjcDiskFull(qjcPrintf("%s", statement.c_str())); }

std::string Str(const char* s) { return s != nullptr ? s : ""; }

std::string Name(const object* o) { return Str(qjcWorkingName(o)); }

// A null name is resolved as an empty one and a null result becomes an empty string, so callers
// can join the result without a test.
std::string Resolved(const block* b, const char* name) { return Str(resolve_it(b, name != nullptr ? name : "")); }

// "$<sheet>I<id>": the generated name of an instance.
std::string InstanceName(int sheet, uint32_t id) {
  // For sheet 2 and id 15 this gives "$2I15". qjcPrintStatements tells generated names from others
  // by the leading '$'.
  std::string name(1, '$');
  name += std::to_string(sheet);
  name += 'I';
  name += std::to_string(id);
  return name;
}

// A date text as read, without the line feed that a stamped one keeps.
std::string DateText(const char* date) {
  std::string s = Str(date);
  // Statements add their own line feed, so one kept here would leave an empty line in the
  // wirelist.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Callers cast to net on the strength of this test, so a type added here must really be a net.
bool IsNetOrWire(const object* o) { return o != nullptr && (o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE); }

// The symbols a statement pass visits: qjcForAllSyms with the legal-only flag.
std::vector<block*> LegalSymbols(block* b) {
  // The callback has no captures and cannot reach a local variable, so the static pointer leads it
  // to the vector of this call. It is reset afterwards because that vector goes away; the function
  // must not be entered again while a pass is running.
  static std::vector<block*>* found;
  std::vector<block*> symbols;
  found = &symbols;
  qjcForAllSyms([](block*, block* symbol, int) { found->push_back(symbol); }, b, 1, 0);
  found = nullptr;
  return symbols;
}

// The list is the one PinOrderStep stored in mode 1, so that step must have run and its result
// must still be held. No record and no list both read as null, which callers treat as no order.
const cell* PinOrderList(const block* symbol) {
  const SymbolFields* fields = FindSymbol(symbol);
  return fields != nullptr ? fields->pinOrderList : nullptr;
}

// 1-based place of the pin's working name in its symbol's pin order; 0 when
// it is not there.
int PinNumber(const block* symbol, const pin* p) {
  const char* name = qjcWorkingName(p);
  if (name == nullptr) return 0;
  int number = 1;
  // In the order "B A" the pin A gets 2. A cell without text matches nothing but still takes up a
  // place, and pins of one name all get the place of the first match.
  for (const cell* c = PinOrderList(symbol); c != nullptr; c = c->next, ++number) {
    if (c->value != nullptr && std::strcmp(static_cast<const char*>(c->value), name) == 0) return number;
  }
  return 0;
}

// A net's name seen from a segment (hierarchical names on), stripped of its
// hierarchy and resolved against the block.
std::string NetNameAt(net* n, segment* s, const block* against) {
  int unnamed = 0;
  // Without a segment the name is still asked for, with null in its place. The unnamed answer is
  // needed for the call but not used here.
  const std::string full = Str(qjGetNetName(n, s, &unnamed, 1));
  return Resolved(against, q_remove_hierarchy(full.c_str()));
}

segment* FirstSegment(const joint* j) { return j != nullptr && j->SegmentCount() > 0 ? j->Segment(0) : nullptr; }

bool OwnPowerName(component* u) { return qjGetCompBlkPwr(u, nullptr) != nullptr; }

// The name under which an instance's statement lists the net of an entry.
std::string EntryNetName(component* u, const multi_net_connection* m, const block* symbol) {
  // An instance with a power name lists its net's working name as it stands; for others the name
  // is taken at the joint's first segment and resolved against the symbol.
  if (OwnPowerName(u)) return Name(m->n);
  return NetNameAt(m->n, FirstSegment(m->j), symbol);
}

bool IsPlaceHolder(const text* t) { return qjAttrIsPlaceHolder(t) != 0; }

double CompX(const component* u) { return Qrl::Metrics::Resolutions::Env2CurrUnit(u->GetX()); }
double CompY(const component* u) { return Qrl::Metrics::Resolutions::Env2CurrUnit(u->GetY()); }

// ---- Symbols ----

void SymbolStatements(block* symbol) {
  const std::string name = LibCompName(symbol);
  const int type = symbol->GetBlockType();
  // A ripper symbol gets no attribute, pin-order or pin lines. If it is of type 0 or 1 it still
  // gets its "|Q" line and, where it has a revision, the ORVA_VER_REC line.
  const bool ripper = q_ripper_symbol(symbol) != 0;
  std::string out;
  if (type == 0 || type == 1) out += "|Q " + name + " " + std::to_string(symbol->GetSheetId()) + "\n";
  if (!ripper) {
    for (object* o : ObjectsOfType(symbol, OBJ_ATTRIBUTE)) {
      const auto* t = static_cast<const text*>(o);
      // Only texts without an owner belong to the symbol as a whole; attributes of pins follow as
      // "AP" lines below.
      if (t->GetOwner() == nullptr) out += "AS " + name + " " + t->GetCombinedText() + "\n";
    }
    if (const char* order = SymbolPinOrderText(symbol)) out += "AS " + name + " PINORDER=" + order + "\n";
  }
  if ((type == 0 || type == 1) && symbol->GetRevision() != nullptr) {
    out += "AS " + name + " ORVA_VER_REC=" + DateText(symbol->GetRevision()) + "\n";
  }
  if (!ripper) {
    for (pin* p : PinsOf(symbol)) {
      // The number ties the "AP" line to the place of the pin in the order; a pin that the order
      // does not name is written with 0.
      const std::string number = std::to_string(PinNumber(symbol, p));
      for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
        if (t->GetType() == OBJ_ATTRIBUTE) out += "AP " + name + " " + number + " " + t->GetCombinedText() + "\n";
      }
    }
  }
  Emit(out);
}

// ---- Nets ----

void BusSheetStatements(block* b) {
  const std::string sheet = std::to_string(b->GetSheetId());
  std::string out;
  for (object* o : b->GetObjects()) {
    if (!IsNetOrWire(o)) continue;
    auto* n = static_cast<net*>(o);
    for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      if (s->busByte == 0) continue;
      // One line is written for each labelled bus segment, so a net with two such segments is
      // listed twice; bus segments without a label are passed over.
      if (const text* label = q_get_label(n, s)) {
        out += "AN " + Resolved(b, q_text_display_string(label)) + " KZBUSISONSHEET=" + sheet + "\n";
      }
    }
  }
  Emit(out);
}

void NetAttributeStatements(block* b) {
  // Message text 21 is used as an attribute name: an attribute of that name draws 5264 below, and
  // is still written unless the next test drops it.
  const std::string reported = Str(jxMsgBuild(21));
  for (object* o : ObjectsOfType(b, OBJ_ATTRIBUTE)) {
    auto* a = static_cast<text*>(o);
    if (!IsNetOrWire(a->GetOwner())) continue;
    auto* n = static_cast<net*>(a->GetOwner());
    const std::string shown = a->GetCombinedText();
    // The net's name is taken at the segment the attribute sits on. Without a segment the
    // attribute is reported as 5253 and left out of the wirelist.
    if (a->GetSegment() == nullptr) {
      const std::string netName = Name(n);
      qReportCheckerMsg(5253, b, "net", netName.c_str(), shown.c_str(), netName.c_str());
      continue;
    }
    const std::string name = NetNameAt(n, a->GetSegment(), b);
    if (a->GetString() == reported) qReportCheckerMsg(5264, nullptr, nullptr, nullptr, shown.c_str(), name.c_str());
    // BusSheetStatements writes the KZBUSISONSHEET lines itself, so one that stands on the sheet
    // as an attribute is not repeated here.
    if (a->GetString() == "KZBUSISONSHEET" || IsPlaceHolder(a)) continue;
    // Written at once and not gathered, so that a message for the next attribute comes after this
    // line and not ahead of it.
    Emit("AN " + name + " " + shown + "\n");
  }
  std::string out;
  for (object* o : ObjectsOfType(b, OBJ_WIRE)) {
    auto* w = static_cast<net*>(o);
    // A wire without segments offers no place to read its name from, so it gets no ORIGINAL_ID
    // line.
    if (w->GetSegments() == nullptr) continue;
    const std::string name = NetNameAt(w, w->GetSegments(), b);
    out += "AN " + name + " ORIGINAL_ID=" + Str(q_object_reference(w, b)) + "\n";
  }
  Emit(out);
}

void AliasStatements() {
  std::string out;
  for (const alias_info* a = q_get_aliases(); a != nullptr; a = a->next) {
    const std::string first = Str(a->first), second = Str(a->second);
    out += "AN " + second + " NET_ALIAS=" + first + "\n";
    const int width = q_bus_width(second.c_str());
    // Two buses of equal width are also aliased member by member: with second expanding to s1, s2
    // and first to f1, f2, the lines "AN s1 NET_ALIAS=f1" and "AN s2 NET_ALIAS=f2" follow the line
    // for the whole names.
    if (width <= 1 || q_bus_width(first.c_str()) != width) continue;
    const ExpandedBusName from(second), to(first);
    // The smaller count keeps the index inside both lists should the expansions differ in length.
    const size_t count = std::min(from.Members().size(), to.Members().size());
    for (size_t i = 0; i < count; ++i) out += "AN " + from.Members()[i] + " NET_ALIAS=" + to.Members()[i] + "\n";
  }
  Emit(out);
}

void PowerNetStatements(block* b) {
  std::vector<std::string> names;
  for (object* o : ObjectsOfType(b, OBJ_COMPONENT)) {
    auto* u = static_cast<component*>(o);
    block* symbol = u->GetSymbol();
    if (symbol == nullptr || symbol->GetBlockType() == 3) continue;
    const char* power = qjGetCompBlkPwr(u, symbol);
    if (power == nullptr) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == power;
    if (!seen) names.emplace_back(power);
  }
  std::string out;
  // Each power name is written once, the last one found first: VCC met before GND gives "G GND"
  // and then "G VCC".
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += "G " + *it + "\n";
  Emit(out);
}

void GlobalLabelStatements(block* b) {
  std::string out;
  for (object* o : ObjectsOfType(b, OBJ_LABEL)) {
    const auto* t = static_cast<const text*>(o);
    // Only labels of scope 1 that sit on a net or wire count. Names are not gathered first, so two
    // such labels of one name give two lines.
    if (t->GetScope() == 1 && IsNetOrWire(t->GetOwner())) out += "G " + Resolved(b, q_text_display_string(t)) + "\n";
  }
  Emit(out);
}

// Pass-through pins of one symbol that reach different nets on one instance.
void PassThroughConflicts(block* b) {
  for (object* o : ObjectsOfType(b, OBJ_COMPONENT)) {
    auto* u = static_cast<component*>(o);
    block* symbol = u->GetSymbol();
    if (symbol == nullptr) continue;
    struct Record {
      std::string pinName, netName;
    };
    std::vector<Record> records;  // newest first
    for (pin* p : PinsOf(symbol)) {
      // The mark is the one q_set_passthru_pins puts on pins that share a name, so it must have
      // been set before this runs.
      if ((p->GetPinFlags() & kPinPassThrough) == 0) continue;
      const connection* c = u->GetConnection(p);
      if (c == nullptr || c->multi == nullptr) continue;
      // The last entry of the connection stands for the pin; when that entry has no net, the pin
      // takes no part in the comparison.
      const multi_net_connection* last = c->multi;
      while (last->next != nullptr) last = last->next;
      if (last->n == nullptr) continue;
      std::string netName;
      if (OwnPowerName(u)) {
        netName = Name(last->n);
      } else {
        segment* s = FirstSegment(last->j);
        int unnamed = 0;
        const std::string full =
            Str(qjGetNetNameJoint(last->n, s, s != nullptr ? s->first : nullptr, s != nullptr ? s->second : nullptr,
                                  &unnamed));
        netName = Resolved(symbol, q_remove_hierarchy(full.c_str()));
      }
      // Inserting in front makes a message name the later pin's net first: pins of one name on
      // nets X and then Y are reported with Y before X.
      records.insert(records.begin(), Record{Name(p), netName});
    }
    const std::string name = Name(u);
    for (size_t r = 0; r < records.size(); ++r) {
      if (records[r].pinName.empty()) continue;
      for (size_t t = r + 1; t < records.size(); ++t) {
        if (records[t].pinName != records[r].pinName || records[t].netName == records[r].netName) continue;
        qReportCheckerMsg(5265, b, "com", name.c_str(), records[r].pinName.c_str(), name.c_str(),
                          records[r].netName.c_str(), records[t].netName.c_str());
        // An emptied name marks a record as already reported, so it starts no comparison of its
        // own. Three pins of one name on three different nets give two messages, not three.
        records[t].pinName.clear();
      }
    }
  }
}

// ---- Instances ----

// The header line of an instance (with the "|N" line of a lower sheet).
std::string Header(block* b, component* u, block* symbol) {
  const std::string symbolName = LibCompName(symbol);
  std::string out;
  const bool pld = symbol->GetFlag(kPldFlag);
  const int type = symbol->GetBlockType();
  if (pld) {
    // The PLD flag is tested first and wins over the block type. Types 0, 1 and 4 give W, M and P;
    // any other type leaves the line starting with the blank.
    out += "F";
  } else if (type == 0 || type == 1) {
    // The "|N" line comes before the header and is left out for sheet 1.
    if (symbol->GetSheetId() != 1) out += "|N " + std::to_string(symbol->GetSheetId()) + "\n";
    out += type == 0 ? "W" : "M";
  } else if (type == 4) {
    out += "P";
  }
  out += " " + symbolName + " " + Name(u);
  if (pld) {
    for (const char* attribute : {"JEDEC", "DLYBIN", "PLDMOD"}) {
      const text* t = nullptr;
      // PLDMOD is looked up on the symbol alone. The other two are tried on the instance first and
      // fall back to the symbol when they are missing there or only a place holder.
      if (std::strcmp(attribute, "PLDMOD") != 0) t = q_get_attribute(b, attribute, u);
      if (t == nullptr || IsPlaceHolder(t)) t = q_get_attribute(symbol, attribute, nullptr);
      const std::string value = t != nullptr ? t->GetAttValue() : "";
      // A missing or empty value is written as "?" so that the values after it keep their places.
      out += " " + (value.empty() ? std::string("?") : value);
    }
  }
  return out + "\n";
}

// The nets of a plain instance in pin order, each after a blank.
std::string NetPart(component* u, block* symbol) {
  std::string out;
  const cell* order = PinOrderList(symbol);
  if (order != nullptr) {
    for (const cell* n = order; n != nullptr; n = n->next) {
      const char* wanted = static_cast<const char*>(n->value);
      bool written = false;
      // The search goes on through connections of the same pin name until one has written a net,
      // so a pass-through pin without a net gives way to another pin of its name. Entries without
      // a net and entries on wires do not count.
      for (connection* c = u->GetConnections(); c != nullptr && !written; c = c->next) {
        if (c->p == nullptr || wanted == nullptr || Name(c->p) != wanted) continue;
        for (const multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
          if (m->n == nullptr || m->n->GetType() == OBJ_WIRE) continue;
          (out += ' ') += EntryNetName(u, m, symbol);
          written = true;
        }
      }
      // The question mark holds the place of an unconnected pin: with the order A, B, C and B
      // open, the part reads " n1 ? n3 ".
      if (!written) out += " ?";
    }
  } else if (qjGetCompBlkPwr(u, symbol) != nullptr) {
    // Without a pin order only a power symbol lists nets, in the order of the symbol's own pins;
    // any other symbol gets just the closing blank.
    for (pin* p : PinsOf(symbol)) {
      const connection* c = u->GetConnection(p);
      if (c == nullptr) continue;
      for (const multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
        out += ' ';
        out += m->n == nullptr ? std::string("?") : Name(m->n);
      }
    }
  }
  // The closing blank parts the nets from the texts that AttributePart adds to the same line.
  return out + " ";
}

// The n-th member of a label name for instance n (the last one past its end).
std::string LabelForInstance(const std::string& label, int n) {
  if (q_bus_width(label.c_str()) < 2) return label;
  const ExpandedBusName expanded(label);
  const std::vector<std::string>& members = expanded.Members();
  if (members.empty()) return label;
  // n counts from 1. With 4 members, instance 2 takes index 1, while instance 6 is past the end
  // and takes index 3.
  const size_t at = static_cast<size_t>(n) > members.size() ? members.size() - 1 : static_cast<size_t>(n - 1);
  return members[at];
}

// The instance's own texts, each ended by a backquote, and the line feed.
// Reports a "LABEL" attribute kept off instances after the first.
void AttributePart(component* u, block* symbol, int n, const std::string& first, std::string& out) {
  const text* labelAttribute = nullptr;
  for (const text* t = u->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_ATTRIBUTE) {
      if (t->GetString() == "LABEL" && labelAttribute == nullptr) labelAttribute = t;
      // Attributes on a pin are left to PinAttributeLines, and $ARRAY only describes the array,
      // which the caller writes out as single instances.
      if (t->GetPin() != nullptr || t->GetString() == "$ARRAY" || IsPlaceHolder(t)) continue;
      if (n > 1 && t->GetString() == "LABEL") continue;
      out += t->GetCombinedText() + "`";
    } else if (t->GetType() == OBJ_LABEL && symbol->GetBlockType() != 4) {
      out += "LABEL=" + LabelForInstance(Resolved(symbol, q_text_display_string(t)), n) + "`";
    }
  }
  out += "\n";
  // out arrives holding the header and the start of the "I" statement. Writing it before the
  // report puts the message after the finished line, and clearing it keeps the caller from writing
  // it twice.
  Emit(out);
  out.clear();
  // Testing for exactly the second instance gives one message per array however many instances
  // follow. A plain instance passes n = 1 and gets none.
  if (n == 2 && labelAttribute != nullptr) {
    qReportCheckerMsg(5244, nullptr, nullptr, nullptr, labelAttribute->GetCombinedText().c_str(), first.c_str());
  }
}

// 5207 when another pin of the same name carries the attribute with a
// different value.
void DuplicateCheck(component* u, const pin* p, const text* a) {
  const std::string attributeName = a->GetString();
  // Attributes that may stand on a component several times are not compared at all.
  if (q_attr_multi_ok(u, attributeName.c_str(), 0) != 0) return;
  const std::string pinName = Name(p);
  for (const text* t = u->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t == a || t->GetType() != OBJ_ATTRIBUTE || t->GetPin() == nullptr) continue;
    if (Name(t->GetPin()) != pinName || t->GetString() != attributeName) continue;
    if (kzStrCaseEqu(t->GetAttValue().c_str(), a->GetAttValue().c_str()) == 0) {
      const std::string name = Name(u);
      qReportCheckerMsg(5207, q_get_block(), "com", name.c_str(), attributeName.c_str(), pinName.c_str(),
                        name.c_str());
    }
    // The first other text with the same pin name and attribute name settles the matter, whether
    // or not the values differ, so one call gives at most one message.
    return;
  }
}

// The date line and the pin attribute lines of an instance.
void PinAttributeLines(component* u, block* symbol) {
  const std::string name = Name(u);
  const std::string symbolName = LibCompName(symbol);
  std::string out;
  if (u->GetDate() != nullptr) out += "|R " + DateText(u->GetDate()) + "\n";
  for (pin* p : PinsOf(symbol)) {
    const std::string number = std::to_string(PinNumber(symbol, p));
    bool numbered = false;
    for (const text* t = u->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetType() != OBJ_ATTRIBUTE || t->GetPin() != p) continue;
      // Noted before the place-holder test, so an attribute whose name begins with '#' counts here
      // even when it is not written.
      if (!t->GetString().empty() && t->GetString()[0] == '#') numbered = true;
      DuplicateCheck(u, p, t);
      if (IsPlaceHolder(t)) continue;
      out += "API " + name + " " + symbolName + " " + number + " " + t->GetCombinedText() + "\n";
    }
    // A pin with neither a '#' attribute nor a connection is reported as 5234. The lines gathered
    // so far are written first, so the message lands after them.
    if (!numbered && u->GetConnection(p) == nullptr) {
      Emit(out);
      out.clear();
      qReportCheckerMsg(5234, q_get_block(), "com", name.c_str(), CompX(u), CompY(u), symbolName.c_str());
    }
  }
  Emit(out);
}

void PlainInstance(block* b, component* u, block* symbol) {
  std::string out = Header(b, u, symbol);
  // NetPart starts with a blank of its own, so none is added after the symbol name. The line stays
  // open until AttributePart ends it.
  out += "I " + Name(u) + " " + LibCompName(symbol) + NetPart(u, symbol);
  AttributePart(u, symbol, 1, "", out);
  PinAttributeLines(u, symbol);
}

// 5242 for an output pin of an array whose net is too narrow to give each
// instance a member of its own.
void OutputPinRule(component* u, pin* p) {
  auto isOutput = [&](const text* t) {
    return t->GetType() == OBJ_ATTRIBUTE && t->GetString() == "PIN TYPE" &&
           kzStrCaseEqu(t->GetAttValue().c_str(), "OUT") != 0;
  };
  bool output = false;
  for (const text* t = u->GetFirstText(); t != nullptr && !output; t = t->GetNext()) {
    // A text on this pin of the instance is tried first, then the texts of the pin in the symbol;
    // a PIN TYPE of OUT in either place is enough.
    output = t->GetPin() == p && isOutput(t);
  }
  for (const text* t = p->GetFirstText(); t != nullptr && !output; t = t->GetNext()) output = isOutput(t);
  if (!output) return;
  const std::string name = Name(u), pinName = Name(p);
  qReportCheckerMsg(5242, q_get_block(), "com", name.c_str(), pinName.c_str(), name.c_str());
}

// What an array instance's "I" statement lists for one pin.
struct PinRecord {
  int pinWidth = 0;
  // Slice reads this: on sides 0 and 1 the row picks the members, on any other side the column
  // does.
  int side = 0;
  bool whole = false;                // the net name as it is (pin as wide as the net)
  std::string netName;
  std::vector<std::string> members;  // empty: "?"
};

// What a pin offers is the same for the whole array, so it is worked out once here and Slice then
// picks the part for each instance. Records follow the pin order, so they give the order of the
// nets in the statement.
std::vector<PinRecord> ArrayPinRecords(component* u, block* symbol, int rows, int columns) {
  std::vector<PinRecord> records;
  for (const cell* n = PinOrderList(symbol); n != nullptr; n = n->next) {
    const char* wanted = static_cast<const char*>(n->value);
    if (wanted == nullptr) continue;
    for (connection* c = u->GetConnections(); c != nullptr; c = c->next) {
      if (c->p == nullptr || c->multi == nullptr || Name(c->p) != wanted) continue;
      net* netOf = c->multi->n;
      joint* at = c->multi->j;
      if (netOf == nullptr) {
        // A pass-through pin takes the net of a later pin of its name.
        if ((c->p->GetPinFlags() & kPinPassThrough) != 0) {
          for (connection* later = c->next; later != nullptr && netOf == nullptr; later = later->next) {
            if (later->p == nullptr || Name(later->p) != wanted) continue;
            for (multi_net_connection* m = later->multi; m != nullptr; m = m->next) {
              if (m->n == nullptr) continue;
              netOf = m->n;
              at = m->j;
              break;
            }
          }
        }
        if (netOf == nullptr) {
          // A record without members makes Slice write "?", which holds the pin's place. The
          // search for this name ends with it, since later pins of the name were already tried
          // where that applies.
          records.emplace_back();
          break;
        }
      }
      PinRecord record;
      record.netName = NetNameAt(netOf, FirstSegment(at), symbol);
      record.pinWidth = q_bus_width(wanted);
      const int netWidth = q_bus_width(record.netName.c_str());
      record.side = at != nullptr ? at->Side() : 0;
      // The product is taken in long long so that a large array cannot overflow it. A 2 by 3 array
      // of 2 wide pins needs 12 members; on a net 8 wide the rule is called, and it reports only
      // output pins.
      if (static_cast<long long>(rows) * columns * record.pinWidth > netWidth) OutputPinRule(u, c->p);
      if (record.pinWidth == netWidth) {
        record.whole = true;
        // Slice asks for empty members before it looks at whole, so the net name must be put in as
        // a member or it would come out as "?".
        record.members.push_back(record.netName);
      } else {
        record.members = ExpandedBusName(record.netName).Members();
      }
      records.push_back(std::move(record));
    }
  }
  return records;
}

// The members of a record that instance (j, k) of the array takes: pin
// width members from its offset, wrapping round the net.
std::string Slice(const PinRecord& r, int j, int k) {
  if (r.members.empty()) return "?";
  if (r.whole) return r.netName;
  const long long width = static_cast<long long>(r.members.size());
  // With a pin 2 wide and 6 members, j = 3 gives offset 4 and members 4 and 5; j = 4 gives offset
  // 6, which wraps to 0. With 5 members, j = 3 takes member 4 and then member 0.
  long long offset = static_cast<long long>(r.pinWidth) * ((r.side == 0 || r.side == 1) ? j - 1 : k - 1);
  if (offset >= width) offset %= width;
  std::string out;
  for (int i = 0; i < r.pinWidth; ++i) {
    if (i > 0) out += ",";
    out += r.members[static_cast<size_t>((offset + i) % width)];
  }
  return out;
}

void ArrayInstances(block* b, component* u, block* symbol) {
  const std::string saved = Name(u);
  // Kept apart from the saved text because a component without a working name also reads as "",
  // and at the end its name must be cleared and not set to an empty one.
  const bool hadName = qjcWorkingName(u) != nullptr;
  int rows = 0, columns = 0;
  const text* array = q_get_attribute(b, "$ARRAY", u);
  // Without usable sizes of at least 1 by 1 the array is reported as 5206 and no instance of it is
  // written.
  if (array == nullptr || q_extract_sizes(array, &rows, &columns) == 0 || rows < 1 || columns < 1) {
    qReportCheckerMsg(5206, b, "com", saved.c_str(), saved.c_str());
    return;
  }
  if (const text* label = q_get_label(u, nullptr)) {
    const std::string resolved = Resolved(symbol, q_text_display_string(label));
    const int width = q_bus_width(resolved.c_str());
    // A single-width label serves all instances; a bus label must have as many members as the
    // array has instances.
    if (width > 1 && width != u->GetArrayCount()) {
      qReportCheckerMsg(5242, q_get_block(), "com", saved.c_str(), saved.c_str(), saved.c_str());
    }
  }
  const std::vector<PinRecord> records = ArrayPinRecords(u, symbol, rows, columns);
  const std::string symbolName = LibCompName(symbol);
  // Ids count up from the component's own: a 2 by 2 array with id 40 on sheet 2 becomes $2I40 to
  // $2I43, row by row.
  uint32_t id = static_cast<uint32_t>(u->GetId());
  int n = 0;
  std::string first;
  // Both loops stop on an abort but do not return, so the working name is still put back below.
  for (int row = 1; row <= rows && !qjcAborted(); ++row) {
    for (int column = 1; column <= columns && !qjcAborted(); ++column) {
      int j = row, k = column;
      ++n;
      // In an array of one row or one column both indexes take the running number, so the side of
      // the joint makes no difference: in a 1 by 4 array column 3 gives j = 3 and k = 3.
      if (columns == 1) k = j;
      if (rows == 1) j = k;
      const std::string name = InstanceName(b->GetSheetId(), id);
      if (first.empty()) first = name;
      // Header and PinAttributeLines read the component's working name, so it must hold this
      // instance's name before they are called.
      SetWorkingName(u, name);
      std::string out = Header(b, u, symbol);
      out += "I " + name + " " + symbolName;
      for (const PinRecord& r : records) (out += ' ') += Slice(r, j, k);
      out += " ";
      AttributePart(u, symbol, n, first, out);
      PinAttributeLines(u, symbol);
      ++id;
    }
  }
  if (hadName) {
    SetWorkingName(u, saved);
  } else {
    ClearWorkingName(u);
  }
}

// True when the power name is among the names of the sheet symbol's pin order. Without a sheet
// symbol, or with no order held for it, the answer is false.
bool PinOrderNames(const block* sheetSymbol, const char* power) {
  for (const cell* c = sheetSymbol != nullptr ? PinOrderList(sheetSymbol) : nullptr; c != nullptr; c = c->next) {
    if (c->value != nullptr && std::strcmp(static_cast<const char*>(c->value), power) == 0) return true;
  }
  return false;
}

void Instances(block* b, block* sheetSymbol) {
  const std::vector<object*> components = ObjectsOfType(b, OBJ_COMPONENT);
  // A pass of its own for arrays of rippers, because the pass below skips ripper symbols before it
  // looks at $ARRAY. These reports therefore come ahead of all instance statements.
  for (object* o : components) {
    auto* u = static_cast<component*>(o);
    if (u->GetSymbol() == nullptr || q_ripper_symbol(u->GetSymbol()) == 0) continue;
    if (q_get_attribute(b, "$ARRAY", u) == nullptr) continue;
    const std::string name = Name(u);
    qReportCheckerMsg(5211, b, "com", name.c_str(), name.c_str(), CompX(u), CompY(u));
  }
  for (object* o : components) {
    if (qjcAborted()) return;
    auto* u = static_cast<component*>(o);
    block* symbol = u->GetSymbol();
    if (symbol == nullptr || q_ripper_symbol(symbol) != 0 || symbol->GetBlockType() == 3) continue;
    if (u->IsRipper() || IsGeneratedSymbol(symbol)) continue;
    const char* power = qjGetCompBlkPwr(u, symbol);
    // An instance with a power name gets a statement only when the sheet's own symbol has a pin of
    // that name; otherwise PowerNetStatements has already listed the net as global.
    if (power != nullptr && !PinOrderNames(sheetSymbol, power)) continue;
    if (q_get_attribute(b, "$ARRAY", u) != nullptr) {
      const std::string name = Name(u);
      const bool port = symbol->GetBlockType() == 4;
      const bool fub = qjBlockIsFub(symbol) != 0;
      if (port) qReportCheckerMsg(5210, b, "com", name.c_str(), name.c_str(), CompX(u), CompY(u));
      if (fub) qReportCheckerMsg(5269, b, "com", name.c_str(), name.c_str(), CompX(u), CompY(u));
      // An array of a port or of a FUB block is only reported, and gets no statement either as an
      // array or as a plain instance.
      if (!port && !fub) ArrayInstances(b, u, symbol);
      continue;
    }
    PlainInstance(b, u, symbol);
  }
}

}  // namespace

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

// Returns 0 without a block, 1 after an earlier abort, the value of check_c when a check between
// the stages stops the run, and otherwise the outcome of writing the last line.
int qjcPrintStatements(block* b, block* sheetSymbol) {
  if (b == nullptr) return 0;
  if (Run().aborted) return 1;
  const std::string version = kzCvtFtoa(Run().version);
  qjcPrintf("V %s\n", version.c_str());
  std::string head = "DW " + Str(b->GetName()) + "\n";
  head += "Q Case\n";
  const bool sheetOrSymbol = b->GetKind() == KIND_SCHEMATIC || b->GetKind() == KIND_SYMBOL;
  // LongStrings is asked only when the mode is on and the block is a schematic or a symbol; the
  // extra line follows only if it finds something.
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("UNLIMITED_TEXT") != 0 && sheetOrSymbol && LongStrings(b, false) != 0) {
    head += "Q Case UTL\n";
  }
  for (object* o : ObjectsOfType(b, OBJ_ATTRIBUTE)) {
    const auto* t = static_cast<const text*>(o);
    if (t->GetOwner() == nullptr && t->GetSegment() == nullptr) head += "SA " + qjGetString2(t, 0) + " \n";
  }
  Emit(head);

  for (object* o : ObjectsOfType(b, OBJ_COMPONENT)) {
    auto* u = static_cast<component*>(o);
    if (u->GetSymbol() != nullptr && u->GetSymbol()->GetBlockType() == 4) continue;
    const char* name = qjcWorkingName(u);
    // Done before the other statements because they all refer to an instance by its working name.
    // Names without a leading '$' are replaced as well, and the new name stays on the component
    // after the run; symbols of type 4 keep theirs.
    if (name == nullptr || name[0] != '$') SetWorkingName(u, InstanceName(b->GetSheetId(), static_cast<uint32_t>(u->GetId())));
  }

  // A stop here or at a later check returns without the closing "EW" line, so that line is reached
  // only when all stages have run.
  if (const int cancelled = check_c()) return cancelled;
  // The rippers' own symbols stand for no part: a ripper is written as the
  // bus member its net is named after.
  for (block* symbol : LegalSymbols(b)) {
    if (!IsGeneratedSymbol(symbol)) SymbolStatements(symbol);
  }
  if (const int cancelled = check_c()) return cancelled;
  BusSheetStatements(b);
  NetAttributeStatements(b);
  AliasStatements();
  PowerNetStatements(b);
  if (const int cancelled = check_c()) return cancelled;
  GlobalLabelStatements(b);
  if (const int cancelled = check_c()) return cancelled;
  if (Run().passthroughFound) PassThroughConflicts(b);
  if (qjcLegalBlock(nullptr, b) != 0) Instances(b, sheetSymbol);
  if (const int cancelled = check_c()) return cancelled;
  if (sheetSymbol != nullptr && qjcLegalBlock(nullptr, sheetSymbol) != 0) {
    // This must come after Instances, which looks up power names in the same list: qjcCheckPins
    // uses the list up and, through the address given, leaves the record's pointer null. The 1
    // selects writing mode.
    qjcCheckPins(b, &Symbol(sheetSymbol).pinOrderList, 1);
  }
  if (const int cancelled = check_c()) return cancelled;
  return qjcDiskFull(qjcPrintf("EW\n"));
}
