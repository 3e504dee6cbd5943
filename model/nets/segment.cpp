// Segments: creation between two joints, joint order and direction, removal
// from the net, and the measures the net and bus code take of them. Joint
// order: the first joint has the larger coordinates (it is swapped with the
// second whenever it has a smaller x or a smaller y).
#include "model/nets/segment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/rippers/ripper.h"
#include "runtime/kzmem.h"
#include "settings/app_configuration_utils.h"

// Builds segments, ties them into a net and its joints, takes them out again and measures them.
// Creation orders the joints first, derives the direction from them, and then enters the segment
// in both joints and in the net. Removal clears the net's own references before the memory goes
// back. The length relies on the stored direction, so q_set_seg_angle has to run again after a
// joint has moved.
void* segment::operator new(size_t size) { return kzMemFlAlloc(static_cast<int>(size), "qjSEGMENT"); }
void* segment::operator new(size_t size, const std::nothrow_t&) noexcept {
  return kzMemFlAlloc(static_cast<int>(size), "qjSEGMENT");
}
void segment::operator delete(void* piece, size_t size) noexcept { kzMemFlFree(piece, static_cast<int>(size)); }
void segment::operator delete(void* piece, const std::nothrow_t&) noexcept {
  // This form gets no size and runs only when a constructor throws under the nothrow new, so the
  // size is that of the class itself.
  kzMemFlFree(piece, static_cast<int>(sizeof(segment)));
}

// One shared empty set gives begin() and end() of a RipperSet without storage iterators of the
// same container. Leaving it allocated keeps it usable while other static objects are being
// destroyed.
const RipperSet::Set& RipperSet::None() noexcept {
  static const Set* none = new Set();  // never destroyed
  return *none;
}

bus* segment::GetOwnerBus() const {
  // The set is ordered by pointer value, so which ripper comes first has no meaning of its own;
  // the answer speaks for the whole segment only while its rippers share one bus.
  return rippers.empty() ? nullptr : (*rippers.begin())->GetBus();
}

segment* q_new_segment(net* n, joint* a, joint* b, unsigned busByte) {
  if (n == nullptr || a == nullptr || b == nullptr) return nullptr;
  segment* s = q_alloc_segment();
  if (s == nullptr) return nullptr;
  s->id = static_cast<int32_t>(q_get_next_segment_id(nullptr));
  s->first = b;
  s->second = a;
  // With a at (10,0) and b at (0,0), b has the smaller x and a becomes the first joint; with the
  // two exchanged, the assignment above stands.
  if (b->x < a->x || b->y < a->y) {
    s->first = a;
    s->second = b;
  }
  q_set_seg_angle(s);
  // Only the low byte is kept, so a mode of -1 from the short form is stored as 255.
  s->busByte = static_cast<uint8_t>(busByte);
  s->wire = n->GetType() == OBJ_WIRE ? 1 : 0;
  q_add_segptr(a, s);
  q_add_segptr(b, s);
  // The joints are reclassified only after both have taken the segment, so that their types can
  // reflect it.
  q_set_jtype(s->second);
  q_set_jtype(s->first);
  n->PushSegment(s);
  return s;
}

segment* q_new_segment(net* n, joint* a, joint* b) {
  const int mode = Qrl::iAppConfigurationUtils::Instance().GetMode("BUS_MODE");  // sign-extended
  return q_new_segment(n, a, b, static_cast<unsigned>(mode));
}

int q_sort_seg_joints(segment* s) {
  if (s == nullptr || s->first == nullptr || s->second == nullptr) return 1;
  if (s->first->x < s->second->x || s->first->y < s->second->y) std::swap(s->first, s->second);
  return 1;
}

int q_set_seg_angle(segment* s) {
  if (s == nullptr || s->first == nullptr || s->second == nullptr) return 1;
  const joint* f = s->first;
  const joint* g = s->second;
  // Two joints at one point give no direction, so a connected joint's side decides, the first
  // joint's before the second's: sides 0 and 1 mean vertical, the others horizontal. With neither
  // connected, the equal x below makes the segment vertical.
  if (f->x == g->x && f->y == g->y) {
    const joint* pinJoint = f->IsConnected() ? f : g->IsConnected() ? g : nullptr;
    if (pinJoint != nullptr) {
      s->direction = pinJoint->Side() <= 1 ? SEG_VERTICAL : SEG_HORIZONTAL;
      return 1;
    }
  }
  if (f->x == g->x) {
    s->direction = SEG_VERTICAL;
  } else if (f->y == g->y) {
    s->direction = SEG_HORIZONTAL;
  } else {
    s->direction = SEG_DIAGONAL;
  }
  return 1;
}

int q_rem_segment(segment* s, net* n) {
  if (s == nullptr) return 1;
  if (n != nullptr) {
    // The net is registered before anything in it changes.
    if (block* b = n->GetBlock()) b->RegisterUpdate(n);
    n->UnlinkSegment(s);
    if (n->IsBus()) static_cast<bus*>(n)->RemoveSegment(s, false);
    // No pointer to the released segment stays behind in the net.
    if (n->SegmentIsSelected(s)) n->SetSelectedList(q_rem_cell(s, n->GetSelectedList()));
    n->RemoveMovingSegment(s);
    // Texts on the segment stay in the net's chain and merely lose their sub-object.
    for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetSubObject() == s) t->SetSubObject(nullptr);
    }
  }
  // Cutting the link first hands over a chain of this one segment, so the release cannot run on
  // into segments still in the net.
  s->next = nullptr;
  q_free_segments(s);
  return 1;
}

segment* q_next_segment(const segment* s) {
  if (s == nullptr) return nullptr;
  // The second end is tried before the first, and the first corner found settles the answer; the
  // other end is not tried after it.
  for (const joint* j : {s->second, s->first}) {
    if (j == nullptr || !q_joint_type(j, JOINT_CORNER)) continue;
    for (int i = 0; i < j->SegmentCount(); ++i) {
      if (j->Segment(i) != s) return j->Segment(i);
    }
    return nullptr;
  }
  return nullptr;
}

int q_no_bus_segments(const segment* first) {
  for (const segment* s = first; s != nullptr; s = s->next) {
    if (s->busByte != 0) return 0;
  }
  return 1;
}

int q_get_seg_length(const segment* s) {
  if (s == nullptr || s->first == nullptr || s->second == nullptr) return 0;
  // Two 32-bit coordinates can lie further apart than an int holds, so the differences are taken
  // in 64 bits and the result is clamped at the end.
  const int64_t dx = static_cast<int64_t>(s->first->x) - s->second->x;
  const int64_t dy = static_cast<int64_t>(s->first->y) - s->second->y;
  int64_t len;
  switch (s->direction) {
    case SEG_HORIZONTAL:
      // The sign is kept: ordered joints give zero or more, joints in the opposite order a
      // negative length.
      len = dx;
      break;
    case SEG_VERTICAL:
      len = dy;
      break;
    default:
      len = static_cast<int64_t>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
      break;
  }
  return static_cast<int>(std::clamp<int64_t>(len, INT32_MIN, INT32_MAX));
}

int q_seg_text(const segment* s, net* n) {
  if (s == nullptr || n == nullptr) return 0;
  for (const text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetSubObject() == s) return 1;
  }
  return 0;
}

cell* q_get_seg_text(const segment* s, net* n) {
  cell* list = nullptr;
  if (s == nullptr || n == nullptr) return list;
  for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetSubObject() == s) list = q_add_cell(t, list);
  }
  return list;
}

int q_get_seg_min_box(const segment* s, int* x1, int* y1, int* x2, int* y2, bool margin) {
  int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
  int result = 0;
  if (s != nullptr && s->HasRippers() && s->first != nullptr && s->second != nullptr) {
    // The box starts inside out, its low corner at the first joint, which has the larger
    // coordinates, so that the rippers alone can pull it into shape. For joints at x 100 and 0 and
    // a ripper at x 40 displaced by 10, the low side becomes min(100, 40) = 40 and the high side
    // max(0, 50) = 50.
    bx1 = s->first->x;
    by1 = s->first->y;
    bx2 = s->second->x;
    by2 = s->second->y;
    for (const ripper* r : s->rippers) {
      if (r == nullptr) continue;
      int ox = 0, oy = 0;
      const net* ripped = r->GetNet();
      ripper::GetConnectionDisplacement(ripped != nullptr && ripped->IsBus(), r->GetOrientation(), &ox, &oy);
      const int64_t rx = r->GetX(), ry = r->GetY();
      int64_t lowX = std::min(rx, rx + ox), highX = std::max(rx, rx + ox);
      int64_t lowY = std::min(ry, ry + oy), highY = std::max(ry, ry + oy);
      // The margin widens each side by the ripper's own displacement: 40 to 50 becomes 30 to 60.
      if (margin) {
        lowX -= std::abs(ox);
        highX += std::abs(ox);
        lowY -= std::abs(oy);
        highY += std::abs(oy);
      }
      bx1 = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(bx1, lowX), INT32_MIN, INT32_MAX));
      bx2 = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(bx2, highX), INT32_MIN, INT32_MAX));
      by1 = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(by1, lowY), INT32_MIN, INT32_MAX));
      by2 = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(by2, highY), INT32_MIN, INT32_MAX));
    }
    result = 1;
  }
  if (x1 != nullptr) *x1 = bx1;
  if (y1 != nullptr) *y1 = by1;
  if (x2 != nullptr) *x2 = bx2;
  if (y2 != nullptr) *y2 = by2;
  return result;
}
