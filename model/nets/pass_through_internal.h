// Pass-through pins: the pins of one component that share a pin name carry
// one signal, so a walk that reaches one goes on through the others. One
// walker serves the net naming, the net lists and the bus re-signalling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"

// How a walk names a pin; pins of equal names (case-sensitive) are joined.
using PinNameRule = std::string (*)(const pin* p);
// The pin's label text (as GetCorrespondingPassThroughConnection compares).
std::string PinLabelName(const pin* p);

// A component's pass-through connections grouped by pin name.
struct PassThroughGroups {
  std::unordered_map<const connection*, size_t> groupOf;
  std::vector<std::vector<connection*>> groups;
};

// What a component keeps across walks: its groups per naming rule, with the
// naming stamp and the current sheet's number they were named under (a pin
// without label is named after the current sheet). The component drops it
// whenever its connection list changes.
struct PassThroughCache {
  struct Entry {
    PinNameRule rule;
    uint64_t stamp;
    int sheet;
    std::shared_ptr<const PassThroughGroups> groups;
  };
  std::vector<Entry> entries;
};

// The pass-through connections of components grouped by pin name. A
// component's pins are named once and the groups kept with the component
// until a pin may have been renamed, so that walks crossing a wide component
// many times name each pin once in all.
class PassThroughPeers {
 public:
  explicit PassThroughPeers(PinNameRule name) : name_(name) {}

  // The pass-through connections of c that share own's pin name, own
  // included, in connection order; null when own is no pass-through
  // connection of c. A walk sees each component's groups as it first found
  // them, even when they are rebuilt meanwhile.
  const std::vector<connection*>* Of(const component* c, const connection* own);

 private:
  std::shared_ptr<const PassThroughGroups> GroupsOf(const component* c) const;
  std::shared_ptr<const PassThroughGroups> Build(const component* c) const;

  PinNameRule name_;
  std::unordered_map<const component*, std::shared_ptr<const PassThroughGroups>> inUse_;
};

// The nets joined to start through pass-through pins, depth first in the
// order of the recursive definition: per pin joint of a net (joint order),
// per other connection of its pass-through group (connection order), every
// net of its multi-net entries, each followed at once. start is entered
// first unless seen holds it; a net in seen is never entered. enter(n)
// answers whether to go on through n's own pins; stop() is asked after each
// entry and ends the walk when true.
template <class Enter, class Stop>
void WalkPassThroughNets(net* start, PassThroughPeers& peers, std::unordered_set<const net*>& seen, Enter enter,
                         Stop stop) {
  struct Frame {
    const joint* j;                                   // the next joint of the net
    const connection* own = nullptr;                  // the crossing's connection
    const std::vector<connection*>* group = nullptr;  // its pass-through group
    size_t next = 0;                                  // the next of the group
    const multi_net_connection* m = nullptr;          // the next entry of a peer
  };
  std::vector<Frame> stack;
  auto visit = [&](net* n) {
    if (n == nullptr || !seen.insert(n).second) return;
    if (enter(n)) stack.push_back(Frame{n->GetJoints()});
  };
  visit(start);
  while (!stack.empty() && !stop()) {
    Frame& f = stack.back();
    if (f.m != nullptr) {
      net* n = f.m->n;
      f.m = f.m->next;
      visit(n);  // f is invalid from here
    } else if (f.group != nullptr && f.next < f.group->size()) {
      const connection* c = (*f.group)[f.next++];
      if (c != f.own) f.m = c->multi;
    } else if (f.j != nullptr) {
      const joint* j = f.j;
      f.j = j->next;
      f.group = nullptr;
      const component* comp = j->GetComponent();
      if (comp == nullptr) continue;
      f.own = j->GetConnection();
      f.group = peers.Of(comp, f.own);
      f.next = 0;
    } else {
      stack.pop_back();
    }
  }
}
