// Pass-through pins and their joints, ripper pin marking with its messages
// (5257, 5258, 5268), the pass-through attribute rule (5241) and the pin
// check of a sheet against its own symbol (5237, 5248, 5272).
#include "sheetfiles/checker/pass_through.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/core/block.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_texts_internal.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "runtime/flat_strings.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/io/read_seam.h"

namespace Qrl::Checker {

namespace {

// Marks the pins that share a label name and the pins of rippers, copies these marks to the
// joints, and checks a sheet against a list of pin names. The marks travel from pin to joint, so
// q_set_passthru_pins must run before q_set_passthru_joints and MarkRipperPins before
// SetRipperJoints. CheckPassThroughAttributes also reads the pass-through marks. A step registered
// at load time lets the reading code mark a symbol too. qjcCheckPins works by itself: it strikes
// off the names that net labels and ports account for, reports mismatches and frees the list.
void SetJointFlag(joint* j, uint32_t flag, bool on) { j->flags = on ? (j->flags | flag) : (j->flags & ~flag); }

// Calls fn(pin, joint) for each joint that reaches a pin of the component.
template <class Fn>
void ForEachPinJoint(component* c, Fn fn) {
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    // Connections without a pin and entries without a joint are dropped here, so fn can use both
    // pointers without testing them.
    if (k->p == nullptr) continue;
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
      if (m->j != nullptr) fn(k->p, m->j);
    }
  }
}

// The symbol's name without its library.
std::string BareName(const block* b) { return b->GetName() != nullptr ? b->GetName() : ""; }

// NAME and VALUE of an attribute's display text, resolved.
void NameAndValue(const block* symbol, const text* t, std::string& name, std::string& value) {
  const char* resolved = resolve_it(symbol, q_text_display_string(t));
  // The copy makes both calls below split the same text, however long the resolved pointer stays
  // valid.
  const std::string whole = resolved != nullptr ? resolved : "";
  name = q_attr_name(whole.c_str());
  value = q_attr_value(whole.c_str());
}

// Compares attribute values; attribute names are compared exactly by the caller. Characters
// outside a to z must match as they are.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Unlinks the cell from the list and frees it with its text.
void RemoveCell(cell** list, cell* victim) {
  // Walking by the address of the link lets the first cell be taken out like another one, with the
  // caller's list head updated in place.
  for (cell** at = list; *at != nullptr; at = &(*at)->next) {
    if (*at != victim) continue;
    *at = victim->next;
    qStringFree(victim->value);
    // The links are cleared so that q_free_clls gets a single cell, without the rest of the list
    // or the text already freed above.
    victim->next = nullptr;
    victim->value = nullptr;
    q_free_clls(victim);
    return;
  }
}

}  // namespace

void MarkRipperPins(block* /*b*/, block* symbol, int /*user*/) {
  const std::vector<pin*> pins = PinsOf(symbol);
  // Old marks go first, before the ripper test. A symbol that is no ripper, or whose WHICHRIPPED
  // leads nowhere, thus ends with no pin marked.
  for (pin* p : pins) SetPinFlag(p, kPinRipped | kPinBit, false);
  if (q_ripper_symbol(symbol) == 0) return;
  const text* which = q_get_attribute(symbol, "WHICHRIPPED", nullptr);
  if (which == nullptr) {
    qReportCheckerMsg(5258, nullptr, nullptr, nullptr, BareName(symbol).c_str());
    return;
  }
  const std::string wanted = which->GetAttValue();
  pin* ripped = nullptr;
  bool labelled = false;
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_LABEL) continue;
    const auto* t = static_cast<const text*>(o);
    const char* resolved = resolve_it(symbol, q_text_display_string(t));
    if (resolved == nullptr || wanted != resolved) continue;
    labelled = true;
    // The first label equal to the wanted name ends the search even if no pin owns it. The pin
    // then stays null and 5257 follows.
    if (t->GetOwner() != nullptr && t->GetOwner()->GetType() == OBJ_PIN) ripped = static_cast<pin*>(t->GetOwner());
    break;
  }
  if (!labelled || ripped == nullptr) {
    qReportCheckerMsg(5257, nullptr, nullptr, nullptr, wanted.c_str());
    return;
  }
  SetPinFlag(ripped, kPinRipped, true);
  for (pin* p : pins) {
    // Both flags were cleared above, so this passes over the ripped pin, which needs no BIT of its
    // own.
    if ((p->GetPinFlags() & (kPinRipped | kPinBit)) != 0) continue;
    if (q_get_attribute(symbol, "BIT", p) != nullptr) {
      SetPinFlag(p, kPinBit, true);
    } else {
      const std::optional<std::string> name = PinLabelName(p);
      qReportCheckerMsg(5268, nullptr, nullptr, nullptr, name ? name->c_str() : "", BareName(symbol).c_str());
    }
  }
}

// Copies the ripper marks of the symbol's pins to the joints of one component, so MarkRipperPins
// must have been run on the symbol. Both flags are written either way, which also clears those
// left from an earlier run.
void SetRipperJoints(object* o, int* /*user*/, block* /*b*/, int /*unused*/) {
  auto* c = static_cast<component*>(o);
  if (c->GetSymbol() == nullptr || q_ripper_symbol(c->GetSymbol()) == 0) return;
  ForEachPinJoint(c, [](const pin* p, joint* j) {
    SetJointFlag(j, kJointBit, (p->GetPinFlags() & kPinBit) != 0);
    SetJointFlag(j, kJointRipped, (p->GetPinFlags() & kPinRipped) != 0);
  });
}

void CheckPassThroughAttributes(block* /*b*/, block* symbol, int /*user*/) {
  // Pins of one label name, in list order; only pass-through pins count.
  std::unordered_map<std::string, std::vector<pin*>> groups;
  // The map has no fixed order. This list keeps the names as they first appear, so the messages
  // come out in the order of the pins.
  std::vector<std::string> order;
  for (pin* p : PinsOf(symbol)) {
    if ((p->GetPinFlags() & kPinPassThrough) == 0) continue;
    const std::optional<std::string> name = PinLabelName(p);
    if (!name) continue;
    auto [it, added] = groups.try_emplace(*name);
    if (added) order.push_back(*name);
    it->second.push_back(p);
  }
  const std::string symbolName = LibCompName(symbol);
  for (const std::string& name : order) {
    const std::vector<pin*>& pins = groups[name];
    for (size_t i = 0; i < pins.size(); ++i) {
      for (const text* a = pins[i]->GetFirstText(); a != nullptr; a = a->GetNext()) {
        if (a->GetType() != OBJ_ATTRIBUTE) continue;
        std::string n, v;
        NameAndValue(symbol, a, n, v);
        // Starting after i compares each pair of pins once. Two pins of one name with TYPE=in and
        // TYPE=out give one 5241, while "in" and "IN" agree. An attribute that just one of the
        // pins has gives no message.
        for (size_t j = i + 1; j < pins.size(); ++j) {
          for (const text* b = pins[j]->GetFirstText(); b != nullptr; b = b->GetNext()) {
            if (b->GetType() != OBJ_ATTRIBUTE) continue;
            std::string bn, bv;
            NameAndValue(symbol, b, bn, bv);
            if (bn == n && !EqualIgnoringCase(bv, v)) {
              qReportCheckerMsg(5241, nullptr, nullptr, nullptr, symbolName.c_str(), name.c_str());
            }
          }
        }
      }
    }
  }
}

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

void q_set_passthru_pins(block* /*unused*/, block* symbol, int /*unused2*/) {
  if (symbol == nullptr) return;
  const std::vector<pin*> pins = PinsOf(symbol);
  // Cleared first, so a pin that has lost its partner since the last call does not keep the mark.
  for (pin* p : pins) SetPinFlag(p, kPinPassThrough, false);
  // Every pin whose label name another pin shares is marked: the same as
  // comparing each unmarked pin with the pins after it, in one pass.
  std::unordered_map<std::string, pin*> first;
  for (pin* p : pins) {
    const std::optional<std::string> name = PinLabelName(p);
    if (!name) continue;
    // The map keeps the first pin of each name, and the first pin is marked when a second one
    // turns up. With pins A, B, A the third finds the first, both are marked, and B stays clear.
    auto [it, added] = first.try_emplace(*name, p);
    if (added) continue;
    SetPinFlag(it->second, kPinPassThrough, true);
    SetPinFlag(p, kPinPassThrough, true);
    // Raised for the run as a whole and not lowered here, so one symbol with shared names is
    // enough.
    Run().passthroughFound = true;
  }
}

namespace {

// A symbol read from its file, or whose pins a save renamed, has its
// pass-through pins marked: installed when the library is loaded.
[[maybe_unused]] const bool g_passThroughStep = [] {
  // The constant exists for its initialiser, which registers the step during static
  // initialisation. The wrapper fills in the two arguments that q_set_passthru_pins does not use.
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kSymbolPassThroughPins,
                               [](block* symbol) { q_set_passthru_pins(nullptr, symbol, 0); });
  return true;
}();

}  // namespace

void q_set_passthru_joints(component* c, int* /*unused*/, block* /*unused2*/) {
  if (c == nullptr) return;
  ForEachPinJoint(c, [](const pin* p, joint* j) {
    // The flag is cleared as well as set, so a later call replaces what an earlier one left on the
    // joint.
    SetJointFlag(j, kJointPassThrough, (p->GetPinFlags() & kPinPassThrough) != 0);
  });
}

// Takes over the list: past the null test, each way out frees it and sets the caller's pointer to
// null, so no cell may be used afterwards. With write 0 mismatches are reported; otherwise lines
// are written for the labels that are matched. The steps shrink the list in turn, so the last one
// sees the names that neither labels nor ports accounted for.
void qjcCheckPins(block* b, cell** list, int write) {
  if (list == nullptr) return;
  if (b == nullptr) {
    q_StrCellFree(*list);
    *list = nullptr;
    return;
  }
  // 1. Pins of the loaded symbol of the sheet's name named by a parameter.
  if (write == 0 && b->GetBlockType() == 0) {
    for (block* symbol : q_dtypes[KIND_SYMBOL].blocks) {
      if (symbol == nullptr || symbol->GetName() == nullptr || b->GetName() == nullptr ||
          std::strcmp(symbol->GetName(), b->GetName()) != 0) {
        continue;
      }
      for (pin* p : PinsOf(symbol)) {
        const text* label = p->GetLabelStruct();
        // The message is given for each such pin, so three of them give three 5272.
        if (label != nullptr && label->GetCombinedText().starts_with("&")) {
          qReportCheckerMsg(5272, nullptr, nullptr, nullptr, LibCompName(symbol).c_str());
        }
      }
      break;
    }
  }

  std::vector<component*> ports;
  std::unordered_set<std::string> portNames;
  std::vector<net*> nets;
  for (object* o : b->GetObjects()) {
    if (o == nullptr) continue;
    if (o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE) nets.push_back(static_cast<net*>(o));
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = static_cast<component*>(o);
    if (c->GetSymbol() == nullptr || c->GetSymbol()->GetBlockType() != 4) continue;
    ports.push_back(c);
    // Collected before the labels are handled, because step 2 has to know which names a port will
    // claim in step 3.
    if (const char* name = qjcWorkingName(c)) portNames.insert(name);
  }

  // 2. Net labels: the first entry equal to a label's name leaves the list.
  std::unordered_map<std::string_view, std::vector<cell*>> entries;
  // The keys are views of the cells' own text, so no cell may be freed while the map is in use.
  // That is why matched cells are gathered in a set and freed after the label loop.
  for (cell* c = *list; c != nullptr; c = c->next) {
    if (c->value != nullptr) entries[static_cast<const char*>(c->value)].push_back(c);
  }
  std::unordered_map<std::string_view, size_t> taken;
  std::unordered_set<cell*> removed;
  for (net* n : nets) {
    for (const text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetType() != OBJ_LABEL) continue;
      const char* resolved = resolve_it(b, q_text_display_string(t));
      const std::string d = resolved != nullptr ? resolved : "";
      auto it = entries.find(d);
      if (it == entries.end()) continue;
      // Counts the entries of this name already used. With two entries A and three labels A, the
      // first two labels take one entry each, and the third finds the count at 2 and is skipped.
      size_t& next = taken[it->first];
      if (next >= it->second.size()) continue;
      // The entry is left for the port of that name. Taking it here would make step 3 miss it and
      // report 5237.
      if (portNames.contains(d)) continue;
      if (write != 0) qjcDiskFull(qjcPrintf("P ? %s\nI %s ? %s\n", d.c_str(), d.c_str(), d.c_str()));
      removed.insert(it->second[next++]);
    }
  }
  for (cell** at = list; *at != nullptr;) {
    cell* c = *at;
    // The link pointer moves on just when a cell stays. After a removal it already points at the
    // next cell, so neighbours that both leave are handled.
    if (!removed.contains(c)) {
      at = &c->next;
      continue;
    }
    *at = c->next;
    qStringFree(c->value);
    c->next = nullptr;
    c->value = nullptr;
    q_free_clls(c);
  }

  // 3. Power and port symbols.
  for (component* c : ports) {
    const char* name = qjcWorkingName(c);
    cell* entry = q_find_name_in_list(0, 0, name != nullptr ? name : "", *list);
    if (entry != nullptr) {
      // One port uses up one entry. With a single entry CLK and two ports CLK, the second finds
      // nothing and gives 5237, unless it has a power name.
      RemoveCell(list, entry);
    } else if (write == 0 && qjGetCompBlkPwr(c, c->GetSymbol()) == nullptr) {
      qReportCheckerMsg(5237, b, "com", name, name != nullptr ? name : "",
                        Qrl::Metrics::Resolutions::Env2CurrUnit(c->GetX()),
                        Qrl::Metrics::Resolutions::Env2CurrUnit(c->GetY()));
    }
  }

  // 4. Pins no net reaches, on a one-sheet schematic.
  if (write == 0 && *list != nullptr && Qrl::iAppConfigurationUtils::Instance().GetMode("XTRAERRS") != 0 &&
      b->GetSheetId() == 1 && !GetCheckerFiles().SheetExists(b, 2)) {
    // Limited to a sheet 1 without a sheet 2, since on a schematic of several sheets another sheet
    // may hold the net for the pin.
    const std::string sheetName = LibCompName(b);
    for (cell* c = *list; c != nullptr; c = c->next) {
      qReportCheckerMsg(5248, nullptr, nullptr, nullptr, c->value != nullptr ? static_cast<const char*>(c->value) : "",
                        sheetName.c_str(), static_cast<const char*>(b->GetSheetName()));
    }
  }

  q_StrCellFree(*list);
  *list = nullptr;
}
