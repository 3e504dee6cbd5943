// Components: construction, release of what they own, the symbol reference
// and the members that need no connectivity or naming walk.
#include "model/nets/component.h"

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "model/texts/occurrence.h"
#include "runtime/kzstr.h"

// Manages what a component holds: its counted symbol reference, its owned texts and its linked
// list of connections. Lookups walk a short list directly and use a lazily built index for a long
// one. That index sits in the optional rare fields, so replacing the list must drop it, while
// pushing a record updates it in place. Pins may change their ids behind the index, so lookups by
// id check each hit against the pin itself.
component::component() : net_comp_or_pin(OBJ_COMPONENT) {
  SetFlagBit(8, false);
  SetFlagBit(9, false);
  SetFlagBit(11, false);
}

component::~component() {
  qStringFree(date_);
  date_ = nullptr;
  qCntFree(connections_);
  connections_ = nullptr;
  block* symbol = symbol_;
  symbol_ = nullptr;
  // The placement is given up while the reference still holds the block; after q_free_block the
  // block may be gone.
  if (symbol != nullptr) symbol->DropPlacement();
  q_free_block(symbol);
  if (rare_ != nullptr) qjHopFreeInfoList(&rare_->hopItems);
  qStringFree(cachedLabel_);
  cachedLabel_ = nullptr;
}

component::RareFields& component::Rare() const {
  // rare_ is mutable so that const lookups can create this block to keep their caches in.
  if (rare_ == nullptr) rare_ = std::make_unique<RareFields>();
  return *rare_;
}

void component::SetStretch(double sx, double sy) {
  // The default stretch needs no storage. Once the block exists, 1.0 is written like any other
  // value, so an earlier stretch can be undone.
  if (rare_ == nullptr && sx == 1.0 && sy == 1.0) return;
  RareFields& rare = Rare();
  rare.stretchX = sx;
  rare.stretchY = sy;
}

void component::SetReservedWord(int i, int32_t v) {
  if (rare_ == nullptr && v == 0) return;
  // Indexes wrap over the three slots, so 4 lands in slot 1.
  Rare().reserved[i % 3] = v;
}

text* component::GetLabelStruct() const {
  for (text* t = const_cast<component*>(this)->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_LABEL && t->GetSubObject() == nullptr) return t;
  }
  return nullptr;
}

void component::GetLabel(std::string& label) const { label = CompOrPinName(this, q_get_block()); }

int component::Move(int, int, CTransformation&) { return 0; }

void component::SelectAllAssocTexts() {
  for (text* t = GetFirstText(); t != nullptr; t = t->GetNext()) t->SetSelected(true);
}

void component::SetSymbol(block* symbol) {
  if (symbol == symbol_) return;
  // The new symbol is taken before the old one is released, so it cannot vanish if the old one was
  // what kept it alive.
  q_copy_block(symbol);
  if (symbol != nullptr) symbol->AddPlacement();
  block* old = symbol_;
  symbol_ = symbol;
  if (old != nullptr) old->DropPlacement();
  q_free_block(old);
}

// ---- Connection index ----

namespace {
// Lists up to this long are searched in place: an index would cost more
// memory than the walk costs time.
constexpr int kWalkedConnections = 16;
}  // namespace

bool component::ShortConnectionList() const noexcept {
  if (rare_ != nullptr && rare_->index != nullptr) return false;
  int n = 0;
  for (connection* c = connections_; c != nullptr; c = c->next) {
    // Counting stops at the 17th record, so a very long list costs no full walk here. Exactly 16
    // records still count as short.
    if (++n > kWalkedConnections) return false;
  }
  for (connection* c = connections_; c != nullptr; c = c->next) c->owner = const_cast<component*>(this);
  return true;
}

void component::BuildConnectionIndex() const {
  auto index = std::make_unique<ConnectionIndex>();
  for (connection* c = connections_; c != nullptr; c = c->next) {
    c->owner = const_cast<component*>(this);  // a list linked in place is this component's too
    // emplace keeps the first record of a pin, the same one a walk from the head would find.
    // Records without a pin are filed under null here, but have no id to be filed under below.
    index->byPin.emplace(c->p, c);
    if (c->p != nullptr) index->byPinId.emplace(c->p->GetId().Value(), c);
  }
  Rare().index = std::move(index);
}

connection* component::GetConnection(const pin* p) const {
  if (ShortConnectionList()) {
    for (connection* c = connections_; c != nullptr; c = c->next) {
      if (c->p == p) return c;
    }
    return nullptr;
  }
  if (rare_ == nullptr || rare_->index == nullptr) BuildConnectionIndex();
  const auto& byPin = rare_->index->byPin;
  auto it = byPin.find(p);
  return it == byPin.end() ? nullptr : it->second;
}

connection* component::FindConnectionByPinId(int32_t pinId) const {
  if (ShortConnectionList()) {
    for (connection* c = connections_; c != nullptr; c = c->next) {
      if (c->p != nullptr && c->p->GetId().Value() == pinId) return c;
    }
    return nullptr;
  }
  // Pin ids may change after the index was built: a stale or missing entry
  // is checked against the pin and looked up again in a fresh index.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (rare_ == nullptr || rare_->index == nullptr) BuildConnectionIndex();
    const auto& byPinId = rare_->index->byPinId;
    auto it = byPinId.find(pinId);
    if (it != byPinId.end() && it->second->p != nullptr && it->second->p->GetId().Value() == pinId) {
      return it->second;
    }
    // If a pin's id went from 5 to 9, looking up 9 misses, rebuilds and then finds it. Looking up
    // 5 hits a record whose pin now says 9, rebuilds and ends with null.
    rare_->index.reset();
  }
  return nullptr;
}

void component::SetConnections(connection* c) noexcept {
  connections_ = c;
  for (connection* r = c; r != nullptr; r = r->next) r->owner = this;
  InvalidateConnectionIndex();
}

void component::PushConnection(connection* c) {
  if (c == nullptr) return;
  c->owner = this;
  c->next = connections_;
  connections_ = c;
  if (rare_ == nullptr) return;
  // The pass-through groups were worked out without this record, so they are dropped.
  rare_->passThrough.reset();
  if (ConnectionIndex* index = rare_->index.get()) {
    // Assignment replaces an older record of the same pin, because the new head is now the first
    // one in the list.
    index->byPin[c->p] = c;
    if (c->p != nullptr) index->byPinId[c->p->GetId().Value()] = c;
  }
}

void component::SetDateOwned(char* date) {
  // Storing the same pointer again must not free the text that is about to be kept.
  if (date == date_) return;
  qStringFree(date_);
  date_ = date;
}

void component::SetCachedLabel(char* label) {
  if (label == cachedLabel_) return;
  qStringFree(cachedLabel_);
  cachedLabel_ = label;
}

bool component::GetNeedRefresh() const { return symbol_ != nullptr && symbol_->GetNeedRefresh(); }

bool component::CheckNeedRefresh(const Qrl::IPartitionPathSolver* solver) {
  return symbol_ != nullptr && symbol_->CheckNeedRefresh(solver);
}

void component::OnCompositeDeleted() {
  if (symbol_ == nullptr || GetIndex().IsEmpty()) return;
  // Only instances of composite or reuse symbols are reported, and only when a handler is
  // available.
  if (symbol_->GetCompositeType() == block::CT_NONE && !symbol_->GetIsReuse()) return;
  Qrl::InterfacePtr<Qrl::ICompositeHandler> handler(Qrl::kICompositeHandler);
  if (handler) handler->CompositeDeleted(GetIndex());
}
