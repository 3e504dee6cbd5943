// The context of one sheet-file read: the block, where new objects go in its
// object list, the record that owns the records after it, and what the file
// gives only by numbers (joints of a net by their place, pin connections by
// net id, joint number and pin id) until the after-read pass resolves them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/io/sheet_format.h"

class block;
class component;
class net;
class net_comp_or_pin;
class object;
class pin;
class segment;
class text;
struct connection;
struct joint;

namespace Qrl::SheetFiles {

// Style defaults of one object kind, taken once per read or write.
struct KindDefaults {
  bool colorFromPalette = false;  // the legacy index table was changed
  uint32_t color = 0;             // palette colour when colorFromPalette
  uint32_t dataColor = 0;         // the colour of the kind's display data
  int paletteIndex = 0;           // the kind's default palette index
  uint8_t style = 0;              // fill or font (bits 0-4), line style (5-7)
  uint8_t indexStyle = 0;         // the style of the legacy index table
};

inline constexpr int kObjectKinds = 11;  // object type codes 0 to 10

// The defaults of every kind from the settings, as a new object read takes
// them (shared by the reader and the writer, so that what the writer leaves
// out reads back as it was held).
void LoadKindDefaults(KindDefaults (&defaults)[kObjectKinds]);

// The net whose J and S records are being read: its joints by their number
// (the order of the J records) and its last segment. A net's records follow
// its N record, so one net is open at a time; the joint chain keeps the same
// order for the after-read pass.
struct OpenNet {
  net* n = nullptr;
  std::vector<joint*> joints;
  segment* lastSegment = nullptr;
};

// One (net id, joint number) of a C or X record (X: -1, -1), with the
// connection record it goes to and that record's pin id.
struct PendingEntry {
  connection* record;
  int32_t pinId;
  int32_t netId;
  int32_t jointNumber;
  uint32_t more;  // the record's next entry: its place among the further ones plus 1, 0 for none
};

// The pin connections of the component instances, in file order. An
// instance's C and X records follow its I record, so its records' first
// entries form one run; the further entries of a record (a pin on several
// nets) are chained apart. Flat storage in blocks: a large sheet holds no
// node per entry and no slack of doubling.
class PendingConnections {
 public:
  struct Run {
    component* instance;
    size_t first;  // the place of its first record's entry
    size_t count;  // records
  };

  // ---- While reading (c: the instance whose records are being read) ----
  // The place of the instance's record of the pin id, or -1 when the pin has
  // no record yet.
  long Find(const component* c, int32_t pinId);
  // The instance's last record, or null when it has none yet.
  connection* LastRecord(const component* c) const noexcept;
  // A new record of the instance with its first entry.
  void AddRecord(component* c, connection* record, int32_t pinId, int32_t netId, int32_t jointNumber);
  // A further entry of the record at that place, unless an entry of it
  // names the net already.
  void AddEntry(size_t record, int32_t netId, int32_t jointNumber);

  // ---- After reading ----
  // The run of the instance, or null. Asked in the order the runs were
  // made, this takes constant time.
  const Run* RunOf(const component* c);
  // The first entry of the record at place i, and the entry after e of its
  // record (null after the last).
  const PendingEntry& Record(size_t i) const { return entries_[i]; }
  const PendingEntry* Next(const PendingEntry& e) const { return e.more == 0 ? nullptr : &more_[e.more - 1]; }

 private:
  bool IsCurrent(const component* c) const noexcept { return !runs_.empty() && runs_.back().instance == c; }

  std::deque<PendingEntry> entries_;  // the first entry of each record
  std::deque<PendingEntry> more_;     // the further ones
  std::deque<Run> runs_;
  connection* lastRecord_ = nullptr;  // of the current run
  // The records of the current run by pin id, once the run is long.
  std::unordered_map<int32_t, size_t> byPinId_;
  size_t nextRun_ = 0;  // where RunOf looks first
  std::unique_ptr<std::unordered_map<const component*, size_t>> runIndex_;  // asked out of order
};

struct ReadContext {
  explicit ReadContext(block* b, FILE* stream);

  block* b;
  LineReader lines;
  int version = 0;
  bool schematic = false;  // block kind 0
  bool symbol = false;     // block kind 1
  std::string kindText;    // "Symbol" or "Schematic"
  std::string blockName;   // library:name.sheet

  // Last objects of this read in each group of the object list.
  object* lastAnnotation = nullptr;
  object* lastConnectable = nullptr;
  object* lastGraphic = nullptr;

  net_comp_or_pin* owner = nullptr;
  segment* currentSegment = nullptr;
  bool havePinConnection = false;
  int32_t pinConnection = 0;
  text* lastText = nullptr;
  // The block attribute of the record just read (a U record and its style
  // records), which a "|A" record gives its stored identifier back.
  text* lastBlockAttribute = nullptr;
  object* lastObject = nullptr;
  int result = 1;
  bool zeroLengthSegments = false;

  // Settings read once per read.
  int orientationSetting = 0;
  int blockTypeSetting = 0;
  int sheetSizeSetting = 0;
  KindDefaults defaults[kObjectKinds];

  OpenNet openNet;
  PendingConnections pending;

  // ---- Helpers ----
  const char* Kind() const noexcept { return kindText.c_str(); }
  const char* Name() const noexcept { return blockName.c_str(); }
  // Puts a new object into the object list behind the last one of its group
  // (or of the groups before it), else at the front.
  void Insert(object* o);
  // The style defaults of the object's kind, as a new object takes them.
  void SetDefaults(object* o) const;
  // The open net, opened for n first when another is open (its joints
  // taken from n's chain).
  OpenNet& NetOf(net* n);
};

// ---- Record readers (one per record kind) ----
// Each reads its fields from the context's current line and answers the
// object it made, or null.
text* ReadFreeText(ReadContext& ctx);         // T
text* ReadLabel(ReadContext& ctx);            // L
text* ReadBlockAttribute(ReadContext& ctx);   // U
text* ReadAttribute(ReadContext& ctx, bool& stretch);  // A
void ReadStyle(ReadContext& ctx);             // Q
void ReadGraphicStyle(ReadContext& ctx);      // |GRPHSTL
void ReadFontStyle(ReadContext& ctx);         // |FNTSTL
object* ReadArc(ReadContext& ctx);            // a
object* ReadBox(ReadContext& ctx);            // b
object* ReadCircle(ReadContext& ctx);         // c
object* ReadPolyline(ReadContext& ctx);       // l
pin* ReadPin(ReadContext& ctx);               // P
net* ReadNet(ReadContext& ctx);               // N
joint* ReadJoint(ReadContext& ctx);           // J
segment* ReadSegment(ReadContext& ctx, bool bus);  // S, B
// I: refdes receives the reference designator attribute made, or null.
component* ReadInstance(ReadContext& ctx, text*& refdes);
// C (connected) and X: the pin id read, or false when the owner is not a
// component instance.
bool ReadPinConnection(ReadContext& ctx, bool connected, int32_t& pinId);

// The pin of a symbol with that id, or null.
pin* qjFindPinById(const block* symbol, int32_t id);

// ---- After-read pass ----
void qjReadAfterPass(ReadContext& ctx);

}  // namespace Qrl::SheetFiles
