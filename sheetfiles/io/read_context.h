// The context of one sheet-file read: the block, where new objects go in its
// object list, the record that owns the records after it, and what the file
// gives only by numbers (joints of a net by their place, pin connections by
// net id, joint number and pin id) until the after-read pass resolves them.
#pragma once

#include <cstdint>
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

// A net's joints in the order of their J records and its last segment.
struct NetRecords {
  std::vector<joint*> joints;
  joint* lastJoint = nullptr;
  segment* lastSegment = nullptr;
};

// One (net id, joint number) of a C or X record (X: -1, -1).
struct PendingEntry {
  int32_t netId;
  int32_t jointNumber;
};

// A connection record made by C and X records, with the numbers it names:
// the first in place, the further ones of a pin on several nets apart.
struct PendingRecord {
  connection* record;
  int32_t pinId;
  PendingEntry first;
  std::unique_ptr<std::vector<PendingEntry>> more;

  size_t EntryCount() const noexcept { return 1 + (more != nullptr ? more->size() : 0); }
  const PendingEntry& Entry(size_t i) const { return i == 0 ? first : (*more)[i - 1]; }
  // Adds the numbers unless the net is named already.
  void Add(PendingEntry e);
};

// The connection records of one component instance, in file order; found
// by pin id in place, through an index once there are many.
struct PendingInstance {
  component* instance;
  std::vector<PendingRecord> records;
  std::unique_ptr<std::unordered_map<int32_t, size_t>> byPinId;

  // The record of the pin id (its place in records), or -1.
  long Find(int32_t pinId);
  // Appends a record for a new pin id.
  PendingRecord& Append(connection* record, int32_t pinId, PendingEntry first);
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

  std::unordered_map<net*, NetRecords> nets;
  std::vector<PendingInstance> instances;
  std::unordered_map<component*, size_t> instanceIndex;

  // ---- Helpers ----
  const char* Kind() const noexcept { return kindText.c_str(); }
  const char* Name() const noexcept { return blockName.c_str(); }
  // Puts a new object into the object list behind the last one of its group
  // (or of the groups before it), else at the front.
  void Insert(object* o);
  // The style defaults of the object's kind, as a new object takes them.
  void SetDefaults(object* o) const;
  NetRecords& NetOf(net* n) {
    if (n != cachedNet_) {
      cachedNet_ = n;
      cachedRecords_ = &nets[n];
    }
    return *cachedRecords_;
  }
  void ForgetNet(net* n) {
    nets.erase(n);
    if (n == cachedNet_) cachedNet_ = nullptr;
  }
  PendingInstance& InstanceOf(component* c);

 private:
  net* cachedNet_ = nullptr;  // the records of the net the last J or S record named
  NetRecords* cachedRecords_ = nullptr;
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
