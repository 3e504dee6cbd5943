// Display and data records of the design database's views: the graphics of
// a view, where a view shows a component, net, bus or pin, and the display of
// labels and attributes. Plain values; lengths are in database units.
// Records compare field by field, texts by value; a segment compares by the
// joints it refers to, not by their positions.
#pragma once

#include <cstdint>

#include "platform/db/pellan_index.h"
#include "platform/db/pellan_types.h"

namespace Pellan {

// How an attribute or label shows; -1 in a label record means no label.
enum EVisibility : int32_t {
  eVisibilityUnset = 0,
  eVisibilityValue = 1,
  eVisibilityName = 2,
  eVisibilityBoth = 3,
  eVisibilityValueBelow = 4,
};

// Line style, colour (bit 24 set when given), fill code and thickness.
struct StyleDataQrl {
  int32_t lineStyle = 0;
  int32_t color = -1;
  int32_t fillStyle = 0;
  int32_t thickness = 0;
  bool operator==(const StyleDataQrl&) const = default;
};

struct PointQrl {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PointQrl&) const = default;
};

struct LineDataQrl {
  StyleDataQrl style;
  ListT<PointQrl> points;
  bool operator==(const LineDataQrl&) const = default;
};

struct RectDataQrl {
  StyleDataQrl style;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const RectDataQrl&) const = default;
};

struct CircleDataQrl {
  StyleDataQrl style;
  int32_t x = 0, y = 0, radius = 0;
  bool operator==(const CircleDataQrl&) const = default;
};

// An arc through three points, first to third.
struct ArcDataQrl {
  StyleDataQrl style;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  bool operator==(const ArcDataQrl&) const = default;
};

// A text: string, position, size, orientation (0-7), colour (as in the style
// record), font as decimal text, origin (0-15).
struct TextDataQrl {
  String text;
  int32_t x = 0, y = 0, size = 0, orientation = 0, color = -1;
  String font;
  int32_t origin = 0;
  bool operator==(const TextDataQrl&) const = default;
};

// Display of one attribute. The segment reference names a net segment: the
// net's object id in the high 16 bits, the segment's ordinal in the low 16;
// -1 names none.
struct AttrDataQrl {
  TextDataQrl text;
  int32_t visibility = eVisibilityUnset;
  int32_t segment = -1;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t id = -1;  // the attribute id
  bool operator==(const AttrDataQrl&) const = default;
};

// Display of a label; visibility -1 marks a record that stands for no label.
struct LabelDataQrl {
  TextDataQrl text;
  int32_t visibility = eVisibilityUnset;
  int32_t segment = -1;
  int32_t style = 0;  // two-bit label style
  uint8_t flag = 0;
  Index index;
  bool operator==(const LabelDataQrl&) const = default;
};

// Placement of a component in a block view.
struct CompDataQrl {
  int32_t x = 0, y = 0;
  int32_t orientation = 0;  // 0-7
  float scale = 1.0f;
  int32_t id = 0;  // object id
  bool operator==(const CompDataQrl&) const = default;
};

// A vertex of a net or bus and what it touches: an Index of type eObjPin is a
// pin, another non-empty Index a ripper component, the empty Index nothing.
struct ListSegmentsQrlJoint {
  int32_t x = 0, y = 0;
  Index index;
  bool operator==(const ListSegmentsQrlJoint&) const = default;
};

// A segment between two joints, given by their positions in the joint list.
struct ListSegmentsQrlSegment {
  int32_t first = 0;
  int32_t second = 0;
};

struct ListSegmentsQrl {
  ListT<ListSegmentsQrlJoint> joints;
  ListT<ListSegmentsQrlSegment> segments;

  // Every segment refers to joints of the list.
  bool IsWellFormed() const noexcept {
    for (const ListSegmentsQrlSegment& s : segments)
      if (!HasJoint(s.first) || !HasJoint(s.second)) return false;
    return true;
  }
  bool HasJoint(int32_t position) const noexcept { return position >= 0 && size_t(position) < joints.size(); }

  // Joints pairwise; segments by the joints they refer to.
  bool operator==(const ListSegmentsQrl& other) const {
    if (joints != other.joints || segments.size() != other.segments.size()) return false;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (!SameJoint(segments[i].first, other, other.segments[i].first)) return false;
      if (!SameJoint(segments[i].second, other, other.segments[i].second)) return false;
    }
    return true;
  }

 private:
  bool SameJoint(int32_t mine, const ListSegmentsQrl& other, int32_t theirs) const {
    if (!HasJoint(mine) || !other.HasJoint(theirs)) return mine == theirs;
    return joints[size_t(mine)] == other.joints[size_t(theirs)];
  }
};

// A graphical net: its graphics, name, label, object id (-1: no object) and
// the names and graphical nets joined with it.
struct NetDataQrl {
  StyleDataQrl style;
  ListSegmentsQrl segments;
  String name;
  LabelDataQrl label;
  int32_t id = -1;
  ListT<String> joinedNames;
  ListT<Index> joinedNets;
  bool operator==(const NetDataQrl&) const = default;
};

struct BusDataQrl {
  StyleDataQrl style;
  ListSegmentsQrl segments;
  ListT<String> signals;
  ListT<Index> indexes;
  int32_t id = -1;
  bool operator==(const BusDataQrl&) const = default;
};

// A pin in a component view: its second point, its position, side, flags
// (bit 0: pass-through) and object id.
struct PinDataQrl {
  StyleDataQrl style;
  int32_t x2 = 0, y2 = 0;
  int32_t x = 0, y = 0;
  int32_t side = 0;
  int32_t flags = 0;
  int32_t id = 0;
  bool operator==(const PinDataQrl&) const = default;
};

// Extents of a component view, in this order.
struct CompDefDataQrl {
  int32_t x1 = 0, y2 = 0, x2 = 0, y1 = 0;
  bool operator==(const CompDefDataQrl&) const = default;
};

// Sheet of a block view: size number and extents.
struct BlockDataQrl {
  int32_t sizeNumber = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const BlockDataQrl&) const = default;
};

}  // namespace Pellan
