// Texts, attributes and labels. An attribute's name is the text value's
// string; its values are parsed from and combined into NAME=VALUE.
#include "model/core/text.h"

#include <cstring>

#include "model/core/host_interfaces.h"
#include "model/core/index_generator.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/relations.h"
#include "platform/metrics/resolution.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

using Qrl::DataModel::PropertyType;

// ---- text::textValue ----

text::textValue::textValue() : propType_(static_cast<PropertyType>(0)) { own_.SetDefined(true); }

// The occurrence value is duplicated, not shared; a source without one gives a copy without one.
text::textValue::textValue(const textValue& other)
    : string_(other.string_),
      own_(other.own_),
      propType_(other.propType_),
      occurrence_(other.occurrence_ != nullptr ? std::make_unique<attValue>(*other.occurrence_) : nullptr) {}

text::textValue& text::textValue::operator=(const textValue& other) {
  if (this == &other) return *this;
  string_ = other.string_;
  own_ = other.own_;
  // Three cases keep the occurrence in step: drop it, create it, or overwrite the one already
  // there without a new allocation.
  if (other.occurrence_ == nullptr) {
    occurrence_.reset();
  } else if (occurrence_ == nullptr) {
    occurrence_ = std::make_unique<attValue>(*other.occurrence_);
  } else {
    *occurrence_ = *other.occurrence_;
  }
  propType_ = other.propType_;
  return *this;
}

// Asking for the occurrence value through this form creates it, so use it for writing; the const
// form reads without creating anything.
text::attValue& text::textValue::Value(attributeType_e which) {
  if (which != attOccurrence) return own_;
  if (occurrence_ == nullptr) occurrence_ = std::make_unique<attValue>();
  return *occurrence_;
}

void text::textValue::Reset(attributeType_e which) {
  if (which == attOccurrence) {
    occurrence_.reset();
  } else {
    own_ = attValue();
  }
}

const text::attValue& text::textValue::Value(attributeType_e which) const noexcept {
  // A shared default value stands in for a missing occurrence, so the returned reference is valid
  // in either case. Equality relies on this too: a missing occurrence equals one that holds only
  // defaults.
  static const attValue none;
  if (which != attOccurrence) return own_;
  return occurrence_ != nullptr ? *occurrence_ : none;
}

bool text::textValue::operator==(const textValue& other) const {
  return string_ == other.string_ && propType_ == other.propType_ && own_ == other.own_ &&
         Value(attOccurrence) == other.Value(attOccurrence);
}

void text::textValue::SetStringTyped(const char* s, PropertyType type) {
  string_ = s != nullptr ? s : "";
  propType_ = type;
}

std::string text::textValue::GetStringMangled() const {
  return NQrlUtils::CPropertyMangler::Mangle(string_, propType_);
}

void text::textValue::SetStringMangled(const char* mangled) {
  // The type is passed along as ptUser, which remains in force unless Unmangle sets another.
  PropertyType type = Qrl::DataModel::ptUser;
  string_ = NQrlUtils::CPropertyMangler::Unmangle(mangled != nullptr ? mangled : "", type);
  propType_ = type;
}

void text::textValue::MakeUpperCase() {
  for (char& c : string_) c = ascii::ToUpper(c);
}

// ---- text ----

text::text(int8_t type) : object(type) {
  const auto& defaults = Qrl::iAppConfigurationUtils::Instance().GetTextDefaults();
  size_ = static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(defaults.size));
  // The masks hold the configured origin to 0..15 and the scope to 0..3, whatever the
  // configuration contains.
  SetOrigin(defaults.origin & 0xF);
  SetScope(defaults.scope & 0x3);
  SetVisibility(1);
  SetStyleFlag(12, true);
}

// Owner, sub-object, next text and items are copied as plain pointers, and the copy is not entered
// in the owner's chain. CloneObject goes through CopyState instead and yields a detached text.
text::text(const text& other)
    : object(other),
      style_(other.style_),
      x_(other.x_),
      y_(other.y_),
      size_(other.size_),
      textId_(other.textId_),
      signedByte_(other.signedByte_),
      owner_(other.owner_),
      subObject_(other.subObject_),
      next_(other.next_),
      items_(other.items_),
      value_(other.value_) {}

text& text::operator=(const text& other) {
  if (this == &other) return *this;
  TouchNaming();
  object::operator=(other);
  x_ = other.x_;
  y_ = other.y_;
  owner_ = other.owner_;
  subObject_ = other.subObject_;
  next_ = other.next_;
  size_ = other.size_;
  style_ = other.style_;
  signedByte_ = other.signedByte_;
  items_ = other.items_;
  textId_ = other.textId_;
  value_ = other.value_;
  return *this;
}

text::~text() {
  // A text that ends leaves its owner's chain: the chain never names it after.
  if (owner_ != nullptr) owner_->UnlinkText(this);
}

object* text::CloneObject() const {
  auto* clone = new text(GetType());
  clone->CopyState(*this);
  return clone;
}

std::unique_ptr<IRelations> text::GetRelations() { return std::make_unique<TextRelations>(*this); }

void text::RegenerateIndices(IIndexGenerator& generator) {
  SetId(generator.NewObjectId(GetType(), GetId()));
}

// The text is unlinked while owner_ is still set, because the owner is the one that edits the
// chain. Afterwards the destructor finds no owner and has nothing to unlink.
void text::ClearRelations() {
  TouchNaming();
  if (owner_ != nullptr) owner_->UnlinkText(this);
  owner_ = nullptr;
  subObject_ = nullptr;
}

void text::SetString(const char* name) {
  TouchNaming();
  value_.SetStringMangled(name);
}

// A defined occurrence value wins over the text's own value.
const std::string& text::GetAttValue() const noexcept {
  return IsAttDefined(attOccurrence) ? GetAttValue(attOccurrence) : GetAttValue(attOwn);
}

void text::SetAttValue(attributeType_e which, const char* v) {
  TouchNaming();
  // Value creates the occurrence if it is missing. A null string is stored as an empty value that
  // still counts as defined, which differs from ResetAttValue.
  attValue& a = value_.Value(which);
  a.SetValue(v != nullptr ? v : "");
  a.SetDefined(true);
}

void text::ResetAttValue(attributeType_e which) {
  TouchNaming();
  value_.Reset(which);
}

void text::SetCurrentAttValue(const char* v) {
  // Writes to the same value that GetAttValue without an argument reads, so a value set here is
  // the one read back.
  SetAttValue(IsAttDefined(attOccurrence) ? attOccurrence : attOwn, v);
}

void text::SetValue(attributeType_e which, const char* p) {
  TouchNaming();
  if (p == nullptr) p = "";
  // The first "=" divides the text: "A=B=C" gives the name "A" and the value "B=C". Without one,
  // only the name changes and the value stays; "A=" sets an empty value.
  const char* eq = std::strchr(p, '=');
  std::string name = eq != nullptr ? std::string(p, eq) : std::string(p);
  if (eq != nullptr) {
    attValue& a = value_.Value(which);
    a.SetValue(eq + 1);
    if (which == attOccurrence) a.SetDefined(true);
  }
  value_.SetStringMangled(name.c_str());
}

void text::SetValue(const char* p) {
  if (GetType() == OBJ_ATTRIBUTE) {
    SetValue(attOwn, p);
  } else {
    TouchNaming();
    // Texts other than attributes take the whole string, so an "=" in a label is an ordinary
    // character.
    value_.SetText(p);
  }
}

std::string text::GetCombinedText(attributeType_e which) const {
  if (GetType() != OBJ_ATTRIBUTE) return GetString();
  // An undefined occurrence gives an empty string, not "NAME=", so it can be told from one defined
  // as empty.
  if (which == attOccurrence && !IsAttDefined(attOccurrence)) return std::string();
  return GetString() + "=" + GetAttValue(which);
}

std::string text::GetCombinedText() const {
  return GetCombinedText(IsAttDefined(attOccurrence) ? attOccurrence : attOwn);
}

bool text::IsPinNumber() const {
  return GetType() == OBJ_ATTRIBUTE && (GetString() == "#" || GetString() == "Pin Number");
}

bool text::IsTextInverted() const {
  // An attribute is judged by its current value, since its string is only the name; other texts
  // are judged by their string.
  const std::string& shown = GetType() == OBJ_ATTRIBUTE ? GetAttValue() : GetString();
  return !shown.empty() && shown[0] == '~';
}

// Drops the first character whatever it is, so ask IsTextInverted first: "~RESET" gives "RESET".
// The next call overwrites the shared result.
const std::string& text::GetInvertedDisplayValue(const std::string& s) {
  static std::string* buffer = new std::string();  // deliberately leaked
  *buffer = s.empty() ? std::string() : s.substr(1);
  return *buffer;
}

void text::SetDefaultVisibility() {
  // Set before the lookups, so each early return leaves the visibility at 0.
  SetVisibility(0);
  Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
  if (!project) return;
  Qrl::PropertyDefinitionTable* table = project->GetPropertyDefinitions();
  if (table == nullptr) return;
  const Qrl::PropertyDefinition* definition = table->Find(GetString());
  if (definition == nullptr) return;
  if (definition->IsVisibleByDefault()) SetVisibility(3);
  // A definition obtained from Find goes back to the table once its flag has been read; it must
  // not be used after this.
  table->Release(definition);
}

// Only texts owned by a net or a wire are moved to the segment; null entries, ownerless texts and
// those of pins or components are passed over. A null segment clears the sub-object.
void text::UpdateTextsSubObjects(std::list<text*>& texts, segment* s) {
  for (text* t : texts) {
    if (t == nullptr || t->owner_ == nullptr) continue;
    const int ownerType = t->owner_->GetType();
    if (ownerType == OBJ_NET || ownerType == OBJ_WIRE) t->subObject_ = s;
  }
}

void text::CopyState(const text& other) {
  if (this == &other) return;
  object::CopyState(other);
  // Leaves the present owner's chain before next_ is cleared on the following line; the other
  // order would cut off the texts behind this one while it is still linked.
  ClearRelations();  // counts as a naming change
  next_ = nullptr;
  x_ = other.x_;
  y_ = other.y_;
  size_ = other.size_;
  // The transient bit stays behind, and the items are not taken over either, whereas assignment
  // copies both.
  style_ = static_cast<uint16_t>(other.style_ & ~kTransientBit);
  signedByte_ = other.signedByte_;
  items_ = nullptr;
  textId_ = other.textId_;
  value_ = other.value_;
}

// Owner, sub-object, chain position and items do not count, so a text and its detached clone can
// be equal. Of the style only the bits in kComparedStyle matter.
bool text::operator==(const text& other) const {
  return object::operator==(other) && x_ == other.x_ && y_ == other.y_ && size_ == other.size_ &&
         (style_ & kComparedStyle) == (other.style_ & kComparedStyle) && signedByte_ == other.signedByte_ &&
         textId_.Value() == other.textId_.Value() && value_ == other.value_;
}
