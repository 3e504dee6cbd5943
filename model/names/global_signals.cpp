// Global signal names. A component is a GSN carrier when its symbol block has
// block type 4 and an unowned attribute named by the flow's GSN attribute name
// (or, for finding the name only, "netname"). Name tests ignore ASCII case;
// the comparisons of a label with the GSN that decide a change are exact. The
// host is asked through "ISchematicGuiQuery" only when it offers one; without
// it the first GSN wins and a label is replaced without confirmation.
#include "model/names/global_signals.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/host_interfaces.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_signal_services.h"
#include "model/nets/pass_through_internal.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "platform/utils/attribute_names.h"
#include "runtime/kzstr.h"

namespace {

constexpr const char kNetName[] = "netname";

bool SameName(const std::string& a, const char* b) { return kzStrCaseCmp(a.c_str(), b) == 0; }
bool SameName(const std::string& a, const std::string& b) { return kzStrCaseCmp(a.c_str(), b.c_str()) == 0; }

bool IsGSNName(const std::string& name) { return SameName(name, NQrlUtils::NAttributeNames::globalSignalName); }

// An attribute with no pin or segment of its own.
const text* UnownedAttribute(const object* o) {
  if (o == nullptr || o->GetType() != OBJ_ATTRIBUTE) return nullptr;
  const auto* t = static_cast<const text*>(o);
  return t->GetSubObject() == nullptr ? t : nullptr;
}

bool HasGlobalSymbol(const component* c) {
  return c != nullptr && c->GetSymbol() != nullptr && c->GetSymbol()->GetBlockType() == 4;
}

// The first unowned GSN attribute of the instance, else the first unowned one
// of the symbol that is not a symbol pin text; null when neither exists.
const text* CarriedGSNAttribute(const component* c, bool* ofSymbol) {
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    const text* a = UnownedAttribute(t);
    if (a != nullptr && IsGSNName(a->GetString())) {
      *ofSymbol = false;
      return a;
    }
  }
  const block* symbol = c->GetSymbol();
  for (const object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    const text* a = UnownedAttribute(o);
    if (a != nullptr && IsGSNName(a->GetString()) && !symbol->IsSymbolPinText(a)) {
      *ofSymbol = true;
      return a;
    }
  }
  return nullptr;
}

// The label text's string, empty without a label.
std::string LabelValue(const net* n) {
  const text* label = n->GetLabelStruct();
  return label != nullptr ? label->GetString() : std::string();
}

// The common preconditions of the two Inherit functions: the component at the
// connection's first joint when it leads to a type-4 symbol, else null.
component* GlobalComponentAt(const net* n, const connection* k) {
  if (n == nullptr || k == nullptr || k->p == nullptr || k->multi == nullptr) return nullptr;
  const joint* j = k->multi->j;
  if (j == nullptr || j->Count() < 1 || n->GetBlock() == nullptr || !j->IsConnected()) return nullptr;
  component* c = j->GetComponent();
  return HasGlobalSymbol(c) ? c : nullptr;
}

// The label value becomes name, registered with the net's block.
void SetLabelValue(net* n, text* label, const std::string& name) {
  label->GetTextValue().SetStringMangled(name.c_str());
  n->GetBlock()->RegisterUpdate(label);
}

}  // namespace

// ---- Components ----

namespace {

// What a symbol offers every component placed from it: the first carrying
// attribute that is no pin's text, and the first that is.
struct SymbolGSN {
  bool named = false;
  std::string name;
  bool pinned = false;
  std::string pin;
};

bool CarriesGSN(const text* t) { return IsGSNName(t->GetString()) || SameName(t->GetString(), kNetName); }

SymbolGSN ScanSymbolGSN(const block* symbol) {
  SymbolGSN s;
  for (const object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    const text* t = UnownedAttribute(o);
    if (t == nullptr || !CarriesGSN(t)) continue;
    if (!symbol->IsSymbolPinText(t)) {
      s.named = true;
      s.name = t->GetAttValue();
      break;
    }
    if (!s.pinned) {
      s.pinned = true;
      s.pin = t->GetAttValue();
    }
  }
  return s;
}

// GetComponentGSN with the symbol's part already worked out (null: the
// component has no symbol).
void ComponentGSN(const component* c, const SymbolGSN* symbol, std::string& name, bool* found, bool noLabel) {
  std::string fallback;
  bool haveFallback = false;
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE || !CarriesGSN(t)) continue;
    if (t->GetSubObject() == nullptr) {
      name = t->GetAttValue();
      if (found != nullptr) *found = true;
      return;
    }
    fallback = t->GetAttValue();
    haveFallback = true;
  }
  if (symbol != nullptr) {
    if (symbol->named) {
      name = symbol->name;
      if (found != nullptr) *found = true;
      return;
    }
    if (!haveFallback && symbol->pinned) fallback = symbol->pin;
  }
  if (!fallback.empty()) {
    name = fallback;
    if (found != nullptr) *found = true;
    return;
  }
  if (!noLabel && HasGlobalSymbol(c)) c->GetComponentLabel(name);
}

}  // namespace

void GetComponentGSN(const component* c, std::string& name, bool* found, bool noLabel) {
  name.clear();
  if (found != nullptr) *found = false;
  if (c == nullptr) return;
  const block* symbol = c->GetSymbol();
  if (symbol == nullptr) {
    ComponentGSN(c, nullptr, name, found, noLabel);
  } else {
    const SymbolGSN s = ScanSymbolGSN(symbol);
    ComponentGSN(c, &s, name, found, noLabel);
  }
}

// ---- Nets ----

bool net::IsGlobal() const {
  const int wanted = IsBus() ? JOINT_PIN + JOINT_BUS_OFFSET : JOINT_PIN;
  for (const joint* j = GetJoints(); j != nullptr; j = j->next) {
    if (j->Type() != wanted) continue;
    const component* c = j->GetComponent();
    bool ofSymbol = false;
    if (HasGlobalSymbol(c) && CarriedGSNAttribute(c, &ofSymbol) != nullptr) return true;
  }
  return false;
}

bool net::CheckGSNPins(std::string& name) const {
  for (const joint* j = GetJoints(); j != nullptr; j = j->next) {
    if (j->Type() != JOINT_PIN) continue;
    const component* c = j->GetComponent();
    if (!HasGlobalSymbol(c)) continue;
    bool ofSymbol = false;
    if (const text* a = CarriedGSNAttribute(c, &ofSymbol)) {
      name = ofSymbol ? a->GetAttValue(text::attOwn) : a->GetAttValue();
      return true;
    }
  }
  return false;
}

// Each symbol is scanned once per call, however many pins of its
// components the net joins.
void net::GetGSNUpdateData(std::vector<GlobalSignalNameData>& out) const {
  std::unordered_map<const block*, SymbolGSN> symbols;
  for (const joint* j = GetJoints(); j != nullptr; j = j->next) {
    const component* c = j->GetComponent();  // null unless a pin joint
    if (c == nullptr) continue;
    GlobalSignalNameData d;
    const SymbolGSN* symbol = nullptr;
    if (const block* b = c->GetSymbol()) {
      auto [entry, fresh] = symbols.try_emplace(b);
      if (fresh) entry->second = ScanSymbolGSN(b);
      symbol = &entry->second;
    }
    ComponentGSN(c, symbol, d.name, &d.fromAttribute, false);
    if (d.name.empty()) continue;
    d.pinConnection = j->GetConnection();
    out.push_back(std::move(d));
  }
}

bool net::HasGSNName() const {
  std::vector<GlobalSignalNameData> data;
  GetGSNUpdateData(data);
  const std::string label = LabelValue(this);
  for (const GlobalSignalNameData& d : data) {
    if (SameName(label, d.name)) return true;
  }
  return false;
}

void net::UpdateNetLabelWithGSN(bool force) {
  std::vector<GlobalSignalNameData> data;
  GetGSNUpdateData(data);
  if (data.empty()) return;
  const GlobalSignalNameData* chosen = &data[0];
  bool secondChosen = false;
  if (data.size() >= 2) {
    Qrl::InterfacePtr<Qrl::ISchematicGuiQuery> query(Qrl::kISchematicGuiQuery);
    if (query && !SameName(data[0].name, data[1].name)) {
      bool flag = false;
      if (!query->ChooseGlobalSignalName(data[0].name, data[1].name, flag) && !flag) {
        chosen = &data[1];
        secondChosen = true;
      }
    }
  }
  const std::string label = LabelValue(this);
  if (!force && chosen->fromAttribute && !label.empty() && !chosen->name.empty() && !SameName(label, chosen->name) &&
      data.size() == 1) {
    Qrl::InterfacePtr<Qrl::ISchematicGuiQuery> query(Qrl::kISchematicGuiQuery);
    if (query && !query->ConfirmLabelChange(label, chosen->name)) return;
  }
  InheritGlobalNetEditSchematic(this, chosen->pinConnection, chosen->name, chosen->fromAttribute, secondChosen);
}

void net::UpdatePortLabel(component* p) {
  if (p == nullptr || !p->IsPortComponent()) return;
  if (!HasLabel()) {
    update_port_nets(p);
    return;
  }
  std::string portLabel;
  p->GetComponentLabel(portLabel);
  const std::string netLabel = Label();
  if (portLabel.empty() && !netLabel.empty()) p->SetLabel(netLabel);
  if (text* own = p->GetLabelStruct()) {
    own->SetVisibility(1);
    if (block* b = p->GetBlock()) b->RegisterUpdate(own);
    if (text* label = GetLabelStruct()) {
      label->SetVisibility(1);
      if (block* b = GetBlock()) b->RegisterUpdate(label);
    }
  }
}

// ---- Inheriting a GSN ----

unsigned InheritGlobalNetEditSchematic(net* n, connection* k, std::string gsn, bool fromAttribute, bool force) {
  const component* c = GlobalComponentAt(n, k);
  if (c == nullptr) return 0;
  if (gsn.empty()) {
    bool found = false;
    GetComponentGSN(c, gsn, &found, false);
    fromAttribute = found;
    if (gsn.empty()) return 0;
  }
  bool changed = true;  // a net without a label counts as changed
  if (text* label = n->GetLabelStruct()) {
    changed = false;
    if (label->GetString() != gsn && (fromAttribute || force)) {
      SetLabelValue(n, label, gsn);
      changed = true;
    }
  }
  if (changed && n->IsBus()) n->AfterLabelChange();
  return 1;
}

unsigned InheritGlobalNetMigration(net* n, connection* k, std::string gsn, bool keepOldLabel) {
  const component* c = GlobalComponentAt(n, k);
  if (c == nullptr) return 0;
  if (gsn.empty()) {
    GetComponentGSN(c, gsn, nullptr, false);
    if (gsn.empty()) return 0;
  }
  text* label = n->GetLabelStruct();
  if (label != nullptr && label->GetString() != gsn) {
    if (keepOldLabel && !n->IsBus()) gsn += "|" + label->GetString();
    SetLabelValue(n, label, gsn);
    if (n->IsBus()) n->AfterLabelChange();
  }
  return 1;
}

std::string ComputePassThroughLabel(net* n, connection* k) {
  if (n == nullptr || k == nullptr || k->p == nullptr || !k->p->IsPassThrough()) return std::string();
  if (k->multi == nullptr || k->multi->j == nullptr || k->multi->j->Count() < 1) return std::string();
  if (n->GetBlock() == nullptr || n->HasLabel()) return std::string();

  // From n through pass-through pins of the same label to the first net
  // that has a label.
  std::string found;
  bool done = false;
  std::unordered_set<const net*> seen;
  PassThroughPeers peers(PinLabelName);
  WalkPassThroughNets(
      n, peers, seen,
      [&](net* x) {
        if (x == n || !x->HasLabel()) return true;
        found = LabelValue(x);
        done = true;
        return false;
      },
      [&] { return done; });
  return found;
}

// ---- Services for the component code ----

namespace Qrl::Model {
namespace {

// The GSN operations; ripper operations go to the services installed before
// (or keep the plain map behaviour of the bus code).
class GlobalSignalServices final : public INetSignalServices {
 public:
  explicit GlobalSignalServices(INetSignalServices* previous) : previous_(previous) {}

  void ConnectRipper(ripper& r, int netSignal, int busSignal) override {
    if (previous_ != nullptr) {
      previous_->ConnectRipper(r, netSignal, busSignal);
    } else {
      r.GetSignalMap()[netSignal] = busSignal;
    }
  }
  bool DisconnectInvalid(ripper& r) override {
    return previous_ != nullptr ? previous_->DisconnectInvalid(r) : r.DisconnectInvalid();
  }
  std::string GetComponentGSN(const component& c, bool* found, bool noLabel) override {
    std::string name;
    ::GetComponentGSN(&c, name, found, noLabel);
    return name;
  }
  unsigned InheritGlobalNetEditSchematic(net* n, connection* k, const std::string& gsn, bool fromAttribute,
                                         bool force) override {
    return ::InheritGlobalNetEditSchematic(n, k, gsn, fromAttribute, force);
  }
  void UpdateNetLabelWithGSN(net& n, bool force) override { n.UpdateNetLabelWithGSN(force); }

 private:
  INetSignalServices* previous_;
};

}  // namespace

void InstallGlobalSignalServices() {
  // Every installation is kept (deliberately leaked): a caller may still hold an earlier one.
  static auto* installed = new std::vector<GlobalSignalServices*>;
  if (!installed->empty() && GetNetSignalServices() == installed->back()) return;
  installed->push_back(new GlobalSignalServices(GetNetSignalServices()));
  SetNetSignalServices(installed->back());
}

}  // namespace Qrl::Model
