// Flat ripper functions. A ripper symbol is recognised by its attribute
// SYMTYPE=RIPPER; q_rippers_enabled gates every answer except
// qjRippersExist. Bus members are expanded once per q_find_name_bits call
// and the picked ones joined in one pass, so picking many positions costs one
// pass over the bus.
#include "model/rippers/ripper_functions.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/busname.h"
#include "model/buses/busname_internal.h"
#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Head of a singly linked list, newest alias first. The list owns its records and both strings in
// each until q_free_aliases.
alias_info* g_aliases = nullptr;
RipperCheckerHooks g_checker;
// Owns the latest answer of q_find_name_bits. The pointer returned to a caller is valid only until
// the next call, which frees it.
char* g_nameBits = nullptr;

bool IsRipperSymbol(block* symbol) { return symbol != nullptr && qIsBlockRipperAttrFound(symbol) == 1; }

bool EnabledRipper(const component* c) {
  return q_rippers_enabled != 0 && c != nullptr && IsRipperSymbol(c->GetSymbol());
}

// The members of a bus name in order; empty when the name is invalid.
std::vector<std::string> Members(const char* name) {
  std::vector<std::string> out;
  // A member is never longer than its name plus an index and brackets.
  std::vector<char> buf(std::strlen(name) + 64);
  // A null state starts the walk; each call writes one member into the buffer and returns the
  // state for the next, and null ends the loop.
  vecrec* state = nullptr;
  const int size = buf.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(buf.size());
  while ((state = q_bus_next_member(state, name, buf.data(), size)) != nullptr) {
    out.emplace_back(buf.data());
  }
  return out;
}

// Overwrites the pointer without freeing it, so the previous string must already be released, as
// q_find_name_bits does on entry.
const char* SetNameBits(const std::string& s) {
  g_nameBits = kzStringDup(s.c_str());
  return g_nameBits;
}

}  // namespace

unsigned qIsBlockRipperAttrFound(block* b) {
  if (b == nullptr) return 0;
  text* a = q_get_attribute(b, "SYMTYPE", nullptr);
  if (a == nullptr) return 0;
  // Kept in a local so that the text outlives the value lookup and the comparison, which ignores
  // case.
  const std::string own = qjGetString2(a, 0);
  return kzStrCaseEqu(q_attr_value(own.c_str()), "RIPPER") ? 1u : 0u;
}

int q_ripper_symbol(block* b) { return q_rippers_enabled != 0 && qIsBlockRipperAttrFound(b) == 1 ? 1 : 0; }

unsigned qjRippersExist(block* b) {
  if (b == nullptr) return 0;
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    // The object type is checked before the cast to component.
    if (o->GetType() == 7 && IsRipperSymbol(static_cast<component*>(o)->GetSymbol())) return 1;
  }
  return 0;
}

// A null block means the current one. A schematic is searched for placed rippers, whereas a block
// of another kind is itself tested for the ripper attribute.
int q_any_rippers(block* b) {
  if (b == nullptr) b = q_get_block();
  if (b == nullptr || q_rippers_enabled == 0) return 0;
  if (b->GetKind() == KIND_SCHEMATIC) return qjRippersExist(b) != 0 ? 1 : 0;
  return qIsBlockRipperAttrFound(b) == 1 ? 1 : 0;
}

// The gate is reversed here: the report is made only while rippers are disabled and the component
// really is one.
void qjWarnRipperIfNotEnabled(component* c) {
  if (q_rippers_enabled == 0 && c != nullptr && IsRipperSymbol(c->GetSymbol())) qErrReport(1244);
}

// Looks for the connection records that hold this joint and returns the BIT attribute of their
// pin. A value on the placed instance wins over the one on the symbol; if a record has neither,
// the search goes on to the next.
text* q_thru_bit(joint* j, component* c) {
  if (!EnabledRipper(c)) return nullptr;
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    bool holds = false;
    for (multi_net_connection* m = k->multi; m != nullptr && !holds; m = m->next) holds = m->j == j;
    if (!holds) continue;
    if (text* t = q_get_inst_attribute("BIT", c, k->p)) return t;
    if (text* t = q_get_attribute(c->GetSymbol(), "BIT", k->p)) return t;
  }
  return nullptr;
}

int q_thru_ripper(pin* p, component* c) {
  if (p == nullptr || !EnabledRipper(c)) return 0;
  text* which = q_get_attribute(c->GetSymbol(), "WHICHRIPPED", nullptr);
  if (which == nullptr) return 0;
  // The symbol's WHICHRIPPED value names the pin text to look for. The comparison is
  // case-sensitive, and the first matching text of type 8 decides: 1 if it has an owner, else 0.
  const std::string value = q_attr_value(qjGetString2(which, 0).c_str());
  for (text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == 8 && qjGetString2(t, 0) == value) return t->GetOwner() != nullptr ? 1 : 0;
  }
  return 0;
}

// Both strings are copied, so the caller keeps its own. Strings and record come from different
// allocators and must be released the way q_free_aliases does it.
void q_alloc_alias(const char* first, const char* second) {
  auto* a = static_cast<alias_info*>(kzMemAlloc(sizeof(alias_info), "qjAI"));
  a->first = kzStringDup(first);
  a->second = kzStringDup(second);
  a->next = g_aliases;
  g_aliases = a;
}

void q_free_aliases(void) {
  while (g_aliases != nullptr) {
    alias_info* a = g_aliases;
    // The head moves on before the record is freed, so the list never starts at a freed record.
    g_aliases = a->next;
    qStringFree(a->first);
    qStringFree(a->second);
    kzMemFree(a);
  }
}

const alias_info* q_get_aliases(void) { return g_aliases; }

void SetRipperCheckerHooks(const RipperCheckerHooks& hooks) { g_checker = hooks; }
const RipperCheckerHooks& GetRipperCheckerHooks() { return g_checker; }

void q_print_aliases(void) {
  // Silent unless the XTRAERRS mode is on and a hook is installed. The hook receives the second
  // string before the first.
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("XTRAERRS") == 0 || g_checker.reportAlias == nullptr) return;
  for (const alias_info* a = g_aliases; a != nullptr; a = a->next) g_checker.reportAlias(a->second, a->first);
}

text* q_get_largest_bus_label(net* n) {
  if (n == nullptr) return nullptr;
  // The net itself comes first, followed by the buses its rippers sit on; rippers of those buses
  // are not followed further.
  std::vector<net*> candidates{n};
  std::list<ripper*> rippers;
  n->GetNetRippers(rippers);
  for (ripper* r : rippers) {
    if (r->GetBus() != nullptr) candidates.push_back(r->GetBus());
  }
  text* best = nullptr;
  int bestWidth = 0;
  for (net* c : candidates) {
    for (text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
      const auto* s = static_cast<const segment*>(t->GetSubObject());
      // Only texts of type 8 attached to a bus segment count as labels. The cast pointer above is
      // not used until the type has been checked.
      if (t->GetType() != 8 || s == nullptr || s->busByte == 0) continue;
      const std::string& label = t->GetString();
      if (label == "?" && g_checker.reportUnknownLabel != nullptr) g_checker.reportUnknownLabel();
      // Without a resolver, or when it returns null, the label is measured as written. A width of
      // 0 is reported with the original label, not the resolved one.
      const char* resolved = g_checker.resolve != nullptr ? g_checker.resolve(c->GetBlock(), label.c_str()) : nullptr;
      const int width = q_bus_width(resolved != nullptr ? resolved : label.c_str());
      if (width == 0) {
        if (g_checker.reportBadBusLabel != nullptr) {
          using Qrl::Metrics::Resolutions;
          g_checker.reportBadBusLabel(label.c_str(), Resolutions::Env2CurrUnit(t->GetX()),
                                      Resolutions::Env2CurrUnit(t->GetY()));
        }
      } else if (width > bestWidth) {
        // Only a strictly wider label replaces the best, so on a tie the net's own label wins over
        // one from a ripped bus.
        best = t;
        bestWidth = width;
      }
    }
  }
  return best;
}

const char* q_find_name_bits(const char* positions, const char* busName) {
  // The earlier answer is freed before the arguments are read, so neither argument may point to
  // it.
  qStringFree(g_nameBits);
  g_nameBits = nullptr;
  if (positions == nullptr || busName == nullptr) return SetNameBits("");
  // A bus with fewer members than there are positions gives an empty answer, even if some
  // positions would fit.
  if (q_bus_width(busName) < q_bus_width(positions)) return SetNameBits("");
  // Positions that already name members of the bus are returned unchanged.
  if (q_bus_contains(busName, positions) == 1) return SetNameBits(positions);
  const std::vector<std::string> members = Members(busName);
  std::vector<std::string> picked;
  bool ok = true;
  // Positions count from zero and their order is kept: with members A, B, C, positions 2 and 0
  // pick C, then A. One bad position, such as 3 here, makes the whole answer empty.
  for (const std::string& pos : Members(positions)) {
    if (pos.empty() || !kzStrIsNumber(pos.c_str())) {
      ok = false;
      break;
    }
    long long v = -1;
    const char* end = pos.data() + pos.size();
    // from_chars accepts no leading plus, so it is stepped over. Overflow shows up in ec and
    // trailing characters in ptr; either rejects the position.
    const auto parsed = std::from_chars(pos.data() + (pos[0] == '+' ? 1 : 0), end, v);
    if (parsed.ec != std::errc() || parsed.ptr != end || v < 0 || v >= static_cast<long long>(members.size())) {
      ok = false;
      break;
    }
    picked.push_back(members[static_cast<size_t>(v)]);
  }
  // One join of every picked member: joining them one by one re-reads the
  // growing list each time.
  const std::string joined = ok ? busname::JoinMembers(picked, busName) : "";
  q_bus_join_member(nullptr, nullptr, nullptr, 0, nullptr);
  return SetNameBits(joined);
}
