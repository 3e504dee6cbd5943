// Symbol pins.
#include "model/nets/pin.h"

#include "model/core/globals.h"
#include "model/core/object_reference.h"
#include "model/core/relations.h"
#include "model/core/text.h"

// Creates, copies and names symbol pins. The copy constructor and the assignment take over each
// field of the class, while CopyState, which CloneObject goes through, leaves out the reserved
// word and the reference count. A pin without a label text gets its name through the current
// block.
pin::pin() : net_comp_or_pin(OBJ_PIN) {}

pin::pin(const pin& other)
    : net_comp_or_pin(other),
      x1_(other.x1_),
      y1_(other.y1_),
      x2_(other.x2_),
      y2_(other.y2_),
      reservedByte_(other.reservedByte_),
      side_(other.side_),
      pinFlags_(other.pinFlags_),
      reservedWord_(other.reservedWord_),
      refCount_(other.refCount_) {}

pin& pin::operator=(const pin& other) {
  if (this == &other) return *this;
  object::CopyState(other);  // counts as a naming change
  SetSubclassWord(other.GetSubclassWord());
  x1_ = other.x1_;
  y1_ = other.y1_;
  x2_ = other.x2_;
  y2_ = other.y2_;
  reservedByte_ = other.reservedByte_;
  side_ = other.side_;
  pinFlags_ = other.pinFlags_;
  reservedWord_ = other.reservedWord_;
  refCount_ = other.refCount_;
  return *this;
}

pin::~pin() = default;

object* pin::CloneObject() const {
  // The clone starts with a reference count of 0, whatever count this pin has.
  auto* clone = new pin();
  clone->CopyState(*this);
  return clone;
}

std::unique_ptr<IRelations> pin::GetRelations() { return std::make_unique<PinRelations>(*this); }

void pin::GetLabel(std::string& label) const {
  if (const text* l = GetLabelStruct()) {
    label = LabelDisplayString(l);
  } else {
    label = ObjectReference(this, q_get_block());
  }
}

void pin::CopyState(const pin& other) {
  if (this == &other) return;
  net_comp_or_pin::CopyState(other);
  x1_ = other.x1_;
  y1_ = other.y1_;
  x2_ = other.x2_;
  y2_ = other.y2_;
  reservedByte_ = other.reservedByte_;
  side_ = other.side_;
  // Only bits 0 to 4 pass, while the assignment operator takes the flags whole: 0x23 arrives here
  // as 0x03.
  pinFlags_ = other.pinFlags_ & kPinFlagsMask;
}
