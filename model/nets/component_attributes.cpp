// Attributes, labels and names of components: "$ARRAY" sizes, cabling codes,
// board-file attributes, connections found by side or pass-through name,
// the global-signal and port tests and the error reports of the component
// code. Global signal names come from the global-signal code through the
// net signal services; without them no component carries one.
#include "model/nets/component_attributes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/name_compare.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/block_names.h"
#include "model/nets/cabling.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/net_signal_services.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "platform/db/pellan_objects.h"
#include "platform/utils/attribute_names.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"
#include "runtime/kzerr.h"
#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"

namespace {

// Reads the attribute texts of a component and of its symbol block, and derives array counts,
// cabling codes, labels and global-signal status from them. Instance attributes come from the
// component's own text chain, definition attributes from the symbol's object list. Global signal
// names are asked of the optional net signal services through one helper, which answers an empty
// name without them. The label updates build on that helper: they walk from the component's
// connections to the attached nets, let those nets take the name and register the changed ones
// with their block.
bool EqualsNoCase(const std::string& a, const char* b) { return b != nullptr && model_names::EqualNoCase(a, b); }
bool EqualsNoCase(const std::string& a, const std::string& b) { return model_names::EqualNoCase(a, b); }

// A decimal number as atoi reads it, held inside the int range.
int ToInt(const char* s) {
  errno = 0;
  const long v = std::strtol(s, nullptr, 10);
  // A value such as 3000000000 becomes INT_MAX. Where long is no wider than int, strtol has
  // already stopped at the same limits.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool IsAttribute(const object* o) { return o != nullptr && o->GetType() == OBJ_ATTRIBUTE; }

// A symbol of kind SYMBOL and block type 4 (global signals and ports).
bool IsGlobalKindSymbol(const block* b) {
  return b != nullptr && b->GetKind() == KIND_SYMBOL && b->GetBlockType() == 4;
}

std::string PinLabel(const pin* p) {
  std::string label;
  if (p != nullptr) p->GetLabel(label);
  return label;
}

std::string ComponentGSN(const component& c, bool* found, bool noLabel) {
  // Cleared up front so that the caller reads false, not an old value, when no services are set.
  if (found != nullptr) *found = false;
  Qrl::Model::INetSignalServices* services = Qrl::Model::GetNetSignalServices();
  return services != nullptr ? services->GetComponentGSN(c, found, noLabel) : std::string();
}

}  // namespace

// ---- Array sizes ----

int q_extract_sizes(const text* t, int* a, int* b) {
  // Reads "4:8" as a = 4 and b = 8, and "6" as a = 6 and b = 1. Either output may be null, and
  // both stay untouched when a part is not a number.
  if (t == nullptr) return 0;
  const std::string value = q_attr_value(qjGetString2(t, 0).c_str());
  const size_t colon = value.find(':');
  // Without a colon the length is npos, which makes substr return the whole text.
  const std::string first = value.substr(0, colon);
  const std::string second = colon == std::string::npos ? "1" : value.substr(colon + 1);
  if (kzStrIsNumber(first.c_str()) == 0 || kzStrIsNumber(second.c_str()) == 0) return 0;
  if (a != nullptr) *a = ToInt(first.c_str());
  if (b != nullptr) *b = ToInt(second.c_str());
  return 1;
}

// Both outputs are zeroed before any check, so a failed call leaves no old sizes behind. A zero
// size is still written out but answers 0: "0:5" gives rows 0, columns 5 and the result 0.
int q_get_comp_array_size(const component* c, int* rows, int* columns) {
  int r = 0, k = 0;
  if (rows != nullptr) *rows = 0;
  if (columns != nullptr) *columns = 0;
  if (c == nullptr || c->GetType() != OBJ_COMPONENT) return 0;
  const text* t = q_get_inst_attribute("$ARRAY", c, nullptr);
  if (t == nullptr || q_extract_sizes(t, &r, &k) == 0) return 0;
  if (rows != nullptr) *rows = r;
  if (columns != nullptr) *columns = k;
  return r != 0 && k != 0 ? 1 : 0;
}

int q_set_comp_array_count(component* c) {
  if (c == nullptr) return 0;
  // The count is reset first, so a component without a readable "$ARRAY" attribute ends with 0.
  c->SetArrayCount(0);
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!IsAttribute(t)) continue;
    if (qjLINTARA_kzStrEqu(q_attr_name(qjGetString2(t, 0).c_str()), "$ARRAY") == 0) continue;
    int rows = 0, columns = 0;
    // The first "$ARRAY" attribute decides. If its sizes cannot be read, later ones are not tried.
    if (q_extract_sizes(t, &rows, &columns) == 0) return 0;
    // The product of two ints always fits in 64 bits and is then held inside the int range: 70000
    // times 70000 is 4900000000 and is stored as INT_MAX.
    const int64_t product = static_cast<int64_t>(rows) * columns;
    const int count = product > INT_MAX ? INT_MAX : product < INT_MIN ? INT_MIN : static_cast<int>(product);
    c->SetArrayCount(count);
    return count;
  }
  return 0;
}

// ---- Cabling codes and board files ----

int q_update_cabling_type(component* c) {
  if (c == nullptr) return 1;
  block* symbol = c->GetSymbol();
  const text* objectType = symbol != nullptr ? q_get_block_attribute(symbol, cbl_attr_name(kCblAttrObjectType)) : nullptr;
  const text* cableType = symbol != nullptr ? q_get_block_attribute(symbol, cbl_attr_name(kCblAttrCableType)) : nullptr;
  // A missing symbol, a missing attribute and an unknown code all end as a negative number here,
  // so the component loses any code it had before.
  const int objectCode = objectType != nullptr ? cbl_object_type_code(objectType->GetAttValue().c_str()) : -1;
  const int cableCode = cableType != nullptr ? cbl_cable_type_code(cableType->GetAttValue().c_str()) : -1;
  // The value 255 narrowed to a signed byte is -1, which is kNoCablingObjType. The unsigned cable
  // type below keeps 255, which is kNoCableType.
  c->SetCablingObjType(static_cast<char>(objectCode < 0 ? 255 : objectCode));
  c->SetCableType(static_cast<uint8_t>(cableCode < 0 ? 255 : cableCode));
  return 1;
}

namespace {

const char* BlockAttributeValue(block* b, const char* name) {
  if (b == nullptr) return nullptr;
  const text* t = q_get_attribute(b, name, nullptr);
  if (t == nullptr) return nullptr;
  return q_attr_value(qjGetString2(t, 0).c_str());
}

}  // namespace

const char* q_get_qvbx_file(block* b) { return BlockAttributeValue(b, "QVBX_FILE"); }
const char* q_get_qvbx_bind(block* b) { return BlockAttributeValue(b, "QVBX_BIND"); }

// ---- Symbol names ----

int q_get_comp_symbol_names(const component* c, char* library, char* name, int* sheet) {
  const block* symbol = c != nullptr ? c->GetSymbol() : nullptr;
  constexpr int kBuffer = 256;  // 255 characters and the terminator
  // The copy is bounded by 256 whatever the caller passes, so library and name must each have room
  // for that many characters. Any of the three outputs may be null.
  if (library != nullptr) kzStrNCpy(library, symbol != nullptr ? symbol->GetLibrary() : nullptr, kBuffer);
  if (name != nullptr) kzStrNCpy(name, symbol != nullptr ? symbol->GetName() : nullptr, kBuffer);
  if (sheet != nullptr) *sheet = symbol != nullptr ? symbol->GetSheetName().__Number() : 0;
  return 0;
}

char* q_comp_symbol_full_name(const component* c, int mode) {
  if (c == nullptr || c->GetSymbol() == nullptr) return nullptr;
  return qjBlockFullName(c->GetSymbol(), mode);
}

bool q_comp_symbol_is_local(const Pellan::IComp& comp) {
  std::string partition;
  comp.GetPartitionName(partition);
  // A component without a partition name counts as local without looking at its attributes.
  if (partition.empty()) return true;
  std::string value;
  const std::string property = NQrlUtils::CPropertyMangler::Mangle("__LocalSymbol", Qrl::DataModel::ptSystem);
  // Only the success of the lookup matters; the value read is ignored.
  return comp.GetAttribute(property, value, Pellan::eAttrType1).IsSuccess();
}

// ---- Error reports ----

namespace {

int ReportToCallback(char* buffer, const char* message, int severity, int number) {
  // The bound matches the 511-byte static buffers of both callers. The text is copied even when no
  // callback is set, in which case the answer is 0.
  kzStrNCpy(buffer, message, 511);
  kzErrUserCallbackFn callback = kzErrGetUserCallback();
  if (callback == nullptr) return 0;
  // The source name and the record live on the stack, so a callback must not keep pointers to them
  // after it returns.
  char source[] = "lintara";
  errorObject record{source, nullptr, buffer, nullptr, number, static_cast<kzErrSev>(severity), 1};
  return callback(0, &record);
}

}  // namespace

void report_error(const char* message) {
  static char buffer[511];
  ReportToCallback(buffer, message, kzSevFatal, 44);
}

int report_error_with_kind(const char* message, int severity, int number) {
  // This buffer is separate from the one in report_error, so the two do not overwrite each other's
  // text. The next call of this function does.
  static char buffer[511];
  return ReportToCallback(buffer, message, severity, number);
}

// ---- Members ----

int component::GetCompColor() const {
  // The highlight colour is read from the configuration on each call and never stored, so the
  // component's own colour returns as soon as the highlight is off.
  if (!highlighted_) return compColor_;
  Qrl::layer_info info;
  Qrl::iAppConfigurationUtils::Instance().GetLayer("UNPLACEDCOMPONENT_LAYER", info);
  return info.color;
}

// The first match in list order wins. PushConnection adds at the head, so that is the record
// pushed last among those on the same side.
connection* component::GetCorrectConnection(int side) const {
  for (connection* r = connections_; r != nullptr; r = r->next) {
    if (r->p != nullptr && r->p->GetSide() == side) return r;
  }
  return nullptr;
}

connection* component::GetCorrespondingPassThroughConnection(const connection* c) const {
  if (c == nullptr) return nullptr;
  const std::string wanted = PinLabel(c->p);
  for (connection* r = connections_; r != nullptr; r = r->next) {
    // The given record is skipped, since its own label would match itself. Its pin need not be
    // pass-through, but the partner's must be.
    if (r == c || r->p == nullptr || !r->p->IsPassThrough()) continue;
    if (PinLabel(r->p) == wanted) return r;
  }
  return nullptr;
}

// Appends in list order and does not clear what out already holds.
void component::GetPassThroughConnections(std::list<connection*>& out) const {
  for (connection* r = connections_; r != nullptr; r = r->next) {
    if (r->p != nullptr && r->p->IsPassThrough()) out.push_back(r);
  }
}

text* component::FindInstanceAttribute(const char* name) const {
  for (text* t = const_cast<component*>(this)->GetFirstText(); t != nullptr; t = t->GetNext()) {
    // Names are compared ignoring case here, and a null name matches nothing. The lookup in the
    // symbol's definition below compares exactly.
    if (IsAttribute(t) && EqualsNoCase(t->GetString(), name)) return t;
  }
  return nullptr;
}

const text* component::FindDefinitionAttribute(const char* name) const {
  if (symbol_ == nullptr || name == nullptr) return nullptr;
  for (object* o : symbol_->GetObjects()) {
    // The first null object is taken as the end of the list, so nothing behind it is looked at.
    if (o == nullptr) break;
    if (!IsAttribute(o)) continue;
    auto* t = dynamic_cast<text*>(o);
    if (t != nullptr && t->GetString() == name) return t;
  }
  return nullptr;
}

text* component::FindDefinitionAttribute(const char* name) {
  return const_cast<text*>(static_cast<const component*>(this)->FindDefinitionAttribute(name));
}

void component::GetAttributes(std::list<text*>& out, const cell* filter, bool include) const {
  for (text* t = const_cast<component*>(this)->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!IsAttribute(t)) continue;
    // With include true the filter keeps the attributes held by the cell, with false those not
    // held. The comparison with 0 turns the int answer into a bool so that it can be compared with
    // include.
    if (filter != nullptr && (q_cell_holds(t, filter) != 0) != include) continue;
    out.push_back(t);
  }
}

// On false the caller's text is left as it was.
bool component::GetComponentLabel(std::string& out) const {
  const text* label = GetLabelStruct();
  if (label == nullptr) return false;
  out = label->GetString();
  return true;
}

// Only an existing label is changed; a component without one gets none.
void component::SetLabel(const std::string& label) {
  if (text* own = GetLabelStruct()) own->GetTextValue().SetStringMangled(label.c_str());
}

bool component::HaveInheritableLabel(bool noLabel) const { return !ComponentGSN(*this, nullptr, noLabel).empty(); }

// An attribute on the instance is enough and is looked for first; the symbol's own objects are
// searched only after that.
bool component::IsGSNComponent() const {
  if (!IsGlobalKindSymbol(symbol_)) return false;
  const char* gsn = NQrlUtils::NAttributeNames::globalSignalName;
  for (const text* t = GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (IsAttribute(t) && EqualsNoCase(t->GetString(), gsn)) return true;
  }
  for (object* o : symbol_->GetObjects()) {
    if (o == nullptr) break;
    if (!IsAttribute(o)) continue;
    auto* t = dynamic_cast<text*>(o);
    // Texts attached to a sub-object are passed over, and the test below also rejects pin texts,
    // so an attribute on a pin does not make the whole symbol a global signal.
    if (t == nullptr || t->GetSubObject() != nullptr || !EqualsNoCase(t->GetString(), gsn)) continue;
    if (!symbol_->IsSymbolPinText(t)) return true;
  }
  return false;
}

// Within the global kind, a component is either a global signal or a port, never both.
bool component::IsPortComponent() const { return IsGlobalKindSymbol(symbol_) && !IsGSNComponent(); }

namespace {

// Lets every net at the component's pins whose label the test accepts
// inherit the component's global signal name.
template <class Accept>
void InheritAtPins(component& c, Accept accept) {
  Qrl::Model::INetSignalServices* services = Qrl::Model::GetNetSignalServices();
  if (services == nullptr) return;
  for (connection* r = c.GetConnections(); r != nullptr; r = r->next) {
    for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      // The test comes last because it reads the label through the net, which the earlier checks
      // have shown to exist.
      if (m->n == nullptr || m->j == nullptr || !accept(m->n->Label())) continue;
      // One pin can reach several nets, and each is offered the name on its own. Only a nonzero
      // answer registers the net for update.
      if (services->InheritGlobalNetEditSchematic(m->n, r, std::string(), false, false) != 0) {
        if (block* b = m->n->GetBlock()) b->RegisterUpdate(m->n);
      }
    }
  }
}

}  // namespace

void component::UpdateConnectedNetsLabel(bool) {
  const std::string gsn = ComponentGSN(*this, nullptr, false);
  if (gsn.empty()) return;
  // Nets that already carry the name, in whatever case, are left alone, so they are not registered
  // for nothing.
  InheritAtPins(*this, [&](const std::string& label) { return !EqualsNoCase(label, gsn); });
}

void component::UpdateConnectedNetsLabel(bool, const std::string& oldLabel) {
  // After a rename from "CLK_A", nets labelled "CLK_A" or "clk_a" are offered the new name, while
  // nets labelled otherwise keep theirs.
  InheritAtPins(*this, [&](const std::string& label) { return EqualsNoCase(label, oldLabel); });
}

// ---- Port nets ----

text* update_port_nets(component* c) {
  if (c == nullptr || c->GetSymbol() == nullptr || c->GetSymbol()->GetBlockType() != 4) return nullptr;
  // Only the first net of the first connection is handled, and null is returned if any link on the
  // way is missing.
  const connection* first = c->GetConnections();
  if (first == nullptr || first->multi == nullptr || first->multi->n == nullptr) return nullptr;
  net* n = first->multi->n;
  if (Qrl::Model::INetSignalServices* services = Qrl::Model::GetNetSignalServices()) {
    // This runs before the label test below, so a label set by the services is seen there and not
    // overwritten.
    services->UpdateNetLabelWithGSN(*n, false);
  }
  bool found = false;
  const std::string gsn = ComponentGSN(*c, &found, false);
  // The component's name is used only as a fallback: the services must not report it as found, it
  // must not be empty, and the net must still have no label.
  if (!found && !gsn.empty() && !n->HasLabel()) {
    n->SetNetLabel(gsn.c_str());
    // The label is fetched after SetNetLabel because the net had none before; it is then made
    // visible and registered.
    if (text* label = n->GetLabelStruct()) {
      label->SetVisibility(1);
      if (block* b = n->GetBlock()) b->RegisterUpdate(label);
    }
  }
  // This runs whether or not the label changed. The result is null when the net still has no
  // label.
  n->UpdateConnectedFubs();
  return n->GetLabelStruct();
}
