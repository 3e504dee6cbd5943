// Lines, boxes, circles and arcs. Each object owns its point nodes (or its
// arc record); no two objects ever share nodes, copies included.
#include "model/core/simple_object.h"

#include "geometry/ua_arc_internal.h"
#include "model/core/cell.h"

simple_object::simple_object(int8_t type) : object(type) {}

simple_object::simple_object(const simple_object& other)
    : object(other), points_(q_copy_points(other.points_)) {}

simple_object& simple_object::operator=(const simple_object& other) {
  if (this != &other) {
    object::operator=(other);
    SetPoints(q_copy_points(other.points_));
  }
  return *this;
}

simple_object::~simple_object() { q_free_points(points_); }

// The clone starts with the same type code and no points, then CopyState fills it with nodes of
// its own.
object* simple_object::CloneObject() const {
  auto* clone = new simple_object(GetType());
  clone->CopyState(*this);
  return clone;
}

void simple_object::SetPoints(point* points) {
  // Handing back the list already held must do nothing; without this test its nodes would be freed
  // and then kept.
  if (points == points_) return;
  q_free_points(points_);
  points_ = points;
}

// The caller becomes the owner of the nodes and has to free them or pass them to another object's
// SetPoints.
point* simple_object::ReleasePoints() noexcept {
  point* p = points_;
  points_ = nullptr;
  return p;
}

void simple_object::CopyState(const simple_object& other) {
  object::CopyState(other);
  if (this != &other) SetPoints(q_copy_points(other.points_));
}

bool simple_object::operator==(const simple_object& other) const {
  if (!object::operator==(other)) return false;
  const point* a = points_;
  const point* b = other.points_;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->x != b->x || a->y != b->y) return false;
  }
  // Both lists must end together, so a list that is only the beginning of the other is unequal.
  // Order counts as well: a box with its two corners swapped compares as different.
  return a == nullptr && b == nullptr;
}

circle::circle() : simple_object(OBJ_CIRCLE) {}
circle::~circle() = default;

object* circle::CloneObject() const {
  auto* clone = new circle();
  clone->CopyState(*this);
  return clone;
}

void circle::CopyState(const circle& other) {
  simple_object::CopyState(other);
  radius_ = other.radius_;
}

arc::arc() : simple_object(OBJ_ARC) {}

arc::arc(const arc& other) : simple_object(other), arc_(other.arc_ != nullptr ? ua_copy(other.arc_) : nullptr) {}

arc& arc::operator=(const arc& other) {
  if (this != &other) {
    simple_object::operator=(other);
    // The copy is made before SetArc frees the old record, and a source without a record leaves
    // this arc without one.
    SetArc(other.arc_ != nullptr ? ua_copy(other.arc_) : nullptr);
  }
  return *this;
}

arc::~arc() { ua_free(arc_); }

object* arc::CloneObject() const {
  auto* clone = new arc();
  clone->CopyState(*this);
  return clone;
}

void arc::SetArc(ua_arc* record) {
  if (record == arc_) return;
  ua_free(arc_);
  arc_ = record;
}

void arc::CopyState(const arc& other) {
  // The base of all objects is called directly, passing over simple_object::CopyState, so the
  // point list of this arc stays as it was.
  object::CopyState(other);
  if (this == &other) return;
  if (other.arc_ == nullptr) {
    SetArc(nullptr);
  } else if (arc_ != nullptr) {
    // An existing record is refilled in place from the source's start, middle and end points, so
    // arc_ keeps its address and a pointer from GetArc still refers to this arc's record.
    int32_t sx, sy, mx, my, ex, ey;
    ua_get3pts(other.arc_, &sx, &sy, &mx, &my, &ex, &ey);
    ua_recreate(arc_, sx, sy, mx, my, ex, ey);
  } else {
    arc_ = ua_copy(other.arc_);
  }
}
