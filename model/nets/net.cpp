// Nets and wires: the chains of joints and segments they own, the selected
// and moving segments, and the queries over them that need no net walk.
#include "model/nets/net.h"

#include <algorithm>

#include "model/core/object_alloc.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"

net::net(int8_t type) : net_comp_or_pin(type) { SetFlagBit(11, false); }

// The entry loop ends only because cbl_set_entry_net takes each entry off this net's index and so
// moves entries_ on to the next one.
net::~net() {
  // Entries that still name the net let go of it: none names a freed net.
  while (entries_ != nullptr) cbl_set_entry_net(entries_->record, entries_, nullptr);
  // ScratchData holds the selected cells by raw pointer and has no destructor for them, so the
  // list is released by hand; the unique_ptr then frees the rest.
  if (scratch_ != nullptr) {
    qCellFree(scratch_->selected);
    scratch_->selected = nullptr;
  }
  qSegmentFree(segments_);
  segments_ = nullptr;
  qJointFree(joints_);
  joints_ = nullptr;
  qStringFree(cachedLabel_);
  cachedLabel_ = nullptr;
}

void net::GetLabel(std::string& label) const {
  if (const text* l = GetLabelStruct()) {
    label = l->GetString();
  } else {
    label = NetName(const_cast<net*>(this), nullptr).name;  // the derived name
  }
}

int net::Move(int, int, CTransformation&) { return 0; }

int net::MBB(point*) { return 0; }

const char* net::GetSignal(int) {
  // The returned pointer refers to this net's own buffer: the next call on the same net refills
  // it, so a caller that needs the text longer must copy it.
  std::string& name = Scratch().signalName;
  GetLabel(name);
  return name.c_str();
}

void net::GetSignalsNames(std::list<std::string>& names) {
  names.clear();
  names.emplace_back(GetSignal(0));
}

void net::SelectAssocTextsOfSelectSeg() {
  for (text* t = GetFirstText(); t != nullptr; t = t->GetNext()) {
    // Texts without a sub-object are skipped, and texts of unselected segments keep whatever
    // selection they had.
    if (t->GetSubObject() != nullptr && SegmentIsSelected(t->GetSegment())) t->SetSelected(true);
  }
}

int net::GetNumJoints() const noexcept {
  int n = 0;
  for (const joint* j = joints_; j != nullptr; j = j->next) ++n;
  return n;
}

int net::GetNumSegments() const noexcept {
  int n = 0;
  for (const segment* s = segments_; s != nullptr; s = s->next) ++n;
  return n;
}

bool net::SegmentBelongsToNet(const segment* s) const noexcept {
  for (const segment* c = segments_; c != nullptr; c = c->next) {
    if (c == s) return true;
  }
  return false;
}

segment* net::FindSegment(int id) const noexcept {
  for (segment* s = segments_; s != nullptr; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

std::unordered_map<int, segment*> net::SegmentsById() const {
  std::unordered_map<int, segment*> out;
  // emplace leaves an existing entry alone, so with duplicate ids the segment nearest the head
  // wins, the same one FindSegment returns.
  for (segment* s = segments_; s != nullptr; s = s->next) out.emplace(s->id, s);
  return out;
}

void net::GetSelectedSegments(std::list<segment*>& out) const {
  for (const cell* c = GetSelectedList(); c != nullptr; c = c->next) out.push_back(static_cast<segment*>(c->value));
}

net::ScratchData& net::Scratch() {
  // Once made, the scratch data stays for the net's life, and Chain then uses the net's own
  // indexes even for short chains.
  if (scratch_ == nullptr) scratch_ = std::make_unique<ScratchData>();
  return *scratch_;
}

const std::string& net::GetSignalName() const noexcept {
  // A static empty string gives the returned reference something lasting to bind to without
  // creating scratch data.
  static const std::string none;
  return scratch_ != nullptr ? scratch_->signalName : none;
}

bool net::IsMovingSegment(const segment* s) const {
  // A selected segment counts as moving even when it was never put on the moving list.
  if (SegmentIsSelected(s)) return true;
  return scratch_ != nullptr && std::find(scratch_->moving.begin(), scratch_->moving.end(), s) != scratch_->moving.end();
}

void net::RemoveMovingSegment(segment* s) {
  if (scratch_ == nullptr) return;
  auto it = std::find(scratch_->moving.begin(), scratch_->moving.end(), s);
  // Drops one occurrence only; a segment added twice still counts as moving after one removal.
  if (it != scratch_->moving.end()) scratch_->moving.erase(it);
}

bool net::HasRipperConnections() const noexcept {
  for (const joint* j = joints_; j != nullptr; j = j->next) {
    if (j->IsRipper()) return true;
  }
  return false;
}

void net::GetNetRippers(std::list<ripper*>& out) const {
  for (const joint* j = joints_; j != nullptr; j = j->next) {
    if (!j->IsRipper()) continue;
    component* c = j->GetComponent();
    // The component's own IsRipper guards the cast. A ripper that meets the net at two joints is
    // listed twice.
    if (c != nullptr && c->IsRipper()) out.push_back(static_cast<ripper*>(c));
  }
}

void net::GetConnections(std::list<connection*>& out) const {
  for (const joint* j = joints_; j != nullptr; j = j->next) {
    // GetComponent is null unless the joint has a pin type. That keeps slot 2 of a three-segment
    // junction, which holds a segment, from being returned as a connection.
    component* c = j->GetComponent();
    if (c != nullptr && !c->IsRipper()) out.push_back(j->GetConnection());
  }
}

void net::GetSegmentTexts(const segment* s, std::list<text*>& out) const {
  for (text* t = const_cast<net*>(this)->GetFirstText(); t != nullptr; t = t->GetNext()) {
    // A null segment matches the texts that have no sub-object.
    if (t->GetSubObject() == s) out.push_back(t);
  }
}

void net::SetCachedLabel(char* label) noexcept {
  // The net takes ownership of the string. Without this test, passing the current label again
  // would free the string and then keep it.
  if (label == cachedLabel_) return;
  qStringFree(cachedLabel_);
  cachedLabel_ = label;
}
