// Strings of texts by mode and the setters with the upper-case rule of older
// files.
//
// Invariants:
// - The process-wide occurrence state is only read here; the setters change
//   texts and nothing else (the cached context is written by
//   qjHatSetCurrentPath alone, in the context module).
// - KZ_UPPER_OLD_DB is read once, at the first qjSetString of the process.
#include "model/texts/string_mode_internal.h"

#include <cstdlib>
#include <cstring>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "settings/app_configuration_utils.h"

namespace {

bool HatsStringsOn() {
  return Qrl::iAppConfigurationUtils::Instance().GetMode("HATS") == 1 && qjHatState().project == 1 &&
         qjHatState().currentPath != nullptr;
}

// KZ_UPPER_OLD_DB, read at the first call.
bool UpperOldDb() {
  static const bool set = kzGetenv("KZ_UPPER_OLD_DB") != nullptr;
  return set;
}

bool BlockIsOld(const block* b) { return b != nullptr && b->GetDataVersion() < q_current_data_version; }

// Type 2 read as 1 when the text shows an occurrence text, else 0.
int ResolveType(const text* t, int type) {
  if (type != 2) return type;
  return qjGetString2(t, 1).empty() ? 0 : 1;
}

}  // namespace

// ---- Reading ----

const char* qjHatOccurrenceText(const text* t) {
  if (t == nullptr || !HatsStringsOn()) return nullptr;
  static std::string* occurrence = new std::string();  // deliberately leaked
  *occurrence = t->GetCombinedText(text::attOccurrence);
  return occurrence->c_str();
}

std::string qjGetString2(const text* t, int mode) {
  if (t == nullptr) return std::string();
  if (mode == 0) return t->GetCombinedText(text::attOwn);
  if (mode == 1) {
    const char* occurrence = qjHatOccurrenceText(t);
    return occurrence != nullptr ? std::string(occurrence) : std::string();
  }
  return t->GetCombinedText();
}

void qjGetString2(std::string& out, const text* t, int mode) { out = qjGetString2(t, mode); }

char* qjGetStringDup(const text* t, int mode) {
  if (t == nullptr) return nullptr;
  const std::string s = qjGetString2(t, mode);
  char* copy = static_cast<char*>(std::malloc(s.size() + 1));
  if (copy != nullptr) std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// ---- Setting ----

int qjSetString(text* t, char* s, int type, block* b) {
  const bool upperOld = UpperOldDb();
  int code = 0;
  if (type == 3) {
    if (upperOld && BlockIsOld(b) && s != nullptr) {
      qjLINTARA_kzStrUpc(s);
      code = 1;
    }
    type = 0;
  } else if (upperOld && BlockIsOld(b) && s != nullptr) {
    qjLINTARA_kzStrUpc(s);
    code = 5700;
  }
  if (t == nullptr) return code;
  const char* value = s != nullptr ? s : "";
  if (!qjHatModeOn()) {
    if (type == 0 || type == 2) t->SetValue(value);
    return code;
  }
  if (type == 1) {
    t->SetValue(text::attOccurrence, value);
  } else if (type == 2 && qjHatOccurrenceText(t) != nullptr) {
    t->SetValue(text::attOccurrence, value);
  } else {
    t->SetValue(value);
  }
  return code;
}

int qjResetString(text* t, char* s, int type, block* b) {
  type = ResolveType(t, type);
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  const char absolute = utils.GetMode("ABSOLUTE_OATS");
  utils.SetMode("ABSOLUTE_OATS", 1);
  utils.SetMode("ABSOLUTE_OATS", absolute);
  return qjSetString(t, s, type, b);
}

int qjResetStringAbsolute(text* t, char* s, int type, block* b) { return qjSetString(t, s, ResolveType(t, type), b); }

void qjSetOccurrenceValue(text* t, const char* s) {
  if (t != nullptr && qjHatModeOn()) t->SetValue(text::attOccurrence, s);
}

char* qjUpperOldDbCopy(const block* b, const char* s) {
  char* copy = kzStringDup(s != nullptr ? s : "");
  if (UpperOldDb() && BlockIsOld(b)) qjLINTARA_kzStrUpc(copy);
  return copy;
}

void qjUpdateBlockPathAttribute(block* b, const char* path) {
  text* attribute = q_get_attribute(b, "@PATH", nullptr);
  if (attribute == nullptr) return;
  std::string value = "@PATH=";
  value += path != nullptr ? path : "";
  qjResetString(attribute, value.data(), 0, b != nullptr ? b : q_get_block());
}

// ---- Occurrence items ----

namespace {

// Whether the item's element is the one the text's owner selects: any item
// for an owner that is no array component.
bool ItemApplies(const HatString& item, const text& t) {
  auto* c = dynamic_cast<const component*>(t.GetOwner());
  int rows = 0, columns = 0;
  if (c == nullptr || !q_get_comp_array_size(c, &rows, &columns)) return true;
  const int32_t w1 = c->GetReservedWord(0);
  const int32_t w2 = c->GetReservedWord(1);
  if (w1 == 0 && w2 == 0) return item.element == 1;
  return item.element == w2 + (w1 - 1) * rows;
}

}  // namespace

const char* qjGetStringListString(const HatString* items, const text* t, int /*flag*/) {
  if (items == nullptr || t == nullptr) return nullptr;
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("HATS") != 1 || qjHatState().project != 1) return nullptr;
  const HatCtxt* current = qjHatFindCurrentContext();
  if (current == nullptr) return nullptr;
  for (const HatString* item = items; item != nullptr; item = item->next) {
    if (item->context == current && ItemApplies(*item, *t)) return item->text;
  }
  return nullptr;
}
