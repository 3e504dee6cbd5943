// Names the checker gives: names from labels with their checks (5227,
// 5228), the label-name cache, and the working names of nets, components
// and pins with the messages of the name pass (5214, 5222, 5223).
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "runtime/kzstr.h"
#include "runtime/flat_strings.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/io/sheet_format.h"

namespace Qrl::Checker {

namespace {

std::string Resolved(const block* b, const char* name) {
  const char* r = resolve_it(b, name);
  return r != nullptr ? r : "";
}

// A label's display text, resolved against its owner's block.
std::string ResolvedLabel(const text* t) {
  const block* b = t->GetOwner() != nullptr ? t->GetOwner()->GetBlock() : nullptr;
  return Resolved(b, q_text_display_string(t));
}

template <class Fn>
void ForEachLabel(const net_comp_or_pin* o, Fn fn) {
  for (const text* t = o->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_LABEL) fn(const_cast<text*>(t));
  }
}

// The segments of the label's run of wire, beyond its own segment: reached
// through corner, straight and junction joints over net segments.
std::unordered_set<const segment*> RunOfWire(const text* label) {
  std::unordered_set<const segment*> collected;
  const segment* start = label->GetSegment();
  if (label->GetOwner() == nullptr || start == nullptr) return collected;
  std::vector<const joint*> pending{start->first, start->second};
  std::unordered_set<const joint*> seen;
  while (!pending.empty()) {
    const joint* j = pending.back();
    pending.pop_back();
    if (j == nullptr || !seen.insert(j).second) continue;
    const int type = j->Type();
    if (type != JOINT_CORNER && type != JOINT_STRAIGHT && type != JOINT_JUNCTION) continue;
    for (int i = 0; i < j->SegmentCount(); ++i) {
      const segment* s = j->Segment(i);
      if (s == nullptr || s == start || s->busByte != 0 || !collected.insert(s).second) continue;
      pending.push_back(s->first == j ? s->second : s->first);
    }
  }
  return collected;
}

// The last other label of the net on the label's run of wire whose text as
// shown differs from the label's; null when there is none.
const text* OtherLabelOnRun(const net* n, const text* label) {
  const std::unordered_set<const segment*> run = RunOfWire(label);
  if (run.empty()) return nullptr;
  const std::string shown = label->GetCombinedText();
  const text* other = nullptr;
  ForEachLabel(n, [&](const text* t) {
    if (t != label && run.contains(t->GetSegment()) && t->GetCombinedText() != shown) other = t;
  });
  return other;
}

// The name of a net or wire from its labels (see qjcLabelName).
std::string NetLabelName(net* n) {
  cell* nets = q_get_all_nets(n, nullptr);
  const text* chosen = get_largest_label(nets);
  std::string name;
  if (chosen != nullptr) {
    const std::string chosenName = ResolvedLabel(chosen);
    for (const cell* c = nets; c != nullptr; c = c->next) {
      ForEachLabel(static_cast<const net*>(c->value), [&](const text* t) {
        if (t == chosen || t->GetScope() == chosen->GetScope()) return;
        qReportCheckerMsg(5228, nullptr, nullptr, nullptr, ResolvedLabel(t).c_str(), chosenName.c_str());
      });
    }
    name = chosenName;
    CheckNetLabels(n, name);
  } else {
    const joint* first = n->GetJoints();
    segment* s = first != nullptr && first->SegmentCount() > 0 ? first->Segment(0) : nullptr;
    int unnamed = 0;
    const char* netName = qjGetNetName(n, s, &unnamed, 1);
    if (unnamed == 0) {
      const std::string full = netName != nullptr ? netName : "";
      const char* stripped = q_remove_hierarchy(full.c_str());
      name = Resolved(n->GetBlock(), stripped != nullptr ? stripped : "");
      CheckNetLabels(n, name);
    }
  }
  qCellFree(nets);
  return name;
}

// The name from the labels without the cache; nullopt when there is none.
std::optional<std::string> LabelName(object* o) {
  const int type = o->GetType();
  if (type == OBJ_NET || type == OBJ_WIRE) return NetLabelName(static_cast<net*>(o));
  if (type != OBJ_COMPONENT && type != OBJ_PIN) return std::nullopt;
  const text* label = static_cast<net_comp_or_pin*>(o)->GetLabelStruct();
  if (label == nullptr) return std::nullopt;
  return ResolvedLabel(label);
}

bool NonEmpty(const char* s) { return s != nullptr && *s != '\0'; }

// 5223 for a name holding a character of "<>=()".
void CheckNameCharacters(const block* b, const char* name) {
  const char* bad = std::strpbrk(name, "<>=()");
  if (bad != nullptr) qReportCheckerMsg(5223, nullptr, nullptr, nullptr, LibCompName(b).c_str(), static_cast<int>(*bad), name);
}

// The smallest id, as an unsigned number, of the nets joined to the net.
uint32_t SmallestJoinedId(net* n) {
  cell* nets = q_get_all_nets(n, nullptr);
  uint32_t smallest = static_cast<uint32_t>(n->GetId());
  for (const cell* c = nets; c != nullptr; c = c->next) {
    const auto id = static_cast<uint32_t>(static_cast<const net*>(c->value)->GetId());
    if (id < smallest) smallest = id;
  }
  qCellFree(nets);
  return smallest;
}

// "$<sheet><letter><id>", built piecewise (g++ 12 misreads a chain of +).
std::string GeneratedName(int sheet, char letter, uint32_t id) {
  std::string name(1, '$');
  name += std::to_string(sheet);
  name += letter;
  name += std::to_string(id);
  return name;
}

}  // namespace

void CheckNetLabels(net* n, const std::string& name) {
  const int w = q_bus_width(name.c_str());
  ForEachLabel(n, [&](const text* t) {
    const std::string label = ResolvedLabel(t);
    const int W = q_bus_width(label.c_str());
    if (w == 1 && W == 1) {
      if (label != name) qReportCheckerMsg(5227, nullptr, nullptr, nullptr, name.c_str(), label.c_str());
      return;
    }
    if (W > w || q_bus_contains(name.c_str(), label.c_str()) == 0) {
      qReportCheckerMsg(5227, nullptr, nullptr, nullptr, name.c_str(), label.c_str());
    }
    if (const text* other = OtherLabelOnRun(n, t)) {
      qReportCheckerMsg(5227, nullptr, nullptr, nullptr, t->GetCombinedText().c_str(), ResolvedLabel(other).c_str());
    }
  });
}

void NameNetsAndComponents(block* b, int mode) {
  if (b == nullptr || b->GetBlockType() == 3) return;
  const int sheet = b->GetSheetId();
  const auto named = [](const object* o) {
    return o != nullptr && (o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE || o->GetType() == OBJ_COMPONENT);
  };
  // Naming reads labels and writes the name table only: the list is walked
  // in place, which spares a large sheet a copy of it.
  const ObjectList& objects = b->GetObjects();
  if (mode == 1) {
    ReserveWorkingNames(objects.CountOfType(OBJ_NET) + objects.CountOfType(OBJ_WIRE) +
                        objects.CountOfType(OBJ_COMPONENT));
  }
  for (object* o : objects) {
    if (!named(o)) continue;
    if (mode != 1) {
      ClearWorkingName(o);
      continue;
    }
    char* label = qjcLabelName(o);
    if (NonEmpty(label)) {
      CheckNameCharacters(b, label);
      SetWorkingName(o, label);
    } else if (o->GetType() == OBJ_COMPONENT) {
      const block* symbol = static_cast<component*>(o)->GetSymbol();
      if (symbol != nullptr && symbol->GetBlockType() == 4) {
        SetWorkingName(o, "$?");
      } else {
        SetWorkingName(o, GeneratedName(sheet, 'I', static_cast<uint32_t>(o->GetId())));
      }
    } else {
      SetWorkingName(o, GeneratedName(sheet, 'N', SmallestJoinedId(static_cast<net*>(o))));
    }
    qStringFree(label);
  }
}

bool IsGeneratedSymbol(const block* symbol) {
  return symbol != nullptr && symbol->GetLibrary() != nullptr &&
         std::strcmp(symbol->GetLibrary(), Qrl::SheetFiles::kGeneratedLibrary) == 0;
}

void NamePinsOfSymbol(block* /*owner*/, block* symbol, int mode) {
  if (symbol == nullptr || symbol->GetBlockType() == 3) return;
  const std::string symbolName = LibCompName(symbol);
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_PIN) continue;
    auto* p = static_cast<pin*>(o);
    if (mode != 1) {
      ClearWorkingName(p);
      continue;
    }
    const std::optional<std::string> label = LabelName(p);
    if (label && !label->empty()) {
      CheckNameCharacters(symbol, label->c_str());
      if ((*label)[0] == '$' && qjBlockIsFub(symbol) == 0) {
        qReportCheckerMsg(5222, nullptr, nullptr, nullptr, symbolName.c_str(), label->c_str());
        SetWorkingName(p, *label);
      } else {
        SetWorkingName(p, Resolved(symbol, label->c_str()));
      }
      continue;
    }
    if (symbol->GetBlockType() != 4 && !IsGeneratedSymbol(symbol)) {
      qReportCheckerMsg(5214, symbol, "pin", nullptr, symbolName.c_str(), PinX(p), PinY(p));
    }
    SetWorkingName(p, "$?");
  }
}

std::optional<std::string> PinLabelName(pin* p) { return LabelName(p); }

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

char* qjcLabelName(object* o) {
  if (o == nullptr) return nullptr;
  // Nets (not wires) and components keep their name while label look-ups
  // are locked, so that a run or a load computes each once.
  const bool cached = get_lab_lock_count() > 0 && (o->GetType() == OBJ_NET || o->GetType() == OBJ_COMPONENT);
  if (cached) {
    const char* kept = o->GetType() == OBJ_NET ? static_cast<net*>(o)->GetCachedLabel()
                                               : static_cast<component*>(o)->GetCachedLabel();
    if (kept != nullptr) return kzStringDup(kept);
  }
  const std::optional<std::string> name = LabelName(o);
  if (!name) return nullptr;
  if (cached) {
    if (o->GetType() == OBJ_NET) {
      static_cast<net*>(o)->SetCachedLabel(kzStringDup(name->c_str()));
    } else {
      static_cast<component*>(o)->SetCachedLabel(kzStringDup(name->c_str()));
    }
  }
  return kzStringDup(name->c_str());
}
