// Special attributes of sheets and the migration of attribute property types.
//
// Invariants:
// - A special attribute is only ever changed in its own value, except "@PATH",
//   whose occurrence value takes the hierarchy path (its own value empties).
// - Migration never leaves a changed attribute unregistered: it is either
//   stored under its new type or still waits in the block's queue.
#include "model/texts/special_attributes.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "model/core/block.h"
#include "model/core/host_interfaces.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/text.h"
#include "model/texts/attribute_internal.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "platform/metrics/unit.h"
#include "platform/registry/interface_manager.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

using attr_detail::EqualNoCase;

namespace {

// Null until SetHierarchyPathSource is called; while it is null, "@PATH" attributes keep both of
// their values.
Qrl::Model::HierarchyPathFn g_pathSource = nullptr;

// A length of the in-memory resolution in the unit, fixed notation with the
// unit's decimals.
std::string Length(long value, Qrl::Metrics::Unit unit) {
  // Adding 0.0 turns a negative zero into plain zero, which to_chars would otherwise print with a
  // minus sign.
  const double v = Qrl::Metrics::Convert(value, Qrl::Metrics::Resolutions::GetEnv()).To(unit) + 0.0;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                               Qrl::Metrics::UnitTraits(unit).Decimals());
  // to_chars writes no terminating null, so the string is built from the range up to r.ptr.
  return std::string(buf, r.ptr);
}

// Changes the value only; registering the text with its block is left to the caller.
void SetOwnValue(text& t, const std::string& value) { t.SetAttValue(text::attOwn, value.c_str()); }

}  // namespace

void Qrl::Model::SetHierarchyPathSource(HierarchyPathFn source) { g_pathSource = source; }
Qrl::Model::HierarchyPathFn Qrl::Model::GetHierarchyPathSource() { return g_pathSource; }

// The name picks one branch, which refreshes the value, and all branches but the last meet at the
// registration below. With HATS off, "@PATH" takes the last branch too, so it is neither
// registered nor stored, even when store is true.
bool ApplySpecialAttribute(block* b, text* t, int sheetTotal, bool store) {
  if (b == nullptr || t == nullptr || t->GetType() != OBJ_ATTRIBUTE) return false;
  const std::string own = qjGetString2(t, 0);
  if (own.empty() || own.front() != '@') return false;

  const std::string& name = t->GetString();
  const std::string& value = t->GetAttValue(text::attOwn);
  if (EqualNoCase(name, "@SHEETTOTAL")) {
    // A total of zero or less leaves the value as it is, so callers that don't know the total can
    // pass 0.
    if (sheetTotal > 0 && sheetTotal != attr_detail::ReadLeadingInt(value.c_str())) SetOwnValue(*t, std::to_string(sheetTotal));
  } else if (EqualNoCase(name, "@SHEET")) {
    const char* sheet = static_cast<const char*>(b->GetSheetName());
    if (value != sheet) SetOwnValue(*t, sheet);
  } else if (EqualNoCase(name, "@NAME")) {
    const char* blockName = b->GetName() != nullptr ? b->GetName() : "";
    // Unlike the sheet name above, case is ignored here: a value "TOP" stays for a block named
    // "Top".
    if (!EqualNoCase(value, blockName)) SetOwnValue(*t, blockName);
  } else if (EqualNoCase(name, "@XYCOORD")) {
    const Qrl::Metrics::Unit unit = Qrl::Metrics::Config::GetUnit(Qrl::iAppConfigurationUtils::Instance());
    // Written without comparing first. With two decimals and the abbreviation mm, 12.5 and 3 give
    // "12.50, 3.00 mm".
    SetOwnValue(*t, Length(t->GetX(), unit) + ", " + Length(t->GetY(), unit) + " " +
                        Qrl::Metrics::UnitTraits(unit).Abbreviation());
  } else if (EqualNoCase(name, "@PATH") && qjHatModeOn()) {
    std::string path;
    // When the source answers false, neither value changes, but the text is still registered
    // below.
    if (g_pathSource != nullptr && g_pathSource(b, path)) {
      t->SetAttValue(text::attOccurrence, path.c_str());
      SetOwnValue(*t, std::string());
    }
  } else {
    return true;
  }
  // Reached even when the value was already right, so a registered text is not proof of a change.
  b->RegisterUpdate(t);
  if (store) b->StoreUpdateQueue();
  return true;
}

void ApplySpecialAttributesByName(block* b, const char* name, int sheetTotal, bool store) {
  if (b == nullptr || name == nullptr) return;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    // Storing is held back for each text so that the whole block needs one store after the loop.
    if (EqualNoCase(attr_detail::OwnName(*t), name)) ApplySpecialAttribute(b, t, sheetTotal, false);
  }
  if (store) b->StoreUpdateQueue();
}

void ApplySpecialAttributes(block* b, int sheetTotal, bool store) {
  if (b == nullptr) return;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE) ApplySpecialAttribute(b, static_cast<text*>(o), sheetTotal, false);
  }
  if (store) b->StoreUpdateQueue();
}

// Works in two stores: the first takes the changed attributes out under their old type, the second
// writes them under the new one. A null block counts as success.
bool MigrateBlockAttributes(block* b) {
  if (b == nullptr) return true;
  Qrl::InterfacePtr<Qrl::IAttributeMigrator> migrator(Qrl::kIAttributeMigrator);
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  Qrl::InterfacePtr<Qrl::IConstraintPropertyManager> constraints(Qrl::kIConstraintPropertyManager);
  // Stays null without project data; the migrator is still asked and receives the null.
  Qrl::PropertyDefinitionTable* definitions = project ? project->GetPropertyDefinitions() : nullptr;

  // Holds the new types aside, because each text must keep its old type until its removal has been
  // stored.
  std::vector<std::pair<text*, Qrl::DataModel::PropertyType>> changed;
  if (migrator) {
    for (object* o : b->GetObjects()) {
      if (o->GetType() != OBJ_ATTRIBUTE) continue;
      auto* t = static_cast<text*>(o);
      if (t->GetOwner() != nullptr && t->GetOwner()->GetType() == OBJ_COMPONENT) continue;
      if (t->GetPropType() == Qrl::DataModel::ptSystem) continue;
      const Qrl::DataModel::PropertyType type =
          migrator->MigratePropertyType(t, t->GetTextValue(), constraints.get(), definitions);
      if (type == t->GetPropType()) continue;
      changed.emplace_back(t, type);
      b->RegisterRemove(t);
    }
  }
  const char* name = b->GetName() != nullptr ? b->GetName() : "";
  // Runs even when nothing was collected or there is no migrator, so updates already waiting in
  // the queue are stored here as well.
  if (!b->StoreUpdateQueue()) {
    std::fprintf(stderr, "Attribute migration of %s stopped: the old attributes could not be removed.\n", name);
    return false;
  }
  for (auto& [t, type] : changed) {
    // Set only after the removals are stored; a failure above therefore leaves every text with its
    // old type.
    t->SetPropType(type);
    b->RegisterUpdate(t);
  }
  if (!b->StoreUpdateQueue()) {
    // The failed store emptied the queue: register the attributes again so
    // that the next store writes them.
    for (auto& entry : changed) b->RegisterUpdate(entry.first);
    std::fprintf(stderr,
                 "Attribute migration of %s stopped: the migrated attributes could not be stored; they wait for "
                 "the next store.\n",
                 name);
    return false;
  }
  return true;
}
