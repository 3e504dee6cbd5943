// A vertex of a net: position, up to four segments, id and the flag word
// (count, type, side). A pin joint keeps its connection and component in the
// third and fourth slot.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class component;
class net;
class net_comp_or_pin;
class object;
class pin;
class segment;
class text;
struct cell;
struct connection;

// Joint types; a joint on a bus segment has the plain type plus 6.
enum JointType : int {
  JOINT_NONE = 0,      // no segment
  JOINT_END = 1,       // one segment
  JOINT_PIN = 2,       // connected to a component pin
  JOINT_CORNER = 3,    // two segments that do not continue each other
  JOINT_STRAIGHT = 4,  // two segments continuing each other
  JOINT_JUNCTION = 5,  // three or four segments
  JOINT_BUS_OFFSET = 6,
};

// A plain record (tag "qjJOINT", size class): no virtual operations.
struct LINTARA_API joint {
  // Flag word bit fields.
  static constexpr uint32_t kCountMask = 0x7u;          // bits 0-2
  static constexpr uint32_t kTypeMask = 0xFu << 3;      // bits 3-6
  static constexpr uint32_t kSideMask = 0x3u << 7;      // bits 7-8
  static constexpr uint32_t kVisitBit = 1u << 15;       // mark of the net-name walk
  static constexpr uint32_t kReadMarkBit = 1u << 16;    // mark of a sheet read's passes, cleared as each ends
  static constexpr uint32_t kRipperBit = 1u << 17;      // a pin joint whose component is a ripper

  joint* next;
  int32_t x, y;
  void* slot[4];  // segments; a pin joint: slot 2 the connection, slot 3 the component
  int32_t id;
  uint32_t flags;

  // ---- Flag fields ----
  int Count() const noexcept { return static_cast<int>(flags & kCountMask); }
  void SetCount(int n) noexcept { flags = (flags & ~kCountMask) | (static_cast<uint32_t>(n) & kCountMask); }
  int Type() const noexcept { return static_cast<int>((flags & kTypeMask) >> 3); }
  void SetType(int t) noexcept { flags = (flags & ~kTypeMask) | ((static_cast<uint32_t>(t) << 3) & kTypeMask); }
  int Side() const noexcept { return static_cast<int>((flags & kSideMask) >> 7); }
  void SetSide(int s) noexcept { flags = (flags & ~kSideMask) | ((static_cast<uint32_t>(s) << 7) & kSideMask); }
  bool IsRipper() const noexcept { return (flags & kRipperBit) != 0; }
  void SetRipper(bool on) noexcept { flags = on ? (flags | kRipperBit) : (flags & ~kRipperBit); }

  // ---- Slots ----
  segment* Segment(int i) const noexcept { return static_cast<segment*>(slot[i]); }
  bool IsConnected() const noexcept { return Type() == JOINT_PIN || Type() == JOINT_PIN + JOINT_BUS_OFFSET; }
  connection* GetConnection() const noexcept { return static_cast<connection*>(slot[2]); }
  component* GetComponent() const noexcept { return IsConnected() ? static_cast<component*>(slot[3]) : nullptr; }

  // Number of slots that hold segments: a pin joint keeps its connection and
  // component in slots 2 and 3, so it carries at most two.
  int SegmentCount() const noexcept {
    const int n = Count();
    return IsConnected() && n > 2 ? 2 : (n > 4 ? 4 : n);
  }

  // ---- Connecting (pin joints) ----
  // Adds the multi-net entry, fills the connection and component slots and
  // makes the joint a pin joint; a ripper component gets the net.
  void Connect(connection* c, component* comp, net* n);
  // The same with the component's connection of the pin with that id; false
  // (nothing changed) when there is none.
  bool Connect(int pinId, component* comp, net* n);
  // Undoes Connect: entry removed, slots cleared, the end type restored.
  void Disconnect();
  // The record is about to be freed: when the joint's connection slot holds
  // it, the joint becomes an end joint (a bare joint without segments) and
  // keeps no slot pointing at the record or its component.
  void ReleaseRecord(const connection* record);
  // Id, position, type (a pin type becomes the end type) and side of the
  // other; no segments and no connection.
  void CopyState(const joint& other);

  // Equal id, x and y.
  bool operator==(const joint& other) const noexcept { return id == other.id && x == other.x && y == other.y; }
};

LINTARA_C_BEGIN

// ---- Creating, linking and classifying joints ----
// A new joint (type 0) with the next joint id of the current block, pushed at
// the head of the net's joint chain; null without a net.
LINTARA_API joint* q_new_joint(net* n, int x, int y);
// Stores the segment in the next free slot (a pin joint takes two, other
// joints four; more are ignored); 1.
LINTARA_API int q_add_segptr(joint* j, segment* s);
// 0 when removed, 1 when not attached; 0 with a message for null arguments.
LINTARA_API int q_rem_segptr(joint* j, segment* s);
// 1 when an attached segment is a bus segment.
LINTARA_API int q_bus_joint(const joint* j);
// 1 when the type is t or t + 6.
LINTARA_API int q_joint_type(const joint* j, int t);
// Recomputes the type; 0 for a pin joint (left unchanged), else 1.
LINTARA_API int q_set_jtype(joint* j);
// End type (1, or 7 on a bus), ripper flag 0, component slot cleared; 1.
LINTARA_API int q_make_single_joint(joint* j);
// Unlinks the joint from the net, drops its pin connection, frees it; 1.
LINTARA_API int q_rem_joint(joint* j, net* n);
// Moves the joint to the pin's outer end through the current transform; 1
// when the position changed.
LINTARA_API int q_set_jposition(joint* j, const pin* p);
// Direction a new wire leaves the joint in: 0 horizontal, 1 vertical, 3 none.
LINTARA_API int q_get_jdirection(const joint* j);
// For a pin joint the nearest grid point outside the component, 1; 0 for
// any other joint and for a grid below 1.
LINTARA_API int q_get_closest_grid(const joint* j, int grid, int* x, int* y);
// The connection slot, and the component slot through *comp (both null for a
// joint whose slots hold segments).
LINTARA_API connection* q_get_joint_connection(const joint* j, cell* unused, component** comp);
// 1-based position of the joint in the net's chain; 0 when absent.
LINTARA_API unsigned q_find_position(const net* n, const joint* j);
// 1 when no joint of the chain is a pin joint.
LINTARA_API int q_no_pin_joints(const joint* first);
// Removes an empty joint, merges two straight segments through it, or drops
// a short bare bus stub at it; 1 when the joint went away, else 0.
LINTARA_API int q_joint_cleanup(joint* j, net* n);

LINTARA_C_END

// Side of a pin joint from the component's box, else from the pin's
// direction through the placement (pushed when push is true); 1 when the side
// changed. The short form uses the pin of the joint's connection.
LINTARA_API int q_set_jside(joint* j, const component* c, const pin* p, bool push);
LINTARA_API int q_set_jside(joint* j, const component* c);
