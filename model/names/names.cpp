// Names of components, pins and nets.
//
// Invariants:
// - A net has no stored name: every look-up walks the net afresh. The walk
//   is depth-first with an explicit stack, in the order of the joint slots,
//   and the first text found wins.
// - Every look-up keeps its own marks: the pin joints passed, the nets being
//   crossed through pass-through pins and, per net entered, the segments
//   already walked (so loops of segments end the branch). Nothing is written
//   into the joints, so no mark outlives its look-up.
// - The flat functions keep their results in storage of their own, released
//   at their next call; the C++ functions return values and touch none of it.
#include "model/names/names_internal.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/name_compare.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/pass_through_internal.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "model/texts/labels.h"
#include "runtime/ascii.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"

namespace {

constexpr int kGlobalSymbolType = 4;  // block type of the global-signal symbols
constexpr int kBadBusLabelMsg = 5229;

int g_busCheck = 1;
bool g_keepHierarchy = false;
text* g_foundText = nullptr;

// The attribute names of messages 7, 8 and 9, built once each.
const std::string& MessageName(int number) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 7; i <= 9; ++i) v.emplace_back(jxMsgBuild(i));  // each copied before the next call
    return v;
  }();
  return names[static_cast<size_t>(number - 7)];
}

bool IsPinJoint(const joint* j) { return j != nullptr && j->IsConnected(); }

const component* AsComponent(const object* o) {
  return o != nullptr && o->GetType() == OBJ_COMPONENT ? dynamic_cast<const component*>(o) : nullptr;
}

bool IsGlobalSymbolComponent(const object* o) {
  const component* c = AsComponent(o);
  return c != nullptr && c->GetSymbol() != nullptr && c->GetSymbol()->GetBlockType() == kGlobalSymbolType;
}

// Weak texts name a net only when no strong text is found.
bool IsWeak(const text* t) {
  if (t->GetType() == OBJ_ATTRIBUTE && t->GetOwner() == nullptr) return true;
  return IsGlobalSymbolComponent(t->GetOwner());
}

text* UnownedAttribute(const block* b, const std::string& name) {
  if (b == nullptr || name.empty()) return nullptr;
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    if (t->GetOwner() == nullptr && model_names::AttributeNameEquals(t->GetString(), name)) return t;
  }
  return nullptr;
}

// The name source a global-signal component offers at a pin joint.
text* GlobalComponentText(const joint* q) {
  if (!IsPinJoint(q)) return nullptr;
  component* c = q->GetComponent();
  if (c == nullptr || c->GetSymbol() == nullptr || c->GetSymbol()->GetBlockType() != kGlobalSymbolType) return nullptr;
  if (text* label = c->GetLabelStruct()) return label;
  block* symbol = c->GetSymbol();
  if (text* own = q_get_attribute(symbol, MessageName(9).c_str(), c)) {
    if (own->GetOwner() == c) return own;
  }
  for (int number = 7; number <= 9; ++number) {
    if (text* t = UnownedAttribute(symbol, MessageName(number))) return t;
  }
  return nullptr;
}

// Pass-through pins are joined by the names the net naming shows.
std::string PinNameOf(const pin* p) { return CompOrPinName(p, nullptr); }

// Reports every label of the net whose resolved text is no bus name.
void ReportBadBusLabels(const net* n) {
  for (const text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_LABEL) continue;
    const char* resolved = resolve_it(n->GetBlock(), t->GetString().c_str());
    if (q_bus_width(resolved) != 0) continue;
    qReportCheckerMsg(kBadBusLabelMsg, nullptr, nullptr, nullptr, t->GetString().c_str(),
                      Qrl::Metrics::Resolutions::Env2CurrUnit(t->GetX()),
                      Qrl::Metrics::Resolutions::Env2CurrUnit(t->GetY()));
  }
}

// Segments already walked, per net entry of one walk.
struct SegmentKey {
  uint64_t entry;
  const segment* s;
  bool operator==(const SegmentKey& o) const noexcept { return entry == o.entry && s == o.s; }
};
struct SegmentKeyHash {
  size_t operator()(const SegmentKey& k) const noexcept {
    return std::hash<const void*>()(k.s) ^ (static_cast<size_t>(k.entry) * 0x9E3779B97F4A7C15ull);
  }
};

// One look-up's walk for a name source (depth-first, explicit stack).
class NameWalker {
 public:
  // Marks a pin joint as passed in this look-up.
  void Mark(const joint* j) {
    if (IsPinJoint(j)) marks_.insert(j);
  }

  // The first name source found leaving s away from `from`, or null.
  text* Walk(net* n, segment* s, joint* from) {
    stack_.clear();
    PushSegment(n, s, from, ++entries_);
    return Run();
  }

  // The pass-through crossing at q alone.
  text* ThroughPins(joint* q, net* n) {
    stack_.clear();
    PushPins(n, q);
    return Run();
  }

 private:
  enum Kind : uint8_t { kSegment, kPins, kNetExit };
  struct Frame {
    explicit Frame(Kind k) : kind(k) {}
    Kind kind;
    uint8_t stage = 0;
    int slot = 0;
    net* n = nullptr;
    segment* s = nullptr;
    joint* from = nullptr;  // kSegment: the joint the segment is left away from
    joint* q = nullptr;     // kSegment: the far joint; kPins: the pin joint
    uint64_t entry = 0;
    connection* own = nullptr;                         // kPins: q's connection
    const std::vector<connection*>* group = nullptr;  // kPins: its pass-through group
    size_t next = 0;                                   // kPins: the next of the group
  };

  void PushSegment(net* n, segment* s, joint* from, uint64_t entry) {
    Frame f(kSegment);
    f.n = n;
    f.s = s;
    f.from = from;
    f.entry = entry;
    stack_.push_back(std::move(f));
  }

  void PushPins(net* n, joint* q) {
    Frame f(kPins);
    f.n = n;
    f.q = q;
    stack_.push_back(std::move(f));
  }

  // Runs the stack until a text is found (the answer) or it empties.
  text* Run() {
    while (!stack_.empty()) {
      const size_t top = stack_.size() - 1;
      text* found = nullptr;
      bool done = false;
      switch (stack_[top].kind) {
        case kSegment:
          done = StepSegment(top, found);
          break;
        case kPins:
          done = StepPins(top);
          break;
        case kNetExit:
          nets_.erase(stack_[top].n);
          done = true;
          break;
      }
      if (found != nullptr) {
        for (const Frame& f : stack_) {
          if (f.kind == kNetExit) nets_.erase(f.n);
        }
        stack_.clear();
        return found;
      }
      if (done) stack_.pop_back();  // a finished frame pushed nothing
    }
    return nullptr;
  }

  // One step of a segment frame; true when the frame is finished.
  bool StepSegment(size_t index, text*& found) {
    Frame& f = stack_[index];
    if (f.stage == 0) {
      if (f.s == nullptr || !seen_.insert(SegmentKey{f.entry, f.s}).second) return true;
      if (text* label = q_get_label(f.n, f.s)) {
        if (f.s->busByte != 0) ReportBadBusLabels(f.n);
        found = label;
        return true;
      }
      if (f.s->busByte != 0) {
        if (text* widest = q_get_largest_bus_label(f.n)) {
          found = widest;
          return true;
        }
      }
      f.q = f.s->second != f.from ? f.s->second : f.s->first;
      if ((found = GlobalComponentText(f.q)) != nullptr) return true;
      Mark(f.q);
      f.stage = 1;
    }
    if (f.stage == 1) {
      joint* q = f.q;
      while (q != nullptr && f.slot < q->SegmentCount()) {
        segment* t = q->Segment(f.slot++);
        if (t == nullptr || t == f.s || t->busByte != f.s->busByte) continue;
        net* n = f.n;
        const uint64_t entry = f.entry;
        PushSegment(n, t, q, entry);  // f is invalid from here
        return false;
      }
      f.stage = 2;
      net* n = f.n;
      PushPins(n, q);
      return false;
    }
    return true;  // the pass-through crossing came back empty
  }

  // One step of a pass-through frame (it finds nothing itself: it only
  // enters nets); true when the frame is finished.
  bool StepPins(size_t index) {
    Frame& f = stack_[index];
    if (f.stage == 0) {
      f.stage = 1;
      if (!IsPinJoint(f.q) || f.n == nullptr || f.n->GetType() == OBJ_WIRE) return true;
      f.own = f.q->GetConnection();
      f.group = peers_.Of(f.q->GetComponent(), f.own);
      if (f.group == nullptr) return true;
    }
    while (f.next < f.group->size()) {
      connection* c = (*f.group)[f.next++];
      if (c == f.own) continue;
      multi_net_connection* m = cbl_find_net(c);
      if (m == nullptr || m->n == nullptr) continue;
      if (nets_.count(m->n) != 0 || (m->j != nullptr && marks_.count(m->j) != 0)) continue;
      nets_.insert(m->n);
      Mark(m->j);
      net* entered = m->n;
      joint* j = m->j;
      Frame exit(kNetExit);
      exit.n = entered;
      stack_.push_back(std::move(exit));  // f is invalid from here
      PushSegment(entered, j != nullptr ? j->Segment(0) : nullptr, j, ++entries_);
      return false;
    }
    return true;
  }

  std::vector<Frame> stack_;
  PassThroughPeers peers_{PinNameOf};
  std::unordered_set<const joint*> marks_;
  std::unordered_set<const net*> nets_;
  std::unordered_set<SegmentKey, SegmentKeyHash> seen_;
  uint64_t entries_ = 0;
};

// The name a found text gives a net (and whether to keep its hierarchy).
std::string NameFromText(const text* t, bool& keepHierarchy) {
  keepHierarchy = false;
  if (t->GetType() == OBJ_ATTRIBUTE) {
    const std::string& name = t->GetString();
    // NETNAME and the global-signal attributes carry the net name in their
    // value; any other attribute names the net by its own name.
    const bool valued = name == "NETNAME" ||
                        ((name == MessageName(7) || name == MessageName(8) || name == MessageName(9)) &&
                         !t->GetAttValue().empty());
    return valued ? t->GetAttValue() : name;
  }
  std::string shown = TextDisplayString(t);
  if (shown.find('\\') != std::string::npos) keepHierarchy = qjNetnameListHolds("HIER_NAMES_ALLOWED") != 0;
  return shown;
}

// Replaces a flat result string with a copy of the value.
const char* Keep(char*& slot, const std::string& value) {
  qStringFree(slot);
  slot = kzStringDup(value.c_str());
  return slot;
}

text* SegmentLabelFinder(net* n, segment* s) {
  const int saved = g_busCheck;
  g_busCheck = 0;
  const NetNameResult r = NetName(n, s);
  g_busCheck = saved;
  return r.found != nullptr && r.found->GetType() == OBJ_LABEL ? r.found : nullptr;
}

// The label finder of qjNetSegGetLabel is the net naming's.
[[maybe_unused]] const bool g_finderInstalled = [] {
  Qrl::Model::SetSegmentLabelFinder(&SegmentLabelFinder);
  return true;
}();

}  // namespace

// ---- C++ interface ----

std::string TextDisplayString(const text* t) {
  if (t == nullptr) return std::string();
  if (t->GetType() == OBJ_LABEL && !t->IsInvertedDisplay()) return t->GetString();
  if (t->GetType() == OBJ_ATTRIBUTE && t->GetString() == MessageName(9)) return t->GetAttValue(text::attOwn);
  const std::string own = t->GetCombinedText(text::attOwn);
  if (!t->IsInvertedDisplay()) return own;
  std::string shown;
  size_t start = 0;
  for (;;) {
    shown += '~';
    const size_t comma = own.find(',', start);
    if (comma == std::string::npos) {
      shown.append(own, start, std::string::npos);
      return shown;
    }
    shown.append(own, start, comma - start + 1);
    start = comma + 1;
  }
}

std::string CompOrPinName(const object* o, const block* b) {
  if (b == nullptr) b = q_get_block();
  const text* label = nullptr;
  if (o != nullptr) {
    const int type = o->GetType();
    if (type == OBJ_NET || type == OBJ_WIRE || type == OBJ_COMPONENT || type == OBJ_PIN) {
      if (const auto* ncp = dynamic_cast<const net_comp_or_pin*>(o)) label = q_get_label(ncp, nullptr);
    }
  }
  return label != nullptr ? TextDisplayString(label) : ObjectReference(o, b);
}

NetNameResult NetNameJoint(net* n, segment* s, joint* j1, joint* j2) {
  NetNameResult r;
  if (n == nullptr) {
    r.unnamed = true;
    return r;
  }
  NameWalker walker;
  text* candidate = nullptr;
  if (s != nullptr && q_no_bus_segments(n->GetSegments()) != 0) candidate = q_get_label(n, nullptr);
  if (s != nullptr && candidate == nullptr) {
    walker.Mark(j1);
    candidate = walker.Walk(n, s, j1);
  }
  text* found = nullptr;
  if (candidate != nullptr && !IsWeak(candidate)) {
    found = candidate;
  } else if (s != nullptr) {
    text* other = walker.Walk(n, s, j2);
    if (other != nullptr && !IsWeak(other)) {
      found = other;
    } else {
      found = candidate != nullptr ? candidate : other;
    }
  }
  if (found == nullptr) {
    cell* joined = q_get_all_nets(n, nullptr);
    if (g_busCheck != 0) found = get_largest_label(joined);
    if (found == nullptr) {
      const net* smallest = n;
      for (const cell* c = joined; c != nullptr; c = c->next) {
        const auto* other = static_cast<const net*>(c->value);
        if (other != nullptr && static_cast<uint32_t>(other->GetId().Value()) <
                                      static_cast<uint32_t>(smallest->GetId().Value())) {
          smallest = other;
        }
      }
      r.name = ObjectReference(smallest, nullptr);
      r.unnamed = true;
    }
    q_free_clls(joined);
  }
  if (found != nullptr) {
    r.found = found;
    r.name = NameFromText(found, r.keepHierarchy);
  }
  return r;
}

NetNameResult NetName(net* n, segment* s) {
  joint* j1 = nullptr;
  joint* j2 = nullptr;
  if (s != nullptr) {
    j1 = IsPinJoint(s->first) ? s->first : s->second;
    j2 = j1 == s->first ? s->second : s->first;
  }
  return NetNameJoint(n, s, j1, j2);
}

// ---- Switches ----

void q_set_bus_check_enabled(int on) { g_busCheck = on; }

// ---- Components and pins ----

const char* qjGetCompOrPinName(const object* o, int* flags, const block* b) {
  static char* buffer = nullptr;  // grows to the longest name; deliberately kept
  static size_t capacity = 0;
  if (flags != nullptr) *flags = 1;
  const std::string name = CompOrPinName(o, b);
  const size_t needed = name.size() + 1;
  if (buffer == nullptr || needed > capacity) {
    const size_t size = needed > 512 ? needed : 512;
    char* grown = static_cast<char*>(buffer == nullptr ? std::malloc(size) : std::realloc(buffer, size));
    if (grown == nullptr) return "";
    buffer = grown;
    capacity = size;
  }
  std::memcpy(buffer, name.c_str(), needed);
  return buffer;
}

const char* qjGetCompOrPinNameNH(const object* o, int* flags) {
  static char* result = nullptr;
  if (flags != nullptr) *flags = 1;
  return Keep(result, CompOrPinName(o, nullptr));
}

int q_get_name(const object* o, char* dst, int size) {
  int flags = 0;
  kzStrNCpy(dst, qjGetCompOrPinName(o, &flags, nullptr), size);
  return 1;
}

// ---- Texts ----

const char* q_text_display_string(const text* t) {
  static char* result = nullptr;
  if (t != nullptr && t->GetType() == OBJ_LABEL && !t->IsInvertedDisplay()) return t->GetString().c_str();
  return Keep(result, TextDisplayString(t));
}

const char* q_remove_hierarchy(const char* name) {
  if (g_keepHierarchy) {
    g_keepHierarchy = false;
    return name;
  }
  if (name == nullptr) return nullptr;
  int depth = 0;
  for (size_t i = std::strlen(name); i > 0; --i) {
    const char ch = name[i - 1];
    if (ch == ']') {
      ++depth;
    } else if (ch == '[') {
      --depth;
    } else if (ch == '\\' && depth == 0) {
      return name + i;
    }
  }
  return name;
}

// ---- Nets ----

cell* q_get_all_nets(net* n, cell* list) {
  if (n == nullptr) return list;
  std::unordered_set<const net*> listed;
  for (const cell* c = list; c != nullptr; c = c->next) listed.insert(static_cast<const net*>(c->value));
  PassThroughPeers peers(PinNameOf);
  WalkPassThroughNets(
      n, peers, listed,
      [&](net* x) {
        list = q_add_cell(x, list);
        return true;
      },
      [] { return false; });
  return list;
}

text* get_largest_label(cell* nets) {
  text* widest = nullptr;
  int best = 0;
  for (const cell* c = nets; c != nullptr; c = c->next) {
    auto* n = static_cast<net*>(c->value);
    if (n == nullptr) continue;
    for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetType() != OBJ_LABEL) continue;
      const int width = q_bus_width(resolve_it(nullptr, t->GetString().c_str()));
      if (width > best) {
        best = width;
        widest = t;
      }
    }
  }
  return widest;
}

text* q_pass_thru_pins(joint* q, net* n) {
  NameWalker walker;
  return walker.ThroughPins(q, n);
}

const char* qjGetNetNameJoint(net* n, segment* s, joint* j1, joint* j2, int* unnamed) {
  static char* result = nullptr;
  const NetNameResult r = NetNameJoint(n, s, j1, j2);
  g_foundText = r.found;
  g_keepHierarchy = r.keepHierarchy;
  if (unnamed != nullptr) *unnamed = r.unnamed ? 1 : 0;
  return Keep(result, r.name);
}

const char* qjGetNetName(net* n, segment* s, int* unnamed, int /*mode*/) {
  static char* result = nullptr;
  const NetNameResult r = NetName(n, s);
  g_foundText = r.found;
  g_keepHierarchy = r.keepHierarchy;
  if (unnamed != nullptr) *unnamed = r.unnamed ? 1 : 0;
  return Keep(result, r.name);
}

const char* qjGetNetNameAndLabel(net* n, segment* s, text** label, int* unnamed, int /*mode*/) {
  static char* result = nullptr;
  const NetNameResult r = NetName(n, s);
  g_foundText = r.found;
  g_keepHierarchy = r.keepHierarchy;
  if (unnamed != nullptr) *unnamed = r.unnamed ? 1 : 0;
  if (label != nullptr) *label = r.found != nullptr && r.found->GetType() == OBJ_LABEL ? r.found : nullptr;
  return Keep(result, r.name);
}

int q_get_netname(net* n, segment* s, char* dst, int size) {
  int unnamed = 0;
  kzStrNCpy(dst, qjGetNetName(n, s, &unnamed, 1), size);
  return unnamed;
}

int q_get_netname2(net* n, segment* s, char* dst, int size, text** label) {
  int unnamed = 0;
  kzStrNCpy(dst, qjGetNetNameAndLabel(n, s, label, &unnamed, 1), size);
  return unnamed;
}

int q_get_netname_joint(net* n, segment* s, char* dst, int size, joint* j1, joint* j2) {
  int unnamed = 0;
  kzStrNCpy(dst, qjGetNetNameJoint(n, s, j1, j2, &unnamed), size);
  return unnamed;
}
