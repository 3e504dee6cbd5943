// A straight piece of a net between two joints: direction, bus and wire
// markers, and the set of rippers attached to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <set>

#include "runtime/export.h"

class bus;
class net;
class ripper;
struct cell;
struct joint;

// Segment directions.
enum SegmentDirection : int8_t { SEG_HORIZONTAL = 0, SEG_VERTICAL = 1, SEG_DIAGONAL = 2 };

// The rippers of a segment: an ordered set, held apart only while it is not
// empty (most segments never get a ripper, and a sheet has many segments).
class LINTARA_API RipperSet {
 public:
  using Set = std::set<ripper*>;
  using const_iterator = Set::const_iterator;
  using iterator = const_iterator;
  using value_type = ripper*;
  using size_type = size_t;

  RipperSet() = default;
  RipperSet(const RipperSet& other) : set_(other.empty() ? nullptr : std::make_unique<Set>(*other.set_)) {}
  RipperSet& operator=(const RipperSet& other) {
    if (this != &other) set_ = other.empty() ? nullptr : std::make_unique<Set>(*other.set_);
    return *this;
  }
  RipperSet(RipperSet&&) noexcept = default;
  RipperSet& operator=(RipperSet&&) noexcept = default;
  ~RipperSet() = default;

  bool empty() const noexcept { return set_ == nullptr || set_->empty(); }
  size_type size() const noexcept { return set_ == nullptr ? 0 : set_->size(); }
  size_type count(ripper* r) const { return set_ == nullptr ? 0 : set_->count(r); }
  const_iterator begin() const noexcept { return set_ != nullptr ? set_->cbegin() : None().cbegin(); }
  const_iterator end() const noexcept { return set_ != nullptr ? set_->cend() : None().cend(); }

  void insert(ripper* r) { Own().insert(r); }
  template <class It>
  void insert(It first, It last) {
    if (first != last) Own().insert(first, last);
  }
  size_type erase(ripper* r) {
    if (set_ == nullptr) return 0;
    const size_type n = set_->erase(r);
    if (set_->empty()) set_.reset();
    return n;
  }
  void clear() noexcept { set_.reset(); }

  bool operator==(const RipperSet& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
  bool operator==(const Set& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

 private:
  static const Set& None() noexcept;
  Set& Own() {
    if (set_ == nullptr) set_ = std::make_unique<Set>();
    return *set_;
  }
  std::unique_ptr<Set> set_;  // null while empty
};

class LINTARA_API segment {
 public:
  segment() = default;
  segment(const segment&) = default;
  segment& operator=(const segment&) = default;

  // Segments come from a size class (tag "qjSEGMENT"): a large sheet holds
  // many, and the class pieces carry no per-piece header.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* piece, size_t size) noexcept;
  static void operator delete(void* piece, const std::nothrow_t&) noexcept;

  // Equal direction, bus byte and id.
  bool operator==(const segment& other) const noexcept {
    return direction == other.direction && busByte == other.busByte && id == other.id;
  }
  // Id, direction and bus byte.
  void CopyState(const segment& other) noexcept {
    id = other.id;
    direction = other.direction;
    busByte = other.busByte;
  }

  // ---- Rippers ----
  void AttachRipper(ripper* r) { rippers.insert(r); }
  void AttachRippers(const std::list<ripper*>& list) { rippers.insert(list.begin(), list.end()); }
  // Clears the list, then appends the rippers in set order.
  void GetRippers(std::list<ripper*>& list) const {
    list.assign(rippers.begin(), rippers.end());
  }
  void RemoveRipper(ripper* r) { rippers.erase(r); }
  void RemoveAllRippers() { rippers.clear(); }
  bool HasRippers() const noexcept { return !rippers.empty(); }
  // The bus of the first ripper of the set; null without rippers.
  bus* GetOwnerBus() const;

  segment* next = nullptr;
  joint* first = nullptr;   // the end with the larger coordinates
  joint* second = nullptr;  // the end with the smaller coordinates
  int32_t id = 0;
  int8_t direction = SEG_HORIZONTAL;
  uint8_t busByte = 0;
  uint32_t flag : 1 = 0;
  uint8_t wire = 0;
  RipperSet rippers;
};

// Creates a segment between a and b in the net: the next segment id of the
// current block, joints ordered (the first has the larger coordinates),
// direction, bus byte, wire flag; both joints take it and are reclassified;
// pushed at the head of the net's segment chain. Null without net or joints.
// The short form takes the bus byte from the mode setting "BUS_MODE".
LINTARA_API segment* q_new_segment(net* n, joint* a, joint* b, unsigned busByte);
LINTARA_API segment* q_new_segment(net* n, joint* a, joint* b);

LINTARA_C_BEGIN

// Swaps the joints when the first has a smaller x or y than the second; 1.
LINTARA_API int q_sort_seg_joints(segment* s);
// Direction from the joints (a zero-length segment at a pin joint from its
// side); 1.
LINTARA_API int q_set_seg_angle(segment* s);
// Registers the net, unlinks and frees the segment (a bus first moves its
// rippers aside); the joints keep their slots; 1.
LINTARA_API int q_rem_segment(segment* s, net* n);
// The other segment at a corner joint of the segment, or null.
LINTARA_API segment* q_next_segment(const segment* s);
// 1 when no segment of the chain is a bus segment.
LINTARA_API int q_no_bus_segments(const segment* first);
// Length along the direction; the Euclidean length (truncated) when diagonal.
LINTARA_API int q_get_seg_length(const segment* s);
// 1 when a text of the net has the segment as its sub-object.
LINTARA_API int q_seg_text(const segment* s, net* n);
// A new cell list of those texts (reverse chain order); free with q_free_clls.
LINTARA_API cell* q_get_seg_text(const segment* s, net* n);
// The smallest box the segment can shrink to while its rippers keep their
// connection points; 0 (all outputs 0) for a segment without rippers, else 1.
LINTARA_API int q_get_seg_min_box(const segment* s, int* x1, int* y1, int* x2, int* y2, bool margin);

LINTARA_C_END
