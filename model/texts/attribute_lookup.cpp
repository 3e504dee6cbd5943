// Finding attributes on their owners and in block lists, and the reset rules
// and copies that build on those look-ups.
//
// Invariants:
// - Every look-up reads names through the shared name parts (OwnName,
//   OccurrenceName, CurrentValue) and states its own equality rule; none of
//   them changes a text or a list.
// - A null block means the current block; a missing block, owner or name
//   finds nothing.
#include <cstdio>
#include <cstring>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attr_rules_internal.h"
#include "model/texts/attribute.h"
#include "model/texts/attribute_internal.h"
#include "model/texts/string_mode.h"
#include "platform/utils/attribute_names.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"

using attr_detail::CurrentValue;
using attr_detail::EqualNoCase;
using attr_detail::OccurrenceName;
using attr_detail::OwnName;

namespace {

// Searches for attributes in two places: the text chain that hangs on an owner, and the object
// list of a block. FindAttribute picks the place from the owner's type, FindInList walks the block
// list only, and both return the first text that a caller's predicate accepts, so the public
// look-ups differ mainly in the equality rule they pass in. The reset check and the copy function
// at the end combine these look-ups with the reset rules and the symbol of a component owner.
block* OrCurrent(block* b) { return b != nullptr ? b : q_get_block(); }

// Null entries and objects of other types both come back as null, so the list walks need a single
// test before they use the text.
text* AsAttribute(object* o) {
  return o != nullptr && o->GetType() == OBJ_ATTRIBUTE ? static_cast<text*>(o) : nullptr;
}

// A null owner counts as no component, which sends an ownerless search to the block list.
bool IsComponent(const net_comp_or_pin* owner) { return owner != nullptr && owner->GetType() == OBJ_COMPONENT; }

// The owner rule of the block-list look-ups: the given owner, any for null.
bool OwnerMatches(const text& t, const net_comp_or_pin* owner) { return owner == nullptr || t.GetOwner() == owner; }

// Equality of q_get_attribute: identical first characters, then the whole
// names equal ignoring case.
bool SameFirstThenNoCase(std::string_view own, const char* name) {
  // For the name "VALUE" an own name "Value" matches, but "value" does not, because its first
  // character differs.
  return model_names::AttributeNameEquals(own, name);
}

// The first attribute of the owner's chain owned by it, then of the block's
// list with the owner rule, that the predicate accepts.
template <class Pred>
text* FindAttribute(block* b, const net_comp_or_pin* owner, Pred accept) {
  // The chain can also hold labels and texts with another owner, so type and owner are tested
  // before the predicate runs.
  if (IsComponent(owner)) {
    for (const text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetType() == OBJ_ATTRIBUTE && t->GetOwner() == owner && accept(*t)) return const_cast<text*>(t);
    }
    // The search for a component ends with its chain: the block list is not tried when nothing
    // matched, and b is ignored.
    return nullptr;
  }
  b = OrCurrent(b);
  if (b == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    text* t = AsAttribute(o);
    if (t != nullptr && OwnerMatches(*t, owner) && accept(*t)) return t;
  }
  return nullptr;
}

// The block-list walk alone (no chain of a component owner).
template <class Pred>
text* FindInList(block* b, Pred accept) {
  b = OrCurrent(b);
  if (b == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    text* t = AsAttribute(o);
    if (t != nullptr && accept(*t)) return t;
  }
  return nullptr;
}

// The value from its first ";" on ("" without one).
std::string_view FromSemicolon(std::string_view v) {
  // The semicolon stays in the result, so "A;" gives ";" and does not equal the empty result of
  // "A".
  const size_t at = v.find(';');
  return at == std::string_view::npos ? std::string_view() : v.substr(at);
}

}  // namespace

text* q_get_inst_attribute(const char* name, const net_comp_or_pin* owner, const void* sub) {
  // A missing owner ends the search here instead of widening it to the block, unlike
  // q_get_attribute.
  if (name == nullptr || owner == nullptr) return nullptr;
  for (const text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) {
    // The sub-object is compared by address, so a null sub finds only attributes that have no
    // sub-object.
    if (t->GetType() == OBJ_ATTRIBUTE && t->GetSubObject() == sub && EqualNoCase(OwnName(*t), name)) {
      return const_cast<text*>(t);
    }
  }
  return nullptr;
}

text* q_get_inst_oattribute(const char* name, const net_comp_or_pin* owner, const void* sub) {
  if (name == nullptr || owner == nullptr) return nullptr;
  // For a net owner the sub argument is ignored; for other owners it must be identical.
  const bool anySub = NetReadType(owner->GetType()) == OBJ_NET;
  for (const text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!anySub && t->GetSubObject() != sub) continue;
    // Texts without an occurrence string are passed over before names are compared, so even an
    // empty name cannot match them. The type is not tested in this walk, unlike in
    // q_get_inst_attribute.
    if (qjGetString2(t, 1).empty()) continue;
    if (OccurrenceName(*t) == name) return const_cast<text*>(t);
  }
  return nullptr;
}

int q_oattr_exists(const char* name, const net_comp_or_pin* owner, const void* sub) {
  return q_get_inst_oattribute(name, owner, sub) != nullptr ? 1 : 0;
}

int q_oattr_selected(void) { return 0; }

text* q_get_attribute(block* b, const char* name, const net_comp_or_pin* owner) {
  if (name == nullptr) return nullptr;
  return FindAttribute(b, owner, [name](const text& t) { return SameFirstThenNoCase(OwnName(t), name); });
}

int qjAttrValueInList(const char* value, const char* list) {
  if (value == nullptr || list == nullptr) return 0;
  char work[1024];
  // The list is cut to fit the work buffer, so a word that crosses the limit is compared in its
  // shortened form. The word buffer has the same size and can hold the longest word possible.
  kzStrNCpy(work, list, static_cast<int>(sizeof work));
  char word[1024];
  // Each call returns the place to go on from and null at the end, so p both drives the loop and
  // ends it.
  for (const char* p = work; (p = kzStrToken(p, word, static_cast<int>(sizeof word), " \t,")) != nullptr;) {
    if (std::strcmp(word, value) == 0) return 1;
  }
  return 0;
}

text* q_get_attribute2(block* b, const char* name, const net_comp_or_pin* owner, const char* values) {
  if (name == nullptr || values == nullptr) return nullptr;
  // The buffer is shared by all calls and overwritten by each one. Working on a copy leaves the
  // caller's list unchanged by the upper-casing.
  static attr_detail::ResultBuffer listBuffer;
  char* list = listBuffer.Assign(values);
  // Only the list is upper-cased, not the attribute's value: "yes,no" becomes "YES,NO", which
  // accepts the value "YES" but not "yes".
  qjLINTARA_kzStrUpc(list);
  return FindInList(b, [&](const text& t) {
    if (!OwnerMatches(t, owner)) return false;
    const std::string& s = t.GetString();
    // An empty name string passes only for an empty name; otherwise the first characters must
    // agree before the name part is taken and compared.
    if (s.empty() ? *name != '\0' : s.front() != *name) return false;
    if (OwnName(t) != name) return false;
    // The value is a view without a guaranteed terminator, so it is copied into a string before it
    // is passed on as a C string.
    return qjAttrValueInList(std::string(CurrentValue(t)).c_str(), list) != 0;
  });
}

text* q_get_refdes_attribute(block* b, const net_comp_or_pin* owner) {
  // Unlike q_get_attribute, this comparison lets the first character differ in case as well.
  return FindAttribute(b, owner, [](const text& t) {
    return EqualNoCase(t.GetString(), NQrlUtils::NAttributeNames::refDesignator);
  });
}

int q_attr_exists(const char* name, const net_comp_or_pin* owner, const void* sub) {
  if (name == nullptr) return 0;
  if (owner != nullptr) return q_get_inst_attribute(name, owner, sub) != nullptr ? 1 : 0;
  // Without an owner the sub argument plays no part, and a null block makes the walk use the
  // current one.
  return FindInList(nullptr, [name](const text& t) { return t.GetOwner() == nullptr && OwnName(t) == name; }) !=
                 nullptr
             ? 1
             : 0;
}

text* qjBlockGetAttribute(block* b, const char* name, const net_comp_or_pin* owner) {
  if (name == nullptr) return nullptr;
  // Because of the prefix rule, an attribute REF=1 is accepted for the name "REFDES", and it wins
  // over an exact match later in the list. A component owner's chain is not walked here.
  return FindInList(b, [&](const text& t) { return OwnerMatches(t, owner) && qjAttributeCompareName(&t, name) == 0; });
}

text* qjFindOwnedAttribute(block* b, const char* name, const net_comp_or_pin* owner) {
  if (name == nullptr) return nullptr;
  return FindInList(b, [&](const text& t) {
    // A null owner means unowned here, not any owner as in OwnerMatches.
    if (t.GetOwner() != owner) return false;
    const std::string& s = t.GetString();
    if (s.empty() ? *name != '\0' : s.front() != *name) return false;
    return OwnName(t) == name;
  });
}

text* findSignalAttributeToOverride(block* b, const text* t) {
  if (t == nullptr || t->GetType() != OBJ_ATTRIBUTE || !EqualNoCase(OwnName(*t), "SIGNAL")) return nullptr;
  const std::string name(OwnName(*t));
  const std::string v(CurrentValue(*t));
  // This view points into v, so v has to stay alive and unchanged until the walk is over.
  const std::string_view vTail = FromSemicolon(v);
  return FindInList(b, [&](const text& other) {
    if (other.GetOwner() != nullptr) return false;
    const std::string combined = other.GetCombinedText(text::attOwn);
    // The first character must match t's exactly, although the rest of the name may differ in
    // case. The name is not empty here, since it has already matched SIGNAL.
    if (combined.empty() || combined.front() != name.front()) return false;
    if (!EqualNoCase(OwnName(other), "SIGNAL")) return false;
    // Example: CLK;G and RST;G both leave ";G" and match, while CLK;G and CLK do not.
    return EqualNoCase(FromSemicolon(CurrentValue(other)), vTail);
  });
}

namespace {

// The symbol block of the text's owner when that is a component.
block* OwnerSymbol(const net_comp_or_pin* owner) {
  if (!IsComponent(owner)) return nullptr;
  const auto* c = dynamic_cast<const component*>(owner);
  return c != nullptr ? c->GetSymbol() : nullptr;
}

}  // namespace

int q_attr_reset_check(const char* s, const net_comp_or_pin* owner, const void* sub) {
  if (owner == nullptr || s == nullptr) return 0;
  // q_attr_name returns a static buffer that its next call overwrites, so the name is copied
  // before anything else runs.
  const std::string name(q_attr_name(s));
  const dclist* rule = qjFindAttrResetRule(name.c_str());
  if (rule == nullptr) return 0;
  const char* word = static_cast<const char*>(rule->value2);
  if (word == nullptr) return 1;
  if (!EqualNoCase(word, "symbol_value")) return 2;
  block* symbol = OwnerSymbol(owner);
  // In the symbol, the sub-object takes the role of the owner, and a null sub looks for an unowned
  // attribute. The cast from void is valid only if the caller passed a net_comp_or_pin pointer.
  if (symbol != nullptr &&
      qjFindOwnedAttribute(symbol, name.c_str(), static_cast<const net_comp_or_pin*>(sub)) != nullptr) {
    return 3;
  }
  return 1;
}

char* q_attr_str_copy(const text* t, int kind, int mode) {
  // Null still yields a newly allocated string, so the caller can treat every result alike.
  if (t == nullptr) return kzStringDup("");
  const std::string modeText = qjGetString2(t, mode);
  // Kinds 2 and 3 correspond to results 2 and 3 of q_attr_reset_check; a result of 1 used as a
  // kind would reach the default branch.
  switch (kind) {
    case 0:
      return kzStringDup(modeText.c_str());
    case 2: {
      const dclist* rule = qjFindAttrResetRule(t->GetString().c_str());
      if (rule == nullptr) {
        std::fputs("Internal attribute copy error.\n", stderr);
        return kzStringDup(modeText.c_str());
      }
      const char* word = static_cast<const char*>(rule->value2);
      // A name PART whose rule has the word NONE gives "PART=NONE"; a rule without a word gives
      // "PART=".
      return kzStringDup((t->GetString() + "=" + (word != nullptr ? word : "")).c_str());
    }
    case 3: {
      // A text whose owner is not a component has no symbol to search and ends up with the empty
      // string.
      block* symbol = OwnerSymbol(t->GetOwner());
      const text* found =
          symbol == nullptr ? nullptr
                            : qjFindOwnedAttribute(symbol, t->GetString().c_str(),
                                                   static_cast<const net_comp_or_pin*>(t->GetSubObject()));
      return kzStringDup(found != nullptr ? found->GetCombinedText(text::attOwn).c_str() : "");
    }
    default:
      std::fputs("Internal attribute copy usage error.\n", stderr);
      return kzStringDup(modeText.c_str());
  }
}
