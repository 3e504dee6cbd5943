// The steps of the 2005 migration and the pieces of the bus and ripper
// conversions, with the working maps they share. All maps live for one run.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class block;
class bus;
class net;
class object;
class segment;
struct joint;

namespace Qrl::SheetFiles::Migration {

// Net name at every bus segment before the conversion starts.
using BusNameMap = std::unordered_map<const segment*, std::string>;
// Old segment -> the new net or bus that took it over.
using ReplacementMap = std::unordered_map<const segment*, net*>;
// Segment merged away -> the segment it was merged into.
using MergeMap = std::unordered_map<const segment*, segment*>;

// Where a new bus meets exactly one segment of another part of its old net.
struct JunctionRecord {
  bus* b;
  segment* busSegment;
  segment* other;  // the old segment on the other side
  int x, y;
  bool operator==(const JunctionRecord&) const = default;
};

// The block's objects of the type (with the wires: nets and wires) in list
// order, gathered once for all steps while the list stays unchanged, so that
// a large sheet is not walked whole by every step. For loops that leave the
// list as it is: a step that changes it collects what it changes first.
const std::vector<object*>& ObjectsOf(const block* b, int type);
const std::vector<object*>& NetsAndWiresOf(const block* b);
// Lets go of the gathering (the end of a run).
void ForgetObjects();

// ---- Steps, in the order Migrate2005To2007 runs them ----
// True when the block holds nets of bus segments to convert.
bool MigrateBusNetNames(block* b, BusNameMap& names);
void MigrateAttrIds(block* b);
void MigrateBusNets(block* b, BusNameMap& names);
// Instances of the built ripper symbols, as the writer writes rippers,
// become rippers again (run once the buses are made).
void RestoreWrittenRippers(block* b);
void MigrateRippers(block* b);
void MigrateGlobalNets(block* b);
void MigrateLabelWarnings(block* b);

// ---- Pieces ----
// Joins runs of two collinear segments through plain joints until none is
// left; merged-away segments and joints go to the graveyard when one is
// given (the caller frees them), else they are freed at once.
void MergeCollinearSegments(net* n, MergeMap* merged, std::vector<segment*>* deadSegments,
                            std::vector<joint*>* deadJoints);
// Turns a junction record into a ripper (or reports why not); merge chains
// followed are shortened.
void MigrateJunctionRipper(const JunctionRecord& r, const ReplacementMap& replaced, MergeMap& merged);
// Routes the net from the joint to (x, y) on the grid; the joint that ends
// the route (the given one when nothing was added).
joint* RouteNetEnd(joint* j, net* n, int grid, int x, int y);
// The staircase from (x0, y0) to (x1, y1), without the start point.
struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};
std::vector<Point> GridPath(int x0, int y0, int x1, int y1, int grid, bool firstVertical);

// Lengthens the bus segment so that the point along its line lies on it; the
// segment that reaches the point.
segment* ReachPoint(bus* b, segment* s, int x, int y);

// The block text of messages: name "." sheet.
std::string BlockText(const block* b);

}  // namespace Qrl::SheetFiles::Migration
