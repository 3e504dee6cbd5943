// Plain graphics: lines and boxes (simple_object, owning a point list), the
// circle (centre point and radius) and the arc (owning a three-point record).
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "model/core/object.h"

struct ua_arc;

class LINTARA_API simple_object : public object {
 public:
  // ---- Construction ----
  // A line (0), a box (1) or any other code (generic objects); no points.
  explicit simple_object(int8_t type);
  // Copies own their points: the copy gets new nodes.
  simple_object(const simple_object& other);
  simple_object& operator=(const simple_object& other);
  ~simple_object() override;

  // ---- Virtual operations ----
  object* CloneObject() const override;
  bool IsInsideBlockExtractArea() const override { return false; }

  // ---- Points: a line's vertices, a box's two corners, a circle's centre ----
  point* GetPoints() const noexcept { return points_; }
  // Takes over the list; the previous nodes are freed.
  void SetPoints(point* points);
  // Gives up the list without freeing it.
  point* ReleasePoints() noexcept;

  // ---- Copying and comparison ----
  // object::CopyState, then a copy of the source's points replaces the list.
  void CopyState(const simple_object& other);
  // Equal object parts and equal points in order.
  bool operator==(const simple_object& other) const;

 protected:
  point* points_ = nullptr;
};

class LINTARA_API circle : public simple_object {
 public:
  circle();
  circle(const circle& other) = default;
  circle& operator=(const circle& other) = default;
  ~circle() override;

  object* CloneObject() const override;

  int32_t GetRadius() const noexcept { return radius_; }
  void SetRadius(int32_t radius) noexcept { radius_ = radius; }
  // simple_object::CopyState plus the radius.
  void CopyState(const circle& other);

 private:
  int32_t radius_ = 0;
};

class LINTARA_API arc : public simple_object {
 public:
  arc();
  arc(const arc& other);  // duplicates the record
  arc& operator=(const arc& other);
  ~arc() override;  // frees the record

  object* CloneObject() const override;

  ua_arc* GetArc() const noexcept { return arc_; }
  // Takes over the record; the previous one is freed.
  void SetArc(ua_arc* record);
  // object::CopyState; then no record when the source has none, the record
  // recomputed from the source's three points when this arc has one, else a
  // duplicate of the source's record.
  void CopyState(const arc& other);

 private:
  ua_arc* arc_ = nullptr;
};
