// The text chain of nets, components and pins. The chain links texts through
// their own next field; a text in the chain names this object as its owner.
// The chain does not own its texts (they belong to the block list), except
// that ClearTexts destroys them.
#include "model/core/net_comp_or_pin.h"

#include <cstring>

#include "model/core/block.h"
#include "model/core/index_generator.h"
#include "model/core/text.h"

net_comp_or_pin::net_comp_or_pin(int8_t type) : object(type) {}

net_comp_or_pin::net_comp_or_pin(const net_comp_or_pin& other) : object(other), word_(other.word_) {}

net_comp_or_pin::~net_comp_or_pin() { ClearNCPRelations(); }

void net_comp_or_pin::ClearRelations() { ClearNCPRelations(); }

void net_comp_or_pin::RegenerateIndices(IIndexGenerator& generator) {
  SetId(generator.NewObjectId(GetType(), GetId()));
}

text* net_comp_or_pin::GetLabelStruct() const {
  for (text* t = firstText_; t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_LABEL) return t;
  }
  return nullptr;
}

int net_comp_or_pin::GetNumTexts() const noexcept {
  int n = 0;
  for (const text* t = firstText_; t != nullptr; t = t->GetNext()) ++n;
  return n;
}

void net_comp_or_pin::LinkText(text* t) noexcept {
  if (t == nullptr) return;
  t->SetNext(firstText_);
  firstText_ = t;
  t->SetOwner(this);
}

bool net_comp_or_pin::UnlinkText(text* t) noexcept {
  for (text** link = &firstText_; *link != nullptr; link = &(*link)->GetNextRef()) {
    if (*link == t) {
      *link = t->GetNext();
      t->SetNext(nullptr);  // counts as a naming change
      return true;
    }
  }
  return false;
}

void net_comp_or_pin::AddText(text* t) {
  if (t == nullptr) return;
  // A text still in a chain (this one included) leaves it first: linking it
  // twice would close a loop or cut the other chain.
  if (t->GetOwner() != nullptr) t->GetOwner()->UnlinkText(t);
  LinkText(t);
  if (block_ != nullptr && !block_->IsContained(t)) block_->AddObject(t, false);
}

void net_comp_or_pin::RemoveText(text* t) {
  if (t == nullptr || !UnlinkText(t)) return;
  t->SetOwner(nullptr);  // out of the chain: it must not name this object any more
  if (block_ != nullptr) block_->RemoveObject(t);
}

void net_comp_or_pin::ClearTexts() {
  text* t = firstText_;
  firstText_ = nullptr;
  while (t != nullptr) {
    text* next = t->GetNext();
    t->SetNext(nullptr);
    t->SetOwner(nullptr);
    delete t;
    t = next;
  }
}

text* net_comp_or_pin::FindAttribute(const char* name) {
  return const_cast<text*>(static_cast<const net_comp_or_pin*>(this)->FindAttribute(name));
}

const text* net_comp_or_pin::FindAttribute(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const text* t = firstText_; t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_ATTRIBUTE && t->GetString() == name) return t;
  }
  return nullptr;
}

bool net_comp_or_pin::IsContained(const text* t) const noexcept {
  for (const text* c = firstText_; c != nullptr; c = c->GetNext()) {
    if (c == t) return true;
  }
  return false;
}

std::string net_comp_or_pin::Label() const {
  std::string s;
  GetLabel(s);
  return s;
}

void net_comp_or_pin::SetLabelVisibility(bool visible) {
  if (text* label = GetLabelStruct()) label->SetVisibility(visible ? 1 : 0);
}

void net_comp_or_pin::ClearNCPRelations() {
  text* t = firstText_;
  firstText_ = nullptr;
  while (t != nullptr) {
    text* next = t->GetNext();
    t->SetNext(nullptr);
    t->SetOwner(nullptr);
    t->SetSubObject(nullptr);
    t = next;
  }
}

void net_comp_or_pin::CopyState(const net_comp_or_pin& other) {
  if (this == &other) return;
  ClearNCPRelations();
  object::CopyState(other);
}

bool net_comp_or_pin::operator==(const net_comp_or_pin& other) const {
  if (!object::operator==(other) || GetNumTexts() != other.GetNumTexts()) return false;
  for (const text* t = firstText_; t != nullptr; t = t->GetNext()) {
    bool matched = false;
    for (const text* o = other.firstText_; o != nullptr && !matched; o = o->GetNext()) matched = *t == *o;
    if (!matched) return false;
  }
  return true;
}
