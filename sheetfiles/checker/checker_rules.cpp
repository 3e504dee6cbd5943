// The checker's rules over a block: power net names and PLD flags of the
// setup pass, the component, duplicate-name, label, symbol and alias rules,
// and the long-text tests of texts and occurrence values.
//
// Rules only report and name; they never stop a run. Whatever they set on
// objects (working names, power net names, PLD flags) is taken back by the
// cleanup pass.
#include "sheetfiles/checker/checker_rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "runtime/flat_strings.h"
#include "runtime/kzhash.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_records.h"

namespace Qrl::Checker {

namespace {

// Checks a block's components, labels, symbols and aliases for the checker, reporting through
// qReportCheckerMsg and giving working names and aliases on the way. PowerNames and PldFlags set
// names and flags in mode 1 and clear them in another mode, and the component rules read the PLD
// flag. ObjectRules runs the A rules over the components before the B rules, since the B rules
// compare names the A rules may have given. Duplicate names and labels follow, unless the run was
// aborted. AliasRule reads the alias list, to which both component passes add. The long-text tests
// stand apart and share IsLong.
double Unit(int32_t v) { return Qrl::Metrics::Resolutions::Env2CurrUnit(v); }

std::string Text(const char* s) { return s != nullptr ? s : ""; }

bool StartsWithDollar(const char* s) { return s != nullptr && s[0] == '$'; }
bool StartsWithDollar(const std::string& s) { return !s.empty() && s[0] == '$'; }

// The component's working name ("" when it has none).
std::string NameOf(const object* o) { return Text(qjcWorkingName(o)); }

// An attribute of the block itself (no owner) of exactly that name.
const text* BlockAttribute(const block* b, const char* name) {
  for (object* o : b->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) continue;
    const auto* t = static_cast<const text*>(o);
    // The owner test keeps an attribute of a pin from answering for the whole block.
    if (t->GetOwner() == nullptr && t->GetString() == name) return t;
  }
  return nullptr;
}

// Answers for an ownerless attribute of whatever name. PldFlags uses it to choose the symbols
// whose flag is cleared.
bool HasBlockAttribute(const block* b) {
  for (object* o : b->GetObjects()) {
    if (o != nullptr && o->GetType() == OBJ_ATTRIBUTE && static_cast<const text*>(o)->GetOwner() == nullptr) {
      return true;
    }
  }
  return false;
}

// The power net name a text gives: "GND", "VDD" or the value of "NETNAME".
bool PowerNameOf(const text* t, std::string& name) {
  // GND and VDD name themselves, while NETNAME gives its value. The name argument stays untouched
  // when the answer is false, so a loop over several texts keeps the last match.
  const std::string& own = t->GetString();
  if (own == "GND" || own == "VDD") {
    name = own;
    return true;
  }
  if (own == "NETNAME") {
    name = t->GetAttValue();
    return true;
  }
  return false;
}

std::vector<component*> ComponentsOf(const block* b) {
  const std::vector<object*> objects = ObjectsOfType(b, OBJ_COMPONENT);
  std::vector<component*> out;
  out.reserve(objects.size());
  for (object* o : objects) out.push_back(static_cast<component*>(o));
  return out;
}

// The -1 for a component without a symbol equals neither of the types tested here, 3 and 4, so
// callers can compare without a null test of their own.
int SymbolType(const component* c) { return c->GetSymbol() != nullptr ? c->GetSymbol()->GetBlockType() : -1; }

// A net's name seen from the joint's first segment, stripped of its
// hierarchy and resolved against the symbol.
std::string NetNameAt(net* n, const joint* j, const block* symbol) {
  segment* s = j != nullptr && j->SegmentCount() > 0 ? j->Segment(0) : nullptr;
  int unnamed = 0;
  // Each result is copied into a string before the next call, so nothing here depends on how long
  // a returned pointer stays valid.
  const std::string full = Text(qjGetNetName(n, s, &unnamed, 1));
  const std::string stripped = Text(q_remove_hierarchy(full.c_str()));
  return Text(resolve_it(symbol, stripped.c_str()));
}

// The same walked from both joints of that segment.
std::string NetNameFromJoints(net* n, const joint* j, const block* symbol) {
  // A joint that is null or has no segment gives a null segment, and then both end joints are
  // passed as null too.
  segment* s = j != nullptr && j->SegmentCount() > 0 ? j->Segment(0) : nullptr;
  int unnamed = 0;
  const std::string full = Text(qjGetNetNameJoint(n, s, s != nullptr ? s->first : nullptr,
                                                  s != nullptr ? s->second : nullptr, &unnamed));
  const std::string stripped = Text(q_remove_hierarchy(full.c_str()));
  return Text(resolve_it(symbol, stripped.c_str()));
}

// Every net joined to n whose working name is unset or generated takes the
// name.
void NameUnnamedJoinedNets(net* n, const std::string& name) {
  // The list handed back has to be released here, hence the qCellFree after the walk.
  cell* nets = q_get_all_nets(n, nullptr);
  for (const cell* c = nets; c != nullptr; c = c->next) {
    const auto* joined = static_cast<const net*>(c->value);
    const char* current = qjcWorkingName(joined);
    // A net with a chosen name keeps it. An empty working name is neither null nor begins with
    // '$', so it is kept as well.
    if (current == nullptr || current[0] == '$') SetWorkingName(joined, name);
  }
  qCellFree(nets);
}

int CountConnections(const component* c) {
  int n = 0;
  for (const connection* k = c->GetConnections(); k != nullptr; k = k->next) ++n;
  return n;
}

// The first member of a bus name ("" for none).
std::string FirstMember(const std::string& name) {
  char buffer[1024];
  // Calling with a null state starts the walk and fills the buffer with the first member. The
  // state that comes back must be freed here because the walk is dropped after one step.
  vecrec* state = q_bus_next_member(nullptr, name.c_str(), buffer, sizeof buffer);
  if (state == nullptr) return "";
  q_free_bus_iter(state);
  return buffer;
}

// Folds the letters a to z alone, so the outcome does not depend on the locale. Lengths are
// compared first, which keeps both indexes in range.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// ---- Component rules A ----

void RippedBits(component* c, block* symbol) {
  // Works on the ripper's pins other than the ripped one and asks for the bit text at each joint
  // they reach. A missing text, or a value of "?", gives 5259. A value more than one wide on a
  // first segment whose busByte is 0 gives 5262 instead. The pins' ripped flags must have been set
  // before, otherwise the ripped pin itself would be asked for a bit.
  const std::string name = NameOf(c);
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    if (k->p == nullptr || (k->p->GetPinFlags() & kPinRipped) != 0) continue;
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
      if (m->j == nullptr) continue;
      const text* bit = q_thru_bit(m->j, c);
      const auto noBit = [&] {
        qReportCheckerMsg(5259, q_get_block(), "com", name.c_str(), Text(symbol->GetName()).c_str(),
                          NameOf(k->p).c_str(), c->GetX(), c->GetY());
      };
      if (bit == nullptr) {
        noBit();
        continue;
      }
      const std::string value = bit->GetAttValue();
      const segment* first = m->j->SegmentCount() > 0 ? m->j->Segment(0) : nullptr;
      if (first != nullptr && q_bus_width(value.c_str()) > 1 && first->busByte == 0) {
        qReportCheckerMsg(5262, nullptr, nullptr, nullptr, m->j->x, m->j->y);
      } else if (EqualsIgnoringCase(value, "?")) {
        noBit();
      }
    }
  }
}

// Settles the name between a type 4 instance and the nets on its first connection. A net name
// beginning with '$' gives way to the instance's name. Another net name is kept and tied by an
// alias, to the power name if there is one, else to the instance's own name. With net "VCC_A",
// instance "P1" and no power name, the alias VCC_A to P1 is added.
void PowerInstanceNets(component* c, block* symbol) {
  connection* k = c->GetConnections();
  if (k == nullptr) return;
  const char* power = qjGetCompBlkPwr(c, symbol);
  for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
    if (m->j == nullptr || m->n == nullptr) continue;
    // The name is read from the joint's first segment, so a joint with another number of segments
    // is reported and gets neither name nor alias.
    if (m->j->SegmentCount() != 1) {
      qReportCheckerMsg(5251, q_get_block(), "net", qjcWorkingName(m->n));
      continue;
    }
    const std::string n = NetNameAt(m->n, m->j, symbol);
    const std::string name = NameOf(c);
    if (StartsWithDollar(n)) {
      if (!name.empty()) NameUnnamedJoinedNets(m->n, name);
    } else if (n == name) {
    } else if (power != nullptr) {
      // Reached when the net has a name of its own that differs from the instance's. The power
      // name goes before the instance's name.
      q_alloc_alias(n.c_str(), power);
    } else if (!name.empty() && !StartsWithDollar(name)) {
      q_alloc_alias(n.c_str(), name.c_str());
    }
  }
}

// Tests DLYBIN and JEDEC against the symbol's PLD flag, so PldFlags has to run in mode 1
// beforehand. On a PLD symbol the attribute must be on the instance or on the symbol, else 5225.
// On another symbol, one found on the instance gives 5226. A PLD symbol that carries JEDEC itself,
// with DLYBIN on the instance, passes both tests.
void PldInstanceAttributes(component* c, block* symbol, block* sheet) {
  const std::string name = NameOf(c);
  const std::string symbolName = LibCompName(symbol);
  const bool pld = symbol->GetFlag(kPldFlag);
  for (const char* attribute : {"DLYBIN", "JEDEC"}) {
    const bool onInstance = q_get_attribute(sheet, attribute, c) != nullptr;
    if (pld && !onInstance && BlockAttribute(symbol, attribute) == nullptr) {
      qReportCheckerMsg(5225, sheet, "com", name.c_str(), name.c_str(), symbolName.c_str(), "PLDMOD", attribute);
    } else if (!pld && onInstance) {
      qReportCheckerMsg(5226, sheet, "com", name.c_str(), name.c_str(), attribute, symbolName.c_str(), "PLDMOD");
    }
  }
}

// First-pass rule for one component; one without a symbol is passed over. The power name is given
// before PowerInstanceNets and PldInstanceAttributes run, because both read the working name
// afresh and should see the new one.
void ComponentRulesA(object* o, int*, block* b, int) {
  auto* c = static_cast<component*>(o);
  block* symbol = c->GetSymbol();
  if (symbol == nullptr) return;
  std::string name = NameOf(c);
  if (symbol->GetBlockType() == 3) {
    // An unnamed component counts here too, since its empty name does not begin with '$'. Type 3
    // components get this test and none of those below.
    if (!StartsWithDollar(name) && CountConnections(c) == 1) {
      qReportCheckerMsg(5271, q_get_block(), "com", name.c_str(), name.c_str());
    }
    return;
  }
  const std::vector<pin*> pins = PinsOf(symbol);
  const int connections = CountConnections(c);
  // Just a surplus is reported: 5 connections on a symbol with 4 pins give 5233, while 3
  // connections on the same symbol pass.
  if (connections > static_cast<int>(pins.size())) {
    qReportCheckerMsg(5233, q_get_block(), "comp", name.c_str(), Unit(c->GetX()), Unit(c->GetY()),
                      LibCompName(symbol).c_str(), static_cast<int>(pins.size()), connections);
  }
  q_add_comp_cnts(c);
  if (q_ripper_symbol(symbol) != 0) RippedBits(c, symbol);
  // A generated name is replaced by the power name, a chosen one is kept and aliased. With power
  // "GND", an instance "$12" becomes GND, while "P1" stays P1 and the alias P1 to GND is added. An
  // instance with no working name gets neither.
  if (const char* power = qjGetCompBlkPwr(c, symbol); power != nullptr && qjcWorkingName(c) != nullptr) {
    if (StartsWithDollar(name)) {
      SetWorkingName(c, power);
    } else if (name != power) {
      q_alloc_alias(name.c_str(), power);
    }
  }
  if (symbol->GetBlockType() == 4) PowerInstanceNets(c, symbol);
  PldInstanceAttributes(c, symbol, b);
}

// ---- Component rules B ----

// The nets of the net's group: the net and the nets joined to it, through
// pins that share their name with another pin of the same component, and
// from the ripped pin of a ripper to the nets of its bit pins.
std::unordered_set<const net*> NetGroup(net* start) {
  std::unordered_set<const net*> group;
  std::vector<net*> pending{start};
  // Queues the nets joined to n that the group does not hold yet. A net enters the queue only when
  // its insertion succeeds, so nets that lead back to each other are expanded once and the walk
  // ends.
  const auto add = [&](net* n) {
    cell* nets = q_get_all_nets(n, nullptr);
    for (const cell* c = nets; c != nullptr; c = c->next) {
      auto* joined = static_cast<net*>(c->value);
      if (group.insert(joined).second) pending.push_back(joined);
    }
    qCellFree(nets);
  };
  // The start net is in the group before the walk begins, so add does not queue it a second time.
  group.insert(start);
  while (!pending.empty()) {
    net* n = pending.back();
    pending.pop_back();
    add(n);
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      component* owner = j->GetComponent();
      connection* record = j->GetConnection();
      if (owner == nullptr || record == nullptr || record->p == nullptr) continue;
      int flags = 0;
      const std::string pinName = Text(qjGetCompOrPinName(record->p, &flags, owner->GetBlock()));
      // The step through a ripper goes one way, from the ripped pin to the bit pins. From a bit
      // pin this is false, and just pins of the same name are reached.
      const bool ripped = (record->p->GetPinFlags() & kPinRipped) != 0 && owner->GetSymbol() != nullptr &&
                          q_ripper_symbol(owner->GetSymbol()) != 0;
      for (connection* other = owner->GetConnections(); other != nullptr; other = other->next) {
        if (other == record || other->p == nullptr) continue;
        bool reached = ripped && (other->p->GetPinFlags() & kPinBit) != 0;
        if (!reached) reached = Text(qjGetCompOrPinName(other->p, &flags, owner->GetBlock())) == pinName;
        if (!reached) continue;
        for (multi_net_connection* m = other->multi; m != nullptr; m = m->next) {
          if (m->n != nullptr && group.insert(m->n).second) pending.push_back(m->n);
        }
      }
    }
  }
  return group;
}

// Trades names between a port instance and the nets on its first connection. A port still called
// "$?" takes the net's name, so on net "CLK" it becomes CLK. A named port gives its name to a
// generated net, so "CLK" on net "$5" names that net and the unnamed nets joined to it. When both
// have names of their own, nothing changes here.
void PortInstance(component* c, block* symbol, block* runBlock) {
  connection* k = c->GetConnections();
  if (k == nullptr) return;
  for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
    if (m->j == nullptr || m->n == nullptr) continue;
    if (m->j->SegmentCount() != 1) {
      qReportCheckerMsg(5251, nullptr, nullptr, nullptr);
      continue;
    }
    if (StartsWithDollar(qjcWorkingName(m->n)) && runBlock != nullptr) {
      // The group is worked out just for a generated net, as the walk over all joined nets and
      // ripper pins is the costly part of this rule.
      const std::unordered_set<const net*> group = NetGroup(m->n);
      for (component* other : ComponentsOf(runBlock)) {
        // The port itself has to be skipped, because its own net is in the group and would match
        // at once.
        if (other == c || SymbolType(other) != 4 || other->GetConnections() == nullptr) continue;
        for (multi_net_connection* e = other->GetConnections()->multi; e != nullptr; e = e->next) {
          // Another type 4 component reaches the same group, so the net is left without a name and
          // no 5231 is given. The return also ends the walk over the joints that remain.
          if (e->n != nullptr && group.contains(e->n)) return;
        }
      }
    }
    const std::string n = NetNameAt(m->n, m->j, symbol);
    // Read again for each joint, because an earlier one may have replaced "$?" with a net name.
    // The port then counts as named for the joints that follow.
    const std::string name = NameOf(c);
    if (name == "$?") {
      if (StartsWithDollar(n)) {
        qReportCheckerMsg(5231, q_get_block(), "com", name.c_str(), Unit(c->GetX()), Unit(c->GetY()));
      } else {
        SetWorkingName(c, n);
      }
    } else if (StartsWithDollar(n) && !name.empty()) {
      NameUnnamedJoinedNets(m->n, name);
    }
  }
}

// Compares the signal at each bit pin with the bits that the pin's BIT value picks out of the bus.
// The bus name comes from the first ripped pin that has a connection with joints; without one
// there is nothing to compare with, and the method ends without a message.
void RipperSignals(component* c, block* symbol) {
  std::string bus;
  bool found = false;
  for (connection* k = c->GetConnections(); k != nullptr && !found; k = k->next) {
    if (k->p == nullptr || (k->p->GetPinFlags() & kPinRipped) == 0 || k->multi == nullptr) continue;
    // The last entry of the list gives the name, here for the bus and below for the bit pins.
    multi_net_connection* last = k->multi;
    while (last->next != nullptr) last = last->next;
    bus = NetNameFromJoints(last->n, last->j, symbol);
    found = true;
  }
  if (!found) return;
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    if (k->p == nullptr || (k->p->GetPinFlags() & kPinBit) == 0 || k->multi == nullptr) continue;
    // The BIT on the instance goes before the one on the symbol, which serves as the default. A
    // pin with neither is left out.
    const text* bit = q_get_inst_attribute("BIT", c, k->p);
    if (bit == nullptr) bit = q_get_attribute(symbol, "BIT", k->p);
    if (bit == nullptr) continue;
    multi_net_connection* last = k->multi;
    while (last->next != nullptr) last = last->next;
    const std::string n = NetNameFromJoints(last->n, last->j, symbol);
    const std::string value = bit->GetAttValue();
    const std::string members = Text(q_find_name_bits(value.c_str(), bus.c_str()));
    if (n == members) continue;
    const int wn = q_bus_width(n.c_str());
    const int wm = q_bus_width(members.c_str());
    // At equal widths the two names are taken for the same signals and tied by an alias, unless
    // both are one wide and already have the same first member. At different widths, a selection
    // of width 0 means the BIT value gave nothing usable from the bus and leads to 5256. Otherwise
    // the sizes clash: a net 2 wide against 4 selected bits gives 5260.
    if (wn == wm) {
      if (wn == 1 && FirstMember(n) == FirstMember(members)) continue;
      q_alloc_alias(members.c_str(), n.c_str());
    } else if (wm != 0) {
      qReportCheckerMsg(5260, nullptr, nullptr, nullptr, n.c_str(), members.c_str());
    } else {
      qReportCheckerMsg(5256, nullptr, nullptr, nullptr, value.c_str(), bus.c_str());
    }
  }
}

// The instance's REFDES for 5247: the first that is no occurrence
// placeholder while HATS is on; null for none.
const text* Refdes(component* c) {
  const bool hats = qjHatModeOn() != 0;
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE || !EqualsIgnoringCase(t->GetString(), "REFDES")) continue;
    // With HATS off, a placeholder is accepted like another REFDES.
    if (hats && qjAttrIsPlaceHolder(t) != 0) continue;
    return t;
  }
  return nullptr;
}

// Compares the width of each connected pin with that of the net it meets, and notes in seen
// whether some pin met a net at all. A component with pins of which none did is reported at the
// end, with 5247 when it has a REFDES and 5246 when it has none.
void PinNets(component* c, block* symbol) {
  const bool arrayed = q_attr_exists("$ARRAY", c, nullptr) != 0;
  const bool ripper = q_ripper_symbol(symbol) != 0;
  const std::string name = NameOf(c);
  const std::string symbolName = LibCompName(symbol);
  // A named port (not "$?") is measured by its own name.
  const bool portNamed = symbol->GetBlockType() == 4 && qjGetCompBlkPwr(c, symbol) == nullptr &&
                         qjcWorkingName(c) != nullptr && name != "$?";
  const std::vector<pin*> pins = PinsOf(symbol);
  bool seen = false;
  for (pin* p : pins) {
    connection* k = c->GetConnection(p);
    // One open pin is no finding by itself; it matters just when no pin of the component has a
    // net.
    if (k == nullptr) continue;
    const std::string pinName = NameOf(p);
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
      if (m->n == nullptr) continue;
      seen = true;
      const std::string n = NetNameAt(m->n, m->j, symbol);
      // The test after this one reads the busByte of the net's first segment, so a net without
      // segments must leave before it. The return ends the check of the whole component, so one
      // such net gives a single 5252.
      if (m->n->GetSegments() == nullptr) {
        const std::string netName = NameOf(m->n);
        qReportCheckerMsg(5252, q_get_block(), "net", netName.c_str(), netName.c_str());
        return;
      }
      if (StartsWithDollar(n) && m->n->GetSegments()->busByte != 0 && !ripper) {
        qReportCheckerMsg(5232, nullptr, nullptr, nullptr, n.c_str());
      }
      const int wn = q_bus_width(n.c_str());
      if (wn == 0) qReportCheckerMsg(5230, nullptr, nullptr, nullptr, n.c_str());
      // The flag goes before the name: a named pin with kPinSingleWidth counts as 1 even if its
      // name alone would give 8. For a named port, the width of the instance's name then replaces
      // both.
      int wp = qjcWorkingName(p) != nullptr && (p->GetPinFlags() & kPinSingleWidth) != 0
                   ? 1
                   : q_bus_width(pinName.c_str());
      if (portNamed) wp = q_bus_width(name.c_str());
      if (wp == 0) {
        if (portNamed) {
          qReportCheckerMsg(5230, symbol, "com", name.c_str(), name.c_str());
        } else {
          qReportCheckerMsg(5230, symbol, "pin", pinName.c_str(), pinName.c_str());
        }
      }
      // A net 8 wide at a pin 1 wide gives 5249 on an ordinary component. Components with $ARRAY
      // and rippers are let off; for rippers, RipperSignals compares the widths at the bit pins.
      if (wn != wp && !arrayed && !ripper) {
        const double x = m->j != nullptr ? Unit(m->j->x) : 0.0;
        const double y = m->j != nullptr ? Unit(m->j->y) : 0.0;
        qReportCheckerMsg(5249, q_get_block(), portNamed ? "com" : "pin", name.c_str(),
                          portNamed ? name.c_str() : pinName.c_str(), name.c_str(), x, y, n.c_str());
      }
    }
  }
  // A symbol without pins has nothing to connect, so its component is not reported as unconnected.
  if (pins.empty() || seen) return;
  if (const text* refdes = Refdes(c)) {
    qReportCheckerMsg(5247, q_get_block(), "com", name.c_str(), name.c_str(), refdes->GetAttValue().c_str(),
                      symbolName.c_str(), Unit(c->GetX()), Unit(c->GetY()));
  } else {
    qReportCheckerMsg(5246, q_get_block(), "com", name.c_str(), name.c_str(), symbolName.c_str(),
                      Unit(c->GetX()), Unit(c->GetY()));
  }
}

// Second-pass rule for one component, run after the A rules have named components and nets over
// the block. PortInstance comes before PinNets, because it can replace "$?" with the net's name
// and PinNets then measures the port by that name.
void ComponentRulesB(object* o, int*, block*, int) {
  auto* c = static_cast<component*>(o);
  block* symbol = c->GetSymbol();
  if (symbol == nullptr || symbol->GetBlockType() == 3) return;
  if (symbol->GetBlockType() == 4 && qjGetCompBlkPwr(c, symbol) == nullptr) PortInstance(c, symbol, Run().runBlock);
  if (q_ripper_symbol(symbol) != 0) RipperSignals(c, symbol);
  PinNets(c, symbol);
}

// ---- Duplicate names ----

bool TakesPartInNames(component* c) {
  // Type 4 instances with a power name are left out because sharing a name is normal for them:
  // ComponentRulesA gives the power name to generated instances, so two ground symbols may both be
  // called GND.
  const block* symbol = c->GetSymbol();
  if (symbol == nullptr || symbol->GetBlockType() == 3) return false;
  return !(symbol->GetBlockType() == 4 && qjGetCompBlkPwr(c, c->GetSymbol()) != nullptr);
}

// Each pair of components of one name is reported from both sides, in list
// order. The sharers of a name are found in a list sorted by name (list
// order kept within a name), so that large sheets stay linear and hold a
// pair of pointers per component.
void DuplicateNames(block* b) {
  struct Named {
    const char* name;
    component* c;
  };
  std::vector<Named> parts;
  {
    // The inner scope lets the component list go before the index below is built.
    const std::vector<component*> components = ComponentsOf(b);
    parts.reserve(components.size());
    for (component* c : components) {
      if (!TakesPartInNames(c)) continue;
      const char* name = qjcWorkingName(c);
      parts.push_back({name != nullptr ? name : "", c});
    }
  }
  // The places of the parts by name, list order among equal names: a sort
  // of small numbers instead of a stable sort of copies (a large sheet's
  // check holds no second list and no sort buffer).
  std::vector<uint32_t> byName(parts.size());
  for (uint32_t i = 0; i < byName.size(); ++i) byName[i] = i;
  // The places refer into parts, which must not change from here on. For names A, B, A the order
  // becomes 0, 2, 1.
  std::sort(byName.begin(), byName.end(), [&parts](uint32_t x, uint32_t y) {
    const int order = std::strcmp(parts[x].name, parts[y].name);
    return order != 0 ? order < 0 : x < y;
  });
  // equal_range compares a place with a name in both directions, hence the two operators. Both use
  // strcmp as the sort does; another order would make the search miss sharers.
  struct ByName {
    const std::vector<Named>& parts;
    bool operator()(uint32_t x, const char* name) const { return std::strcmp(parts[x].name, name) < 0; }
    bool operator()(const char* name, uint32_t x) const { return std::strcmp(name, parts[x].name) < 0; }
  };
  for (const Named& part : parts) {
    // Ports still called "$?" were given no name, so sharing that string does not make them
    // duplicates.
    if (std::strcmp(part.name, "$?") == 0) continue;
    component* c = part.c;
    // For names A, B, A the range of the first part holds places 0 and 2. Place 0 is the part
    // itself, so it reports one 5245, and the third part reports the other. Three sharers of a
    // name give six messages.
    const auto [first, last] = std::equal_range(byName.begin(), byName.end(), part.name, ByName{parts});
    for (auto it = first; it != last; ++it) {
      component* d = parts[*it].c;
      if (d == c) continue;
      qReportCheckerMsg(5245, q_get_block(), "com", part.name, Unit(c->GetX()), Unit(c->GetY()), Unit(d->GetX()),
                        Unit(d->GetY()), part.name);
    }
  }
}

// ---- Labels ----

void LabelText(object* o, int*, block* b, int) {
  const auto* label = static_cast<const text*>(o);
  const std::string own = label->GetString();
  const std::string value = Text(resolve_it(b, own.c_str()));
  const double x = Unit(label->GetX()), y = Unit(label->GetY());
  if (value == "?") qReportCheckerMsg(5209, nullptr, nullptr, nullptr);
  if (q_bus_width(value.c_str()) == 0) qReportCheckerMsg(5229, nullptr, nullptr, nullptr, value.c_str(), x, y);
  const net_comp_or_pin* owner = label->GetOwner();
  const bool onNet = owner != nullptr && (owner->GetType() == OBJ_NET || owner->GetType() == OBJ_WIRE);
  // Tests the string as written, because the resolved value need not begin with '&' any more. Such
  // a label on a net's segment with busByte 0 gives 5229 even when its resolved width is fine.
  if (onNet && label->GetSegment() != nullptr && label->GetSegment()->busByte == 0 && own.starts_with("&")) {
    qReportCheckerMsg(5229, nullptr, nullptr, nullptr, own.c_str(), x, y);
  }
}

// ---- Symbols ----

void SymbolRule(block* owner, block* symbol, int user) {
  // The tests narrow by block type: emptiness for each symbol, overlapping bus pins for those not
  // of type 3, and the pin count for type 4 alone.
  const std::string symbolName = LibCompName(symbol);
  if (symbol->GetObjects().empty()) qReportCheckerMsg(5220, nullptr, nullptr, nullptr, symbolName.c_str());
  if (symbol->GetBlockType() == 3) return;
  OverlappingBusPins(owner, symbol, user);
  if (symbol->GetBlockType() != 4) return;
  // A type 4 symbol is expected to have exactly one pin. None gives 5212, unless IsEmpty holds for
  // the symbol, and two or more give 5213.
  const size_t pins = PinsOf(symbol).size();
  if (pins == 0 && !symbol->IsEmpty()) qReportCheckerMsg(5212, nullptr, nullptr, nullptr, symbolName.c_str());
  if (pins >= 2) qReportCheckerMsg(5213, nullptr, nullptr, nullptr, symbolName.c_str());
}

// ---- Long texts ----

int LongTextLimit() {
  // The setting is looked up on each call, so the loops below fetch it once and hand it on. A
  // negative value turns the test off.
  return static_cast<int>(Qrl::iAppConfigurationUtils::Instance().GetValue("LONG_LINE_ERRORS"));
}

// The text as shown: a free text's string, or an attribute or label with its value.
std::string ShownText(const text* t) { return t->GetType() == OBJ_TEXT ? t->GetString() : t->GetCombinedText(); }

// A hierarchical name counts by its last part, resolved.
bool IsLong(const std::string& t, int limit) {
  // A text of exactly the limit passes: with a limit of 31, 31 characters are accepted and 32 are
  // long.
  if (limit < 0 || t.size() <= static_cast<size_t>(limit)) return false;
  if (t.find('\\') == std::string::npos) return true;
  const std::string copy = t;
  // With a limit of 8, "TOP\SUB\CLK" has 11 characters, but its last part CLK has 3 and passes if
  // it resolves to itself. The resolved length decides, so a short parameter with a long value is
  // still long.
  const std::string last = Text(q_remove_hierarchy(copy.c_str()));
  return Text(resolve_it(nullptr, last.c_str())).size() > static_cast<size_t>(limit);
}

// Carries the limit into the table walk and the finding out of it, through the untyped pointer of
// kzHashForEach. Once found is set it stays set, so one scan can serve several tables in turn.
struct OatScan {
  int limit;
  bool found = false;
};

// A table item: its key "C word1 word2", tested as word2 followed by the
// value. Answers 0 to stop the walk at a long one.
int LongItem(void* value, void* key, void* scan, void*) {
  auto& s = *static_cast<OatScan*>(scan);
  const auto* item = static_cast<const WhichHatHashItems*>(value);
  const char* k = static_cast<const char*>(key);
  std::string second;
  if (k != nullptr && *k != '\0') {
    // After the key character: skip one word, then take the next.
    const char* at = k + 1;
    // For the key "C U1 REFDES" the first round steps over U1 and the second keeps REFDES. A key
    // with fewer words leaves the string empty, as the scan stops at the terminator.
    for (int word = 0; word < 2; ++word) {
      while (*at == ' ' || *at == '\t' || *at == '\n') ++at;
      const char* end = at;
      while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n') ++end;
      if (word == 1) second.assign(at, end);
      at = end;
    }
  }
  // The value follows without a separator: REFDES with the value U100 is tested as "REFDESU100",
  // 10 characters.
  if (item != nullptr && item->value != nullptr) second += item->value;
  if (IsLong(second, s.limit)) {
    s.found = true;
    return 0;
  }
  return 1;
}

bool LongItems(kzHashTable* table, OatScan& scan) {
  if (table != nullptr) kzHashForEach(table, &LongItem, &scan, nullptr);
  return scan.found;
}

}  // namespace

// In mode 1 gives power names to type 4 symbols and to the components that use them. In another
// mode it clears the names of the symbols and components it walks, whatever their type. Symbol and
// instance names are set separately, so an instance can carry a NETNAME of its own.
void PowerNames(block* b, int mode) {
  qjcForAllSyms(
      [](block*, block* symbol, int m) {
        if (m != 1) {
          SetSymbolPowerName(symbol, nullptr);
          return;
        }
        if (symbol->GetBlockType() != 4) return;
        std::string power;
        // Kept apart from the string, so that a NETNAME with an empty value still counts as found.
        bool found = false;
        for (object* o : symbol->GetObjects()) {
          if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) continue;
          const auto* t = static_cast<const text*>(o);
          // The loop goes on after a match, so the last one counts: GND followed by NETNAME with
          // the value AGND gives AGND.
          if (t->GetOwner() == nullptr && PowerNameOf(t, power)) found = true;
        }
        if (found) SetSymbolPowerName(symbol, power.c_str());
      },
      b, 0, mode);
  for (component* c : ComponentsOf(b)) {
    if (mode != 1) {
      SetComponentPowerName(c, nullptr);
      continue;
    }
    if (SymbolType(c) != 4) continue;
    std::string power;
    bool found = false;
    for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (PowerNameOf(t, power)) found = true;
    }
    if (found) SetComponentPowerName(c, power.c_str());
  }
}

void PldFlags(block* b, int mode) {
  qjcForAllSyms(
      [](block*, block* symbol, int m) {
        if (m != 1) {
          // The flag is set below just for symbols with an ownerless PLDMOD, so a symbol without
          // ownerless attributes has nothing from this method to take back.
          if (HasBlockAttribute(symbol)) symbol->SetFlag(kPldFlag, false);
          return;
        }
        if (BlockAttribute(symbol, "PLDMOD") != nullptr) symbol->SetFlag(kPldFlag, true);
        // Only symbols that are not PLDs go on. For them, DLYBIN and JEDEC on the symbol each give
        // a 5224, so a symbol with both gets two messages.
        if (symbol->GetFlag(kPldFlag)) return;
        const std::string symbolName = LibCompName(symbol);
        for (const char* attribute : {"DLYBIN", "JEDEC"}) {
          if (BlockAttribute(symbol, attribute) != nullptr) {
            qReportCheckerMsg(5224, nullptr, nullptr, nullptr, symbolName.c_str(), attribute, "PLDMOD");
          }
        }
      },
      b, 0, mode);
}

// Each pass is handed the whole block before the next one starts, which the B rules need: a net
// may have been named from a component that comes later in the list. The abort flag is looked at
// between passes.
void ObjectRules(block* b) {
  qjcForAllObjs(&ComponentRulesA, OBJ_COMPONENT, b, 1, 0);
  if (Run().aborted) return;
  qjcForAllObjs(&ComponentRulesB, OBJ_COMPONENT, b, 1, 0);
  if (Run().aborted) return;
  // Type 3 blocks, and blocks for which qjGetCompBlkPwr gives a power name, have no duplicate-name
  // test.
  if (b->GetBlockType() != 3 && qjGetCompBlkPwr(nullptr, b) == nullptr) DuplicateNames(b);
  if (Run().aborted) return;
  qjcForAllObjs(&LabelText, OBJ_LABEL, b, 1, 0);
}

void SymbolRules(block* b) { qjcForAllSyms(&SymbolRule, b, 0, 0); }

// Reports an alias whose two names stand in two different labels of the sheet's symbol. The labels
// are resolved once up front, since they are searched again for each alias. It needs the aliases
// of the component rules, so it has to run after them.
void AliasRule(block* /*b*/, block* sheetSymbol) {
  if (sheetSymbol == nullptr) return;
  std::vector<std::string> labels;
  for (object* o : sheetSymbol->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_LABEL) continue;
    labels.push_back(Text(resolve_it(sheetSymbol, q_text_display_string(static_cast<const text*>(o)))));
  }
  for (const alias_info* a = q_get_aliases(); a != nullptr; a = a->next) {
    const char* first = a->first != nullptr ? a->first : "";
    const char* second = a->second != nullptr ? a->second : "";
    for (size_t i = 0; i < labels.size(); ++i) {
      if (q_bus_contains(labels[i].c_str(), first) == 0) continue;
      for (size_t j = 0; j < labels.size(); ++j) {
        // A single bus label that contains both names is accepted, hence j != i. With the alias A
        // to B, the labels A and B give 5261 in whichever order they stand, because i runs over
        // each label.
        if (j != i && q_bus_contains(labels[j].c_str(), second) != 0) {
          qReportCheckerMsg(5261, nullptr, nullptr, nullptr, first, second);
        }
      }
    }
  }
}

int LongStrings(block* b, bool report) {
  // Most sheets hold no long text: the gathered texts tell, without a walk
  // of the whole list; the reports follow in list order.
  const int limit = LongTextLimit();
  if (limit < 0) return 0;
  const auto anyLong = [b, limit](int type) {
    const std::vector<object*>& texts = ObjectsOfTypeInPlace(b, type);
    return std::any_of(texts.begin(), texts.end(),
                       [limit](const object* o) { return IsLong(ShownText(static_cast<const text*>(o)), limit); });
  };
  // These must be the same three types that q_long_strings looks at. A type missing here would let
  // its long texts go by without a report.
  if (!anyLong(OBJ_TEXT) && !anyLong(OBJ_ATTRIBUTE) && !anyLong(OBJ_LABEL)) return 0;
  return q_long_strings(b, report ? 1 : 0);
}

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

int q_long_strings(block* b, int report) {
  if (b == nullptr) return 0;
  const int limit = LongTextLimit();
  for (object* o : b->GetObjects()) {
    if (o == nullptr) continue;
    const int type = o->GetType();
    if (type != OBJ_TEXT && type != OBJ_ATTRIBUTE && type != OBJ_LABEL) continue;
    const std::string shown = ShownText(static_cast<const text*>(o));
    if (!IsLong(shown, limit)) continue;
    // Without a report the first long text settles the answer. With one, the walk goes on to the
    // end and 0 is returned even after messages.
    if (report == 0) return 1;
    // The message shows at most the first 127 characters, though the test used the whole text.
    qReportCheckerMsg(2264, nullptr, nullptr, nullptr, shown.substr(0, 127).c_str(), limit);
  }
  return 0;
}

// Looks first at the occurrence values held by the block's attributes, then at the tables of the
// set, by symbol, path and sheet, and stops at the first long one. The first part is done even
// when there is no set.
int q_long_oats(WhichHats* set, block* b) {
  if (b == nullptr || qjHatModeOn() == 0 || b->GetKind() != KIND_SCHEMATIC) return 0;
  const int limit = LongTextLimit();
  for (object* o : b->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) continue;
    for (const HatString* h = static_cast<const text*>(o)->GetOccurrenceItems(); h != nullptr; h = h->next) {
      // Here the value is tested alone, while LongItem counts the attribute name with it.
      if (h->text != nullptr && IsLong(h->text, limit)) return 1;
    }
  }
  if (set == nullptr || set->name == nullptr) return 0;
  OatScan scan{limit};
  for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
    for (WhichPaths* p = s->paths; p != nullptr; p = p->next) {
      if (LongItems(p->pathTable, scan)) return 1;
      for (WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) {
        if (LongItems(sh->attributes, scan) || LongItems(sh->dates, scan)) return 1;
      }
    }
  }
  return 0;
}
