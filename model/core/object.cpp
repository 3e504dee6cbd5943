// The object root. Fill style, line style and thickness of a new object come
// from the settings; GetColor reads the settings at every call. Id and type
// changes are reported to the block list that indexes the object.
#include "model/core/object.h"

#include <charconv>
#include <cstring>

#include "model/core/block.h"
#include "model/core/object_list.h"
#include "model/core/relations.h"
#include "model/nets/net.h"
#include "platform/config/qrl_property.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"

namespace {

// A list value read with base 0: "0x" hexadecimal, a leading 0 octal, else
// decimal (an optional sign and leading blanks as strtoul takes them).
uint32_t ParseBase0(const std::string& s) {
  const char* p = s.c_str();
  const char* e = p + s.size();
  while (p < e && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  // The sign is consumed here because from_chars takes none for an unsigned type.
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  // from_chars does not accept a "0x" prefix either, so it is skipped by hand: "0x1F" is read as
  // "1F" in base 16 and gives 31, while "010" gives 8.
  if (e - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p < e && p[0] == '0') {
    base = 8;
  }
  uint32_t v = 0;
  // v keeps its 0 when no digit follows or the number exceeds 32 bits; characters after the digits
  // are ignored.
  std::from_chars(p, e, v, base);
  // Negation wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return negative ? 0u - v : v;
}

}  // namespace

uint64_t object::namingStamp_ = 0;

object::object(int8_t type) : type_(type) {
  Qrl::object_info info;
  Qrl::iAppConfigurationUtils::Instance().GetObjectData(type, info);
  flags_ = info.StyleByte();
  thickness_ = info.line_thickness;
}

// list_, link_ and moreLists_ are left to their default initialisers, so link_ names the new
// object and not the source.
object::object(const object& other)
    : flags_(other.flags_ & kCopiedFlags),
      id_(other.id_),
      index_(other.index_),
      color_(other.color_),
      thickness_(other.thickness_),
      type_(other.type_) {}

object& object::operator=(const object& other) {
  if (this != &other) CopyState(other);
  return *this;
}

object::~object() {
  TouchNaming();
  if (list_ != nullptr) ObjectList::Destroyed(this);
}

void object::ClearIndices() { index_ = Pellan::Index(); }

bool object::Updatable() const { return true; }

void object::RegisterUpdate(block* b) {
  if (b != nullptr) b->RegisterUpdate(this);
}

object* object::CloneObject() const { return nullptr; }

std::unique_ptr<IRelations> object::GetRelations() { return nullptr; }

void object::RegenerateIndices(IIndexGenerator&) {}

void object::ClearRelations() {}

// type_ already holds the new code when the list is told, so the old one is passed along. Setting
// the same type leaves the naming stamp alone.
void object::SetType(int8_t type) {
  if (type == type_) return;
  TouchNaming();
  const int8_t old = type_;
  type_ = type;
  if (list_ != nullptr) ObjectList::TypeChanged(this, old);
}

// The stamp advances even for an equal id; the list hears only of a real change.
void object::SetId(Id id) {
  const int32_t old = id_.Value();
  TouchNaming();
  id_ = id;
  if (list_ != nullptr && old != id.Value()) ObjectList::IdChanged(this, old, id.Value());
}

void object::SetFillStyle(int style) noexcept {
  flags_ = (flags_ & ~kFillMask) | (static_cast<uint32_t>(style) & kFillMask);
}

// Only three bits survive the mask: style 9 is stored as 1 and leaves the fill bits untouched.
void object::SetLineStyle(int style) noexcept {
  flags_ = (flags_ & ~kLineMask) | ((static_cast<uint32_t>(style) << 5) & kLineMask);
}

void object::SetFlagBit(int bit, bool on) noexcept {
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such bits are
  // ignored.
  if (bit < 0 || bit >= 32) return;
  const uint32_t mask = 1u << bit;
  flags_ = on ? (flags_ | mask) : (flags_ & ~mask);
}

uint32_t object::GetColor() const {
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  if (utils.GetValue("PRINTING") == 1.0f) {
    if (utils.GetBoolValue("PRINTFORCEBLACK")) return type_ == 13 ? 0xFFFFFFu : 0u;
    Qrl::QrlProperty colors("PRINTINGCOLORS");
    Qrl::iAppConfiguration::Instance().GetProperty(colors);
    // A print index without a list value prints black.
    if (type_ < 0 || static_cast<size_t>(type_) >= colors.values.size()) return 0u;
    const uint32_t rgb = ParseBase0(colors.values[static_cast<size_t>(type_)]);
    // Swaps the lowest and third bytes, turning 0xRRGGBB into 0xBBGGRR: 0xFF8000 becomes 0x0080FF.
    // The top byte stays.
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu) | (rgb & 0xFF000000u);
  }
  if (color_ != kDefaultColor) return color_;
  Qrl::object_info info;  // a kind without display data reads zeroed data
  // A bus shares type code 5 with plain nets, so its display data is looked up by name.
  if (IsBusObject(this)) {
    utils.GetObjectData("BUS", info);
  } else {
    utils.GetObjectData(type_, info);
  }
  return static_cast<uint32_t>(info.color);
}

void object::CopyState(const object& other) {
  if (this == &other) return;
  // Type and id go through their setters so that a list holding this object stays in step; list
  // membership itself is not copied, and flag bits 12-31 keep this object's values.
  SetType(other.type_);
  flags_ = (flags_ & ~kCopiedFlags) | (other.flags_ & kCopiedFlags);
  SetId(other.id_);
  index_ = other.index_;
  color_ = other.color_;
  thickness_ = other.thickness_;
}

bool object::operator==(const object& other) const {
  return (flags_ & kComparedFlags) == (other.flags_ & kComparedFlags) && color_ == other.color_ &&
         thickness_ == other.thickness_;
}

bool IsBusObject(const object* o) {
  if (o == nullptr || o->GetType() != OBJ_NET) return false;
  // The type code can be changed by SetType, so the cast confirms the class before IsBus is
  // called.
  const net* n = dynamic_cast<const net*>(o);
  return n != nullptr && n->IsBus();
}
