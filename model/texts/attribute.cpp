// NAME=VALUE strings, comparison, letter-case rules and property types of
// attribute names.
//
// Invariants:
// - Name and value parts are taken apart in one place (NamePart, ValuePart)
//   and every function reads them through it.
// - Static results (q_attr_name, q_attr_value, qjCombinedTextStatic) live in
//   buffers the process owns; they stay valid until the next call of the same
//   function and are never handed to a caller to free.
#include "model/texts/attribute.h"

#include <cstdlib>
#include <cstring>

#include "model/core/err_report.h"
#include "model/core/host_interfaces.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute_internal.h"
#include "model/texts/legacy_settings.h"
#include "model/texts/occurrence.h"
#include "platform/registry/interface_manager.h"
#include "platform/utils/attribute_names.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"

using Qrl::DataModel::PropertyType;

// Takes attribute text apart into name and value, and builds on that to compare values, read
// numbers, decide letter case and classify names by property type. The splitting helpers return
// views into their input, so that input must outlive the result; the C-style entry points copy the
// views into process-wide buffers instead. Rules on letter case and tooltips come from pattern
// lists and modes in the settings, while the word list here acts as a set of switches tested by
// exact spelling. The shared buffers have no locking.
cell* q_netname_list = nullptr;

// ---- Shared pieces ----

namespace attr_detail {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && ascii::IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ascii::IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view NamePart(std::string_view s) {
  // Without this trim a leading space would be taken for the separator and the name would come out
  // empty.
  if (!s.empty() && s.front() == ' ') s = Trim(s);
  size_t cut = s.find('=');
  // A space separates only when there is no "=": "WIDTH 5" gives "WIDTH", but "MY NAME=5" gives
  // "MY NAME". With neither, cut stays npos and the whole string is the name.
  if (cut == std::string_view::npos) cut = s.find(' ');
  return Trim(s.substr(0, cut));
}

std::string_view ValuePart(std::string_view s) {
  s = Trim(s);
  size_t at = s.find('=');
  if (at == std::string_view::npos) at = s.find(' ');
  // A string with no separator is all name, so its value is empty. Otherwise only the first "="
  // splits: "A=B=C" has the value "B=C".
  if (at == std::string_view::npos) return std::string_view();
  return Trim(s.substr(at + 1));
}

// An attribute's combined text is string "=" value: its name part is the
// string up to its first "=", trimmed, whatever the value holds.
std::string_view OwnName(const text& t) {
  const std::string& s = t.GetString();
  if (t.GetType() != OBJ_ATTRIBUTE) return NamePart(s);
  return Trim(std::string_view(s).substr(0, s.find('=')));
}

std::string_view OccurrenceName(const text& t) {
  // An attribute without an occurrence value yields an empty name; texts of other types are still
  // split as usual.
  if (t.GetType() == OBJ_ATTRIBUTE && !t.IsAttDefined(text::attOccurrence)) return std::string_view();
  return OwnName(t);
}

std::string_view CurrentValue(const text& t) {
  const std::string& s = t.GetString();
  if (t.GetType() != OBJ_ATTRIBUTE) return ValuePart(s);
  // With a plain name the stored value can be read directly, without building the combined text. A
  // name such as "A=B" with value "C" has to go the long way and yields "B=C", the same split its
  // combined text would get elsewhere.
  if (s.find('=') == std::string::npos && s.find_first_not_of(" \t\n\v\f\r") != std::string::npos) {
    return Trim(t.GetAttValue());
  }
  // A name holding "=" or made of white space only: take the combined text
  // apart as a whole (kept in a buffer of this function).
  static std::string* combined = new std::string();  // deliberately leaked
  *combined = t.GetCombinedText();
  // The view points into the static buffer, so the next call that takes this path invalidates it.
  return ValuePart(*combined);
}

int32_t ReadLeadingInt(const char* s) {
  if (s == nullptr) return 0;
  while (ascii::IsSpace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; ascii::IsDigit(static_cast<unsigned char>(*s)); ++s) {
    // Digits stop being added once v passes INT32_MAX, which keeps the 64-bit value from
    // overflowing however long the input is. For "99999999999" v stops at 9999999999 and the clamp
    // below returns 2147483647. Text without leading digits gives 0.
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}



char* ResultBuffer::Reserve(size_t n) {
  // A negative capacity means nothing has been allocated yet. Growing drops the old contents and
  // frees the old block, so pointers handed out earlier become invalid; the extra byte in the
  // allocation is for the terminator, which capacity_ does not count.
  if (capacity_ < 0 || static_cast<size_t>(capacity_) < n) {
    const size_t size = n < 512 ? 512 : n;
    char* fresh = q_alloc_string(static_cast<int>(size + 1));
    fresh[0] = '\0';
    qStringFree(data_);
    data_ = fresh;
    capacity_ = static_cast<long>(size);
  }
  return data_;
}

char* ResultBuffer::Assign(std::string_view s) {
  char* d = Reserve(s.size());
  if (!s.empty()) std::memcpy(d, s.data(), s.size());
  d[s.size()] = '\0';
  return d;
}

}  // namespace attr_detail

using attr_detail::NamePart;
using attr_detail::ValuePart;

namespace {

attr_detail::ResultBuffer g_nameBuffer;
attr_detail::ResultBuffer g_valueBuffer;

bool HoldsWord(const cell* list, const char* word) {
  for (const cell* c = list; c != nullptr; c = c->next) {
    if (c->value != nullptr && std::strcmp(static_cast<const char*>(c->value), word) == 0) return true;
  }
  return false;
}

bool MatchesAny(const cell* patterns, const char* name, bool ignoreCase) {
  for (const cell* c = patterns; c != nullptr; c = c->next) {
    const char* pattern = static_cast<const char*>(c->value);
    if (pattern == nullptr) continue;
    // The name is the subject and the list cell the pattern, so the argument order matters.
    if (ignoreCase ? kzStrCaseMatch(name, pattern) : kzStrMatch(name, pattern)) return true;
  }
  return false;
}

bool OneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::strcmp(name, n) == 0) return true;
  }
  return false;
}

// The part of a combined text after its first "=", or null without one.
const char* AfterEquals(const std::string& combined) {
  const size_t at = combined.find('=');
  return at == std::string::npos ? nullptr : combined.c_str() + at + 1;
}

}  // namespace

// ---- NAME=VALUE strings ----

char* q_attr_name(const char* s) { return g_nameBuffer.Assign(s != nullptr ? NamePart(s) : std::string_view()); }

char* q_attr_value(const char* s) { return g_valueBuffer.Assign(s != nullptr ? ValuePart(s) : std::string_view()); }

const char* q_attr_name(const text* t) { return t != nullptr ? t->GetString().c_str() : ""; }

// Mode 0 reads the attribute's own value. With hat mode on, mode 1 gives the occurrence value
// only, and only while a current path is set, whereas mode 2 prefers the occurrence value and
// falls back to the own one. With hat mode off, mode 1 is empty and other modes give the own
// value.
const char* q_attr_value(const text* t, int mode) {
  if (t == nullptr || t->GetType() != OBJ_ATTRIBUTE) return "";
  const char* own = t->GetAttValue(text::attOwn).c_str();
  const bool occurrenceDefined = t->IsAttDefined(text::attOccurrence);
  const char* occurrence = t->GetAttValue(text::attOccurrence).c_str();
  if (mode == 0) return own;
  if (qjHatModeOn()) {
    if (mode == 1) return qjHatState().currentPath != nullptr && occurrenceDefined ? occurrence : "";
    if (mode == 2) return occurrenceDefined ? occurrence : own;
    return own;
  }
  return mode == 1 ? "" : own;
}

char* q_build_attr_string(const char* name, const char* value) {
  if (name == nullptr) name = "";
  // An empty value leaves out the "=" too: "NC" with "" becomes "NC", not "NC=".
  if (value == nullptr || *value == '\0') return kzStringDup(name);
  return kzStringCat(std::string(name).append("=").c_str(), value);
}

int q_valid_attr(const char* s, int report) {
  // Either quote character, ' or `, makes the string invalid; a null string counts as valid.
  if (s == nullptr || std::strpbrk(s, "'`") == nullptr) return 1;
  if (report) qErrReport(1180, s);
  return 0;
}

int qAttrMultiplesOK(const char* name, int type) {
  if (name == nullptr || type != OBJ_COMPONENT) return 0;
  return OneOf(name, {"SIGNAL", "EQUATE", "PINSWAP", "PARAM", "NC"}) ? 1 : 0;
}

int q_attr_multi_ok(const net_comp_or_pin* owner, const char* name, int force) {
  // Only the exact value 1 overrides the rules; any other non-zero force is ignored.
  if (force == 1) return 1;
  if (owner == nullptr || name == nullptr) return 0;
  switch (NetReadType(owner->GetType())) {
    case OBJ_NET:
      return OneOf(name, {"PROBE", "PARAM"}) ? 1 : 0;
    case OBJ_COMPONENT: {
      auto* c = dynamic_cast<component*>(const_cast<net_comp_or_pin*>(owner));
      // Reserved items narrow the component's repeatable names to PARAM alone.
      if (c != nullptr && c->HasReservedItems()) return std::strcmp(name, "PARAM") == 0 ? 1 : 0;
      return OneOf(name, {"SIGNAL", "EQUATE", "PINSWAP", "PARAM", "NC", "REFDES_START", "REFDES_INCR",
                          "REFDES_PREFIX", "REFDES_SUFFIX"})
                 ? 1
                 : 0;
    }
    default:
      return 0;
  }
}

int qjAttributeCompareName(const text* attribute, const char* name) {
  if (attribute == nullptr || name == nullptr) return -1;
  const std::string s = attribute->GetCombinedText(text::attOwn);
  size_t n = s.find('=');
  if (n == std::string::npos) n = s.find(' ');
  if (n == std::string::npos) n = s.size();
  return std::strncmp(s.c_str(), name, n);
}

int qjAttributeCompareValue(const text* attribute, const char* value) {
  if (attribute == nullptr) return -1;
  if (value == nullptr) value = "";
  const std::string combined = attribute->GetCombinedText();
  const char* after = AfterEquals(combined);
  // Text without "=" has no value, so it equals only an empty one. Otherwise everything after the
  // first "=" is compared untrimmed and ignoring case.
  if (after == nullptr) return *value == '\0' ? 0 : -1;
  return kzStrCaseCmp(after, value);
}

int32_t qjAttributeGetLongValue(const text* attribute) {
  if (attribute == nullptr) return 0;
  const std::string combined = attribute->GetCombinedText();
  const char* after = AfterEquals(combined);
  return after == nullptr ? 0 : attr_detail::ReadLeadingInt(after);
}

int qjNetnameListHolds(const char* word) { return word != nullptr && HoldsWord(q_netname_list, word) ? 1 : 0; }

int use_legacy_rotation(void) { return qjNetnameListHolds("LEGACY_ATTRIBUTE_ROTATION_MODE"); }

const char* qjCombinedTextStatic(const text* t) {
  static std::string* buffer = new std::string();  // deliberately leaked
  *buffer = t != nullptr ? t->GetCombinedText() : std::string();
  return buffer->c_str();
}

void jov_set_flowtype(const char* flowType) {
  NQrlUtils::NAttributeNames::SetCurrentFlowType(flowType != nullptr ? flowType : "");
}

void QrlAttributes::InitQrlAttributes(const char* flowType) { jov_set_flowtype(flowType); }

// ---- Property types ----

PropertyType GetAttributePropertyType(const std::string& name) {
  Qrl::InterfaceManager& registry = Qrl::InterfaceManager::Instance();
  // Both managers must be registered before either is asked for; when one is missing, every name
  // counts as a user property.
  if (!registry.HasFactory(Qrl::kICommonPropertyManager) || !registry.HasFactory(Qrl::kIConstraintPropertyManager)) {
    return Qrl::DataModel::ptUser;
  }
  Qrl::InterfacePtr<Qrl::ICommonPropertyManager> common(Qrl::kICommonPropertyManager);
  Qrl::InterfacePtr<Qrl::IConstraintPropertyManager> constraint(Qrl::kIConstraintPropertyManager);
  if (!common || !constraint) return Qrl::DataModel::ptUser;  // both go back to their factories
  // The order decides for a name known to both managers: common wins over constraint.
  if (common->IsProperty(name)) return Qrl::DataModel::ptCommon;
  if (constraint->IsProperty(name)) return Qrl::DataModel::ptConstraint;
  return Qrl::DataModel::ptUser;
}

std::string mangleAttributeString(const std::string& s) {
  const std::string name(NamePart(s));
  std::string result = NQrlUtils::CPropertyMangler::Mangle(name, GetAttributePropertyType(name));
  // The "=" is written even when the value is empty, and a space separator in the input turns into
  // "=".
  result += '=';
  result += ValuePart(s);
  return result;
}

// ---- Letter case ----

int IsMixed(const char* name) {
  return name != nullptr && MatchesAny(GetAllowMixedAttrList(), name, true) ? 1 : 0;
}

int AttrValueShouldBeUpper(const char* name) {
  if (name == nullptr) return 0;
  // The mode flips the default: when on, values go to upper case unless the name matches the mixed
  // list; when off, only names matching the force-upper list do.
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("DEFAULT_VALUE_UPPER") != 0) return IsMixed(name) ? 0 : 1;
  return MatchesAny(GetForceUpperAttrList(), name, false) ? 1 : 0;
}

int AttrShouldBeInTooltip(const char* name) {
  if (name == nullptr) return 0;
  return kzStrMatch(name, "REFDES") || MatchesAny(GetTooltipAttrList(), name, false) ? 1 : 0;
}

char* UppercaseIfSignal(char* s) {
  if (s == nullptr || NamePart(s) != "SIGNAL") return nullptr;
  // If the mixed list matches "#", only the part before the first semicolon is raised:
  // "SIGNAL=a;b" becomes "SIGNAL=A;b".
  if (IsMixed("#")) {
    char* semicolon = std::strchr(s, ';');
    if (semicolon != nullptr) {
      for (char* p = s; p != semicolon; ++p) *p = ascii::ToUpper(*p);
    }
  } else {
    qjLINTARA_kzStrUpc(s);
  }
  return s;
}

char* UpperCaseAttrTextIfNeeded(char* s) {
  if (s == nullptr) return nullptr;
  // The name is copied because the string is changed in place below and the pattern matching needs
  // a terminated string.
  const std::string name(NamePart(s));
  // SIGNAL has its own rule and never reaches the configured ones. For other names the whole text
  // is raised, name and value alike.
  if (name == "SIGNAL") {
    UppercaseIfSignal(s);
  } else if (AttrValueShouldBeUpper(name.c_str())) {
    qjLINTARA_kzStrUpc(s);
  }
  return s;
}
