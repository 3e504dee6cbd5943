// What the writer refreshes before it writes: the automatic attributes
// ("@DATETIME", "@NAME", "@XYCOORD", "@SHEET") of the block being written,
// the pin labels of functional-block symbols, the identifiers of array
// instances, and the date texts, all from the OS layer's replaceable clock.
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "runtime/kzformat.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/read_seam_internal.h"
#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/io/sheet_writer.h"

namespace {

using Qrl::Metrics::Resolutions;

Qrl::iAppConfigurationUtils& Settings() { return Qrl::iAppConfigurationUtils::Instance(); }

void UpperCase(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string Fixed(double value, int decimals) { return kzFormat("%.*f", decimals, value); }

// The new text of an automatic attribute, or empty when it stays.
std::string AutomaticText(block* b, text* t) {
  const std::string name = q_attr_name(t);
  if (name == "@DATETIME") {
    char* date = Settings().GetMode("EURO_DATE") != 0 ? euro_time_date() : time_date();
    std::string result = "@DATETIME=" + std::string(date);
    qStringFree(date);
    return result;
  }
  const char* value = q_attr_value(t, 0);
  if (name == "@NAME") {
    const char* own = b->GetName() != nullptr ? b->GetName() : "";
    if (std::strcmp(value, own) == 0) return std::string();
    std::string result = "@NAME=" + std::string(own);
    UpperCase(result);
    return result;
  }
  if (name == "@XYCOORD") {
    const Qrl::Metrics::Unit unit = Qrl::Metrics::Config::GetUnit(Settings());
    const Qrl::Metrics::UnitTraits traits(unit);
    const Qrl::Metrics::Resolution env = Resolutions::GetEnv();
    const double x = Qrl::Metrics::Convert(t->GetX(), env).To(unit);
    const double y = Qrl::Metrics::Convert(t->GetY(), env).To(unit);
    return "@XYCOORD=" + Fixed(x, traits.Decimals()) + ", " + Fixed(y, traits.Decimals()) + " " +
           traits.Abbreviation();
  }
  if (name == "@SHEET") {
    const int sheet = b->GetSheetId();
    if (Qrl::SheetFiles::ParseInt(value) == sheet) return std::string();
    return "@SHEET=" + std::to_string(sheet);
  }
  return std::string();
}

// Date texts from the calendar of the OS layer's clock.
char* DateText(const char* format, bool euro) {
  const os::Calendar c = os::LocalCalendar(os::Now());
  const int first = euro ? c.day : c.month + 1, second = euro ? c.month + 1 : c.day;
  return kzFormatDup(format, first, second, c.year, c.hour, c.minute);
}

// The name a functional-block pin label takes from the net at the pin:
// the global signal name, else the net's label, else the net's name, each
// without hierarchy; a leading "$" becomes "_".
std::string FubPinName(net* n, text** netLabel) {
  *netLabel = nullptr;
  int unnamed = 0;
  const char* netName = qjGetNetNameAndLabel(n, nullptr, netLabel, &unnamed, 1);
  std::string name;
  std::string gsn;
  if (n->CheckGSNPins(gsn)) {
    name = q_remove_hierarchy(gsn.c_str());
  } else if (*netLabel != nullptr) {
    const std::string shown = qjGetString2(*netLabel, 0);
    name = q_remove_hierarchy(shown.c_str());
  } else {
    name = q_remove_hierarchy(netName != nullptr ? netName : "");
  }
  if (!name.empty() && name[0] == '$') name[0] = '_';
  return name;
}

// The pin's first label brought to the name; true when it changed.
bool UpdateFubPinLabel(block* symbol, pin* p, const std::string& name, const text* netLabel) {
  text* label = p->GetLabelStruct();
  if (label != nullptr) {
    const std::string current = qjGetString2(label, 0);
    // A label the user gave stays while the net has no label of its own.
    if (netLabel == nullptr && (current.empty() || current[0] != '_')) return false;
    bool changed = false;
    if (!current.empty() && current != name) {
      label->GetTextValue().SetStringMangled(name.c_str());
      changed = true;
    }
    if (netLabel != nullptr && label->IsInvertedDisplay() != netLabel->IsInvertedDisplay()) {
      label->SetInvertedDisplay(netLabel->IsInvertedDisplay());
      changed = true;
    }
    return changed;
  }
  label = q_alloc_label();
  label->SetOrientation(0);
  std::string buffer = name;
  qjSetString(label, buffer.data(), 0, symbol);
  label->SetInvertedDisplay(netLabel != nullptr && netLabel->IsInvertedDisplay());
  label->SetPosition(p->GetX2(), p->GetY2());
  switch (p->GetSide()) {
    case pin::SIDE_LEFT:
      label->SetOrigin(2);
      break;
    case pin::SIDE_RIGHT:
      label->SetOrigin(8);
      break;
    case pin::SIDE_UP:
      label->SetOrientation(1);
      label->SetOrigin(8);
      break;
    case pin::SIDE_DOWN:
      label->SetOrientation(1);
      label->SetOrigin(2);
      break;
    default:
      break;
  }
  symbol->AddObject(label, true);
  p->AddText(label);
  return true;
}

}  // namespace

// ---- Automatic attributes ----

int qjBlockUpdAttr(block* b, object* o) {
  if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) return 0;
  auto* t = static_cast<text*>(o);
  const std::string shown = qjGetString2(t, 0);
  if (shown.empty() || shown[0] != '@') return 0;
  if (b == nullptr) return 1;
  std::string changed = AutomaticText(b, t);
  if (!changed.empty()) qjResetString(t, changed.data(), 0, b);
  return 1;
}

int q_upd_attr(object* o) { return qjBlockUpdAttr(q_get_block(), o); }

// ---- Functional-block pin labels ----

int qjUpdateFubPinLabels(block* b) {
  if (b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  int changed = 0;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = static_cast<component*>(o);
    if (c->GetSymbol() != nullptr && qjBlockIsFub(c->GetSymbol()) != 0) qjUpdateFubPins(c->GetSymbol(), c, &changed);
  }
  return changed;
}

void qjUpdateFubPins(block* symbol, component* c, int* changed) {
  if (symbol == nullptr || c == nullptr) return;
  bool any = false;
  for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
    if (r->p == nullptr || !symbol->IsContained(r->p)) continue;
    const multi_net_connection* entry = r->multi;
    while (entry != nullptr && (entry->n == nullptr || entry->j == nullptr)) entry = entry->next;
    if (entry == nullptr) continue;
    text* netLabel = nullptr;
    const std::string name = FubPinName(entry->n, &netLabel);
    if (!UpdateFubPinLabel(symbol, r->p, name, netLabel)) continue;
    any = true;
    q_set_changed_flag(symbol);
    symbol->RegisterUpdate(r->p);
  }
  if (!any) return;
  if (changed != nullptr) *changed = 1;
  Qrl::SheetFiles::RunReadStep(Qrl::SheetFiles::ReadStep::kSymbolPassThroughPins, symbol);
}

// ---- Array instances ----

void update_size_comps(block* b) {
  if (b == nullptr) return;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = static_cast<component*>(o);
    const int before = c->GetArrayCount();
    const int after = q_set_comp_array_count(c);
    if (after <= before) continue;
    // The identifiers come from the block being written, so that an array
    // of n elements keeps n consecutive identifiers of that block.
    c->SetId(q_get_next_id(b));
    b->SetLastObjectId(b->GetLastObjectId() + after - 2);
    q_get_next_id(b);
  }
}

// ---- Date texts ----

char* time_date(void) { return DateText("%d-%d-%d_%d:%02d", false); }
char* euro_time_date(void) { return DateText("%d-%d-%d_%d:%02d", true); }
char* qjDateTimeText(void) { return DateText("%d-%d-%d %d:%02d", false); }

char* qjSymbolDateStamp(void) {
  const os::Calendar c = os::UtcCalendar(os::Now());
  return kzFormatDup("%d:%02d_%d-%d-%02d\n", c.hour, c.minute, c.month + 1, c.day, c.year - 2000);
}
