// Pin order: the three sources, the list and text forms, the order derived
// from pin labels, the checker's per-symbol pin-order step with its
// messages, the single-width pin flags and the overlapping bus pin rule.
#include "sheetfiles/checker/pin_order.h"

#include <array>
#include <cstring>
#include <list>
#include <unordered_map>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/names_internal.h"
#include "model/nets/net_texts_internal.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "runtime/flat_strings.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "sheetfiles/checker/bus_members_internal.h"
#include "sheetfiles/checker/checker_internal.h"

namespace Qrl::Checker {

namespace {

// Digits weigh pseudo-randomly, other characters by their code, so that
// members differing only in their digits spread over the hash range.
const std::array<int32_t, 256>& HashWeights() {
  // Built on the first call and shared by every later one; the fixed seed gives the digits the
  // same weights in every run. A digit weighs 0 to 256, while other characters weigh 1024 times
  // their code, so 'A' is 65 * 1024 = 66560.
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    uint32_t seed = 12345;
    for (int c = 0; c < 256; ++c) {
      if (c >= '0' && c <= '9') {
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 16) & 0x7FFF);
        t[c] = static_cast<int32_t>(r / 32767.0 * 256);
      } else {
        t[c] = c * 1024;
      }
    }
    return t;
  }();
  return table;
}

// The copy is new storage with its own closing NUL, so it outlives the view it was made from. A
// NUL inside the view is copied too and would end the text early for C readers.
char* Dup(std::string_view s) {
  char* out = q_alloc_string(static_cast<int>(s.size()) + 1);
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

// A new list holding copies of the names, in order.
cell* ListOf(const std::vector<std::string>& names) {
  cell* head = nullptr;
  // tail is the slot the next cell goes into: first head itself, then the next field of the last
  // cell. The end of the list relies on q_alloc_cell handing out cells whose next is null. No
  // names give a null list.
  cell** tail = &head;
  for (const std::string& name : names) {
    cell* c = q_alloc_cell();
    c->value = Dup(name);
    *tail = c;
    tail = &c->next;
  }
  return head;
}

// A NUL of a damaged file parts names as a blank does: names go on as C
// strings, where it would cut them short.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

const char* NameOf(const object* o) {
  const char* name = qjcWorkingName(o);
  return name != nullptr ? name : "";
}

// Both pointers become null after the free, so a second call or a later reader of the record finds
// no order rather than freed memory.
void FreeOrder(SymbolFields& fields) {
  qStringFree(fields.pinOrderText);
  q_StrCellFree(fields.pinOrderList);
  fields.pinOrderText = nullptr;
  fields.pinOrderList = nullptr;
}

}  // namespace

int32_t MemberHash(std::string_view text) {
  const auto& weights = HashWeights();
  // The sum is unsigned so that long texts wrap round in a defined way; the result may come out
  // negative. Each weight is multiplied by its 1-based position, so order counts: "AB" gives 66560
  // + 2 * 67584 = 201728, "BA" gives 67584 + 2 * 66560 = 200704.
  uint32_t sum = 0;
  uint32_t position = 1;
  for (char c : text) sum += position++ * static_cast<uint32_t>(weights[static_cast<unsigned char>(c)]);
  return static_cast<int32_t>(sum);
}

ExpandedBusName::ExpandedBusName(std::string name) : name_(std::move(name)) {
  width_ = q_bus_width(name_.c_str());
  // A name without a positive width keeps an empty member list, which makes RangesMeet and
  // Overlaps answer false for it.
  if (width_ <= 0) return;
  std::vector<char> buffer(name_.size() * 2 + 64);
  vecrec* state = nullptr;
  members_.reserve(static_cast<size_t>(width_));
  // The one buffer is written anew for each member, so every member is copied out before the next
  // call.
  while ((state = q_bus_next_member(state, name_.c_str(), buffer.data(), static_cast<int>(buffer.size()))) != nullptr) {
    members_.emplace_back(buffer.data());
  }
  for (const std::string& m : members_) {
    set_.insert(m);
    const int32_t h = MemberHash(m);
    const auto length = static_cast<int32_t>(m.size());
    // -1 marks a bound not yet set, so the first member sets all four bounds and later ones only
    // widen them.
    if (minHash_ == -1 || h < minHash_) minHash_ = h;
    if (maxHash_ == -1 || h > maxHash_) maxHash_ = h;
    if (minLength_ == -1 || length < minLength_) minLength_ = length;
    if (maxLength_ == -1 || length > maxLength_) maxLength_ = length;
  }
}

// A cheap test before members are compared. A shared member has one hash and one length, so it
// would lie in both ranges of both names; ranges that meet do not yet mean a shared member.
// Lengths 2 to 2 against 4 to 5, for instance, rule it out.
bool ExpandedBusName::RangesMeet(const ExpandedBusName& other) const noexcept {
  if (members_.empty() || other.members_.empty()) return false;
  return minHash_ <= other.maxHash_ && other.minHash_ <= maxHash_ && minLength_ <= other.maxLength_ &&
         other.minLength_ <= maxLength_;
}

bool ExpandedBusName::Overlaps(const ExpandedBusName& other) const {
  if (!RangesMeet(other)) return false;
  const std::string& a = name_;
  const std::string& b = other.name_;
  // For two plain ranges the text before '[' and the text from ']' on must agree, or no member can
  // be equal: A[0:3] and B[0:3] part here without a look-up. A comma means several parts, for
  // which the first bracket does not speak, so those names go straight to the member test.
  if (a.find(',') == std::string::npos && b.find(',') == std::string::npos) {
    const size_t ao = a.find('['), bo = b.find('[');
    if (ao != std::string::npos && bo != std::string::npos) {
      if (a.compare(0, ao, b, 0, bo) != 0) return false;
      const size_t ac = a.find(']'), bc = b.find(']');
      if (ac != std::string::npos && bc != std::string::npos && a.compare(ac, std::string::npos, b, bc) != 0) {
        return false;
      }
    }
  }
  for (const std::string& m : members_) {
    if (other.Holds(m)) return true;
  }
  return false;
}

// Traced on "a b" followed by the line "+ c": the first line gives A and B, the second loses its
// first two characters and gives C. Blank runs give no empty names, because flush skips an empty
// current.
std::vector<std::string> PinOrderNames(std::string_view contents) {
  std::vector<std::string> names;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) names.push_back(std::move(current));
    current.clear();
  };
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    // A last line without a line feed runs to the end of the text; pos then passes the end and
    // stops the loop.
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && static_cast<unsigned char>(line[0]) == 0x1A) break;
    // A continuation goes on from its third character; the line end before
    // it still separates names.
    if (!line.empty() && line[0] == '+') line = line.size() > 2 ? line.substr(2) : std::string_view();
    for (char c : line) {
      if (IsSeparator(c)) {
        flush();
      } else {
        current += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
    }
    flush();
  }
  return names;
}

std::string PinOrderFromLabels(block* symbol) {
  // Kept sorted by name while it is filled. Labels B, A, B give "A B": A goes in before B, and the
  // second B passes A, then meets its equal and is dropped.
  std::list<ExpandedBusName> order;
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_LABEL) continue;
    const auto* t = static_cast<const text*>(o);
    if (t->GetOwner() == nullptr || t->GetOwner()->GetType() != OBJ_PIN) continue;
    const char* resolved = resolve_it(symbol, q_text_display_string(t));
    ExpandedBusName name(resolved != nullptr ? resolved : "");
    bool dropped = false;
    bool placed = false;
    for (auto it = order.begin(); it != order.end(); ++it) {
      // Two single names clash only when their texts are equal; as soon as one is a bus, one
      // shared member is enough to drop the newcomer. The name placed earlier stays.
      if (name.Width() == 1 && it->Width() == 1) {
        dropped = name.Name() == it->Name();
      } else {
        dropped = name.Overlaps(*it);
      }
      if (dropped) break;
      if (name.Name() < it->Name()) {
        // The name is moved into the list here, so the loop must end at once and placed must keep
        // the emptied name from being appended below.
        order.insert(it, std::move(name));
        placed = true;
        break;
      }
    }
    if (!dropped && !placed) order.push_back(std::move(name));
  }
  std::string joined;
  for (const ExpandedBusName& e : order) {
    if (!joined.empty()) joined += ' ';
    joined += e.Name();
  }
  return joined;
}

void SingleWidthFlags(block* symbol, int mode) {
  // Any mode but 1 clears the flag on all pins. PinOrderStep and OverlappingBusPins read it, so
  // they see the widths only when this has run before them with mode 1.
  for (pin* p : PinsOf(symbol)) SetPinFlag(p, kPinSingleWidth, mode == 1 && q_bus_width(NameOf(p)) == 1);
}

void PinOrderStep(block* symbol, int mode) {
  if (symbol == nullptr || symbol->GetBlockType() == 3) return;
  // Only mode 1 builds an order; any other mode gives back the stored text and list and leaves the
  // pins where they are.
  if (mode != 1) {
    if (SymbolFields* fields = FindSymbol(symbol)) FreeOrder(*fields);
    return;
  }
  q_StrCellFree(Symbol(symbol).pinOrderList);
  Symbol(symbol).pinOrderList = nullptr;
  int source = 2;
  cell* list = q_get_pin_order(symbol, &source);
  // From here the symbol's record owns the list, and the loops below only read it. It stays for
  // later users such as the wirelist until this step runs again or frees it.
  Symbol(symbol).pinOrderList = list;
  const std::string symbolName = LibCompName(symbol);
  // An order made from the labels comes from the pins themselves, so pins and names are checked
  // against each other only for an attribute (0) or a file (1).
  const bool given = source == 0 || source == 1;
  const std::vector<pin*> pins = PinsOf(symbol);

  if (given) {
    bool allSingle = true;
    for (cell* c = list; c != nullptr && allSingle; c = c->next) {
      allSingle = q_bus_width(static_cast<const char*>(c->value)) == 1;
    }
    for (pin* p : pins) {
      const int single = (p->GetPinFlags() & kPinSingleWidth) != 0 ? 1 : 0;
      if (q_find_name_in_list(single, allSingle ? 1 : 0, NameOf(p), list) != nullptr) continue;
      if (source == 1) {
        qReportCheckerMsg(5217, symbol, "pin", NameOf(p), symbolName.c_str(), NameOf(p), symbolName.c_str());
      } else {
        qReportCheckerMsg(5218, symbol, "pin", NameOf(p), symbolName.c_str(), NameOf(p));
      }
    }
  }

  // The first pin of each name keeps being the first of that name while
  // pins move to the front, so one look-up table serves the whole order.
  std::unordered_map<std::string_view, pin*> firstByName;
  // try_emplace keeps the first pin of a name and ignores later ones. The keys are views of the
  // pins' own names, so no pin may be renamed while the table is in use.
  for (pin* p : pins) firstByName.try_emplace(NameOf(p), p);
  pin* lastMoved = nullptr;
  for (cell* c = list; c != nullptr; c = c->next) {
    const char* name = static_cast<const char*>(c->value);
    auto it = firstByName.find(name != nullptr ? name : "");
    if (it == firstByName.end()) {
      if (!given) continue;
      if (std::strchr(name, ',') != nullptr) qReportCheckerMsg(5221, nullptr, nullptr, nullptr, symbolName.c_str());
      if (source == 1) {
        qReportCheckerMsg(5215, nullptr, nullptr, nullptr, symbolName.c_str(), name, symbolName.c_str());
      } else {
        qReportCheckerMsg(5216, nullptr, nullptr, nullptr, symbolName.c_str(), name);
      }
      continue;
    }
    pin* p = it->second;
    // The same name twice in a row would otherwise take the pin out and then use it as its own
    // anchor.
    if (p == lastMoved) continue;
    // The pin leaves the object list before it goes back in, so it is not listed twice. With pins
    // C, A, B and the order "B A", the list becomes B, C, A and then B, A, C: named pins lead in
    // list order and the others follow as they stood.
    symbol->GetObjects().remove_first(p);
    if (lastMoved == nullptr) {
      symbol->InsertFirst(p);
    } else {
      symbol->InsertAfter(lastMoved, p);
    }
    lastMoved = p;
  }
}

// Pins of one symbol whose bus names share members (5219).
void OverlappingBusPins(block* /*owner*/, block* symbol, int /*user*/) {
  if (symbol == nullptr || symbol->GetBlockType() == 3) return;
  const std::string symbolName = LibCompName(symbol);
  std::vector<pin*> pins = PinsOf(symbol);
  std::vector<ExpandedBusName> names;
  std::vector<int> widths;
  names.reserve(pins.size());
  for (pin* p : pins) {
    names.emplace_back(NameOf(p));
    const bool single = qjcWorkingName(p) != nullptr && (p->GetPinFlags() & kPinSingleWidth) != 0;
    // pins, names and widths run in step by index. A pin with the single-width flag counts as 1
    // whatever its name expands to.
    widths.push_back(single ? 1 : names.back().Width());
  }
  for (size_t i = 0; i < pins.size(); ++i) {
    for (size_t j = i + 1; j < pins.size(); ++j) {
      const int a = widths[i], b = widths[j];
      if (a == 1 && b == 1) continue;
      const ExpandedBusName& P = names[i];
      const ExpandedBusName& Q = names[j];
      if (!P.RangesMeet(Q)) continue;
      // With different widths each shared member is reported by itself, under the wider name: two
      // shared members give two messages.
      if (b < a || a < b) {
        const ExpandedBusName& wide = b < a ? P : Q;
        const ExpandedBusName& narrow = b < a ? Q : P;
        for (const std::string& m : narrow.Members()) {
          if (!wide.Holds(m)) continue;
          qReportCheckerMsg(5219, symbol, "pin", wide.Name().c_str(), symbolName.c_str(), m.c_str(),
                            wide.Name().c_str());
        }
      } else if (a > 1) {
        // With equal widths one message covers the pair, and only for a partial overlap: 3 of 4
        // members shared is reported, while 0 of 4 or all 4 is not.
        size_t found = 0;
        for (const std::string& m : Q.Members()) found += P.Holds(m) ? 1 : 0;
        if (found > 0 && found < Q.Members().size()) {
          qReportCheckerMsg(5219, symbol, "pin", Q.Name().c_str(), symbolName.c_str(), P.Name().c_str(),
                            Q.Name().c_str());
        }
      }
    }
  }
}

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

cell* make_pin_str(const char* text) {
  if (text == nullptr) return nullptr;
  std::vector<std::string> names;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    // Tabs and line ends are skipped only in front of a name; a name ends at a blank alone, so a
    // tab between two letters stays part of it.
    const char* blank = std::strchr(p, ' ');
    if (blank == nullptr) {
      names.emplace_back(p);
      break;
    }
    names.emplace_back(p, static_cast<size_t>(blank - p));
    p = blank + 1;
  }
  return ListOf(names);
}

char* qjMakePOFromList(const cell* list) {
  if (list == nullptr) return nullptr;
  std::string joined;
  for (const cell* c = list; c != nullptr; c = c->next) {
    // A cell without text still takes its separator, so A, null, B joins to "A", two blanks and
    // "B".
    if (c != list) joined += ' ';
    if (c->value != nullptr) joined += static_cast<const char*>(c->value);
  }
  return Dup(joined);
}

cell* qjReadPOFile(block* symbol, int* found) {
  if (found != nullptr) *found = 0;
  if (symbol == nullptr) return nullptr;
  std::string contents;
  // An opened file without names also returns null, so a caller must read *found to tell it from a
  // file that could not be read.
  if (!GetCheckerFiles().ReadPinOrderFile(symbol, contents)) return nullptr;
  if (found != nullptr) *found = 1;
  return ListOf(PinOrderNames(contents));
}

cell* q_get_pin_order(block* symbol, int* source) {
  if (symbol == nullptr) return nullptr;
  const std::string attributeName = jxMsgBuild(10);
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) continue;
    const auto* t = static_cast<const text*>(o);
    if (attributeName != q_attr_name(q_text_display_string(t))) continue;
    if (source != nullptr) *source = 0;
    // The first matching attribute wins and ends the search before the file is tried. The caller
    // owns the returned list, as on the other paths.
    return make_pin_str(t->GetAttValue().c_str());
  }
  SymbolFields& fields = Symbol(symbol);
  int opened = 0;
  cell* list = qjReadPOFile(symbol, &opened);
  // The decision rests on opened, not on the list: an opened file without names still counts as
  // the source and keeps the labels from being used.
  if (opened != 0) {
    if (source != nullptr) *source = 1;
    qStringFree(fields.pinOrderText);
    fields.pinOrderText = qjMakePOFromList(list);
    return list;
  }
  if (source != nullptr) *source = 2;
  const std::string order = PinOrderFromLabels(symbol);
  qStringFree(fields.pinOrderText);
  fields.pinOrderText = order.empty() ? nullptr : Dup(order);
  // The empty case is tested first because make_pin_str would turn an empty text into a list of
  // one empty name.
  return order.empty() ? nullptr : make_pin_str(order.c_str());
}
