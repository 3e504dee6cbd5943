// The record loop of the sheet reader: the version line, the header records,
// the dispatch of every object record to its reader, then the after-read
// pass, the end-of-read messages and the block's flags.
//
// Every read has its own context and line reader; only the message counts,
// the nesting and the exported flags are shared, so a symbol read nested in
// the middle of a sheet's I record leaves the sheet's lines alone.
#include "sheetfiles/io/sheet_reader.h"

#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/names/block_names.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_dates.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "runtime/jx.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/read_context.h"
#include "sheetfiles/io/read_seam_internal.h"
#include "sheetfiles/io/sheet_messages.h"
#include "sheetfiles/load/current_block.h"

namespace Qrl::SheetFiles {

namespace {

using Qrl::Metrics::Resolutions;

Qrl::iAppConfigurationUtils& Settings() { return Qrl::iAppConfigurationUtils::Instance(); }

// Trims both ends in place. For a blank string the first loop takes a up to z, the second stops at
// once, and substr yields an empty string.
void TrimSpace(std::string& s) {
  size_t a = 0, z = s.size();
  while (a < z && IsSpace(s[a])) ++a;
  while (z > a && IsSpace(s[z - 1])) --z;
  s = s.substr(a, z - a);
}

// The database read resolution of sheet files, pushed for one read.
class FileResolution {
 public:
  // Push and pop are tied to the object's lifetime, so the early returns of ReadBlock restore the
  // previous resolution too. Copying is deleted because a copy would pop a second time.
  FileResolution() { Resolutions::PushDbRead(Qrl::Metrics::Resolution(Qrl::Metrics::Resolution::kHundredthInch)); }
  ~FileResolution() { Resolutions::PopDbRead(); }
  FileResolution(const FileResolution&) = delete;
  FileResolution& operator=(const FileResolution&) = delete;
};

int32_t Coordinate(ReadContext& ctx) { return static_cast<int32_t>(Resolutions::Db2Env(ctx.lines.ReadInt())); }

// Answers which of the three insertion tails in ReadContext::Insert an object belongs to. Insert
// casts group 1 to net_comp_or_pin, so a type added to that group must derive from it.
int Group(const object* o) {
  switch (o->GetType()) {
    case OBJ_ATTRIBUTE:
    case OBJ_LABEL:
      return 0;
    case OBJ_NET:
    case OBJ_WIRE:
    case OBJ_COMPONENT:
    case OBJ_PIN:
      return 1;
    default:
      return 2;
  }
}

// ---- Header records ----

void ReadExtents(ReadContext& ctx) {
  // The declarators of one declaration are evaluated left to right, so the four numbers are taken
  // in file order. As arguments of a single call their order would be unspecified. The swaps then
  // order the corners: 100 50 0 0 becomes 0 0 100 50.
  int32_t x1 = Coordinate(ctx), y1 = Coordinate(ctx), x2 = Coordinate(ctx), y2 = Coordinate(ctx);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  ctx.b->SetExtents(x1, y1, x2, y2);
}

void ReadBlockType(ReadContext& ctx) {
  if (!ctx.symbol) return;
  int t = ctx.lines.ReadInt();
  // This must come before the check, because qjValidateBlockType refuses 5.
  if (t == kOldNonElectricalBlockType) t = kNonElectricalBlockType;
  if (qjValidateBlockType(t) == 0) {
    qjReadMsg(kMsgBlockType, 3, ctx.Name(), t, ctx.blockTypeSetting, qjLineNumberText());
    t = ctx.blockTypeSetting;
  }
  ctx.b->SetBlockType(static_cast<int8_t>(t));
}

void ReadSheetSize(ReadContext& ctx) {
  const int s = ctx.lines.ReadInt();
  // An accepted code sets only the size and leaves the extents as they are. A refused one also
  // replaces the extents, so that they agree with the replacement size.
  if (qjValidateSheetSize(s) != 0) {
    ctx.b->SetSheetSize(static_cast<int8_t>(s));
    return;
  }
  if (ctx.schematic) {
    const int size = ctx.sheetSizeSetting;
    qjReadMsg(kMsgSheetSize, 3, ctx.Kind(), ctx.Name(), s, size, qjLineNumberText());
    Qrl::sizes dims;
    int32_t w = 0, h = 0;
    if (Settings().GetSize(size, dims)) {
      w = static_cast<int32_t>(Resolutions::Cfg2Env(dims.width));
      h = static_cast<int32_t>(Resolutions::Cfg2Env(dims.height));
    }
    ctx.b->SetSheetSize(static_cast<int8_t>(size));
    // Orientation 1 exchanges the sides: a width of 1100 and a height of 850 give extents of 850
    // by 1100.
    if (ctx.orientationSetting == 1) {
      ctx.b->SetExtents(0, 0, h, w);
    } else {
      ctx.b->SetExtents(0, 0, w, h);
    }
    return;
  }
  qjReadMsg(kMsgSheetSize, 3, ctx.Kind(), ctx.Name(), s, static_cast<int>(kLastSheetSize), qjLineNumberText());
  ctx.b->SetSheetSize(static_cast<int8_t>(kLastSheetSize));
  ctx.b->SetExtents(0, 0, kFallbackExtent, kFallbackExtent);
}

// R and "|R": the date of the owning instance, or the block's date before
// any owner. Nets and pins carry no date: ignored there.
void ReadDate(ReadContext& ctx) {
  // The text is taken from the line before the owner is looked at. The setters get a kzStringDup
  // copy, since the local string ends with this function.
  const std::string date = ctx.lines.ReadText();
  if (ctx.owner == nullptr) {
    ctx.b->SetRevisionOwned(kzStringDup(date.c_str()));
  } else if (ctx.owner->GetType() == OBJ_COMPONENT) {
    static_cast<component*>(ctx.owner)->SetDateOwned(kzStringDup(date.c_str()));
  }
}

// Makes the object the one that following records attach to. The text, segment and pin connection
// of the previous owner are forgotten, so that a later record cannot reach back to them.
void NewOwner(ReadContext& ctx, net_comp_or_pin* owner) {
  ctx.Insert(owner);
  ctx.owner = owner;
  ctx.lastObject = owner;
  ctx.lastText = nullptr;
  ctx.currentSegment = nullptr;
  ctx.havePinConnection = false;
}

// ---- One record ----

void ReadBarRecord(ReadContext& ctx, const char* line) {
  switch (line[1]) {
    case 'A': {
      ctx.lines.SkipTo(2);
      const int32_t id = ctx.lines.ReadInt();
      // A block attribute goes before the last text. After U, Q the id lands on the attribute;
      // after U, L it lands on the label, because ReadRecord dropped the attribute at the L.
      text* target = ctx.lastBlockAttribute != nullptr ? ctx.lastBlockAttribute : ctx.lastText;
      if (target != nullptr) target->SetTextId(id);
      return;
    }
    case 'I':
      ctx.lines.SkipTo(2);
      ctx.b->SetLastAttributeId(ctx.lines.ReadInt());
      return;
    case 'R':
      ctx.lines.SkipTo(2);
      ReadDate(ctx);
      return;
    case 'F':
      // The prefix test comes first, so that a token is taken only from a matching line. The token
      // must then match as a whole, which leaves a longer word such as FNTSTLX ignored.
      if (std::strncmp(line, "|FNTSTL", 7) == 0 && std::strcmp(ctx.lines.Token(), "FNTSTL") == 0) ReadFontStyle(ctx);
      return;
    case 'G':
      if (std::strncmp(line, "|GRPHSTL", 8) == 0 && std::strcmp(ctx.lines.Token(), "GRPHSTL") == 0) ReadGraphicStyle(ctx);
      return;
    default:
      return;
  }
}

void MadeObject(ReadContext& ctx, object* o) {
  // A reader that answers null made nothing to insert; lastObject then stays with the object
  // before.
  if (o == nullptr) return;
  ctx.Insert(o);
  ctx.lastObject = o;
}

void MadeText(ReadContext& ctx, text* t) {
  if (t == nullptr) return;
  MadeObject(ctx, t);
  ctx.lastText = t;
}

void UnknownRecord(ReadContext& ctx, const char* line) {
  if (!ctx.schematic && !ctx.symbol) return;
  std::string trimmed(line);
  TrimSpace(trimmed);
  if (trimmed.empty()) return;
  // The cast to unsigned char keeps codes above 127 positive: byte 0xE9 is reported as 233, not as
  // -23 where char is signed. The code is that of the untrimmed line, so an indented record
  // reports its blank, 32.
  qjReadMsg(kMsgUnknownRecord, 3, ctx.Kind(), ctx.Name(), static_cast<int>(static_cast<unsigned char>(line[0])),
            qjLineNumberText());
}

void ReadRecord(ReadContext& ctx, const char* line) {
  // Only bar and Q records may follow a U record and still refer to it; any other record ends that
  // link before it is dispatched.
  if (line[0] != '|' && line[0] != 'Q') ctx.lastBlockAttribute = nullptr;
  switch (line[0]) {
    case 'V':
      // ReadBlock has already taken the number from the line, so this only judges it. A result of
      // 0 makes the record loop stop after this record.
      if (qjValidateVersion(ctx.version) == 0) {
        qjReadMsg(kMsgVersionRefused, 4, ctx.Kind(), ctx.Name(), ctx.version, qjLineNumberText());
        ctx.result = 0;
      }
      return;
    case 'F':
      return;
    case 'D':
      ReadExtents(ctx);
      return;
    case 'Y':
      ReadBlockType(ctx);
      return;
    case 'Z':
      ReadSheetSize(ctx);
      return;
    case 'i': {
      // The counter only rises: a late or damaged record must not hand out
      // ids that objects already read hold.
      const int32_t last = ctx.lines.ReadInt();
      // With the counter at 40, a record holding 12 changes nothing and one holding 55 raises it
      // to 55.
      if (last > ctx.b->GetLastObjectId()) ctx.b->SetLastObjectId(last);
      return;
    }
    case '|':
      ReadBarRecord(ctx, line);
      return;
    case 'R':
      ReadDate(ctx);
      return;
    case 'T':
      MadeObject(ctx, ReadFreeText(ctx));
      return;
    case 'L':
      MadeText(ctx, ReadLabel(ctx));
      return;
    case 'U': {
      text* t = ReadBlockAttribute(ctx);
      MadeObject(ctx, t);
      // Set even when t is null, so a failed U record leaves no target for a bar record from an
      // earlier attribute.
      ctx.lastBlockAttribute = t;
      return;
    }
    case 'A': {
      bool stretch = false;
      text* t = ReadAttribute(ctx, stretch);
      // With stretch set, the text is not put in the block here, and lastObject and lastText keep
      // their values.
      if (!stretch) MadeText(ctx, t);
      return;
    }
    case 'Q':
      ReadStyle(ctx);
      return;
    case 'a':
      MadeObject(ctx, ReadArc(ctx));
      return;
    case 'b':
      MadeObject(ctx, ReadBox(ctx));
      return;
    case 'c':
      MadeObject(ctx, ReadCircle(ctx));
      return;
    case 'l':
      MadeObject(ctx, ReadPolyline(ctx));
      return;
    default:
      break;
  }
  // Kinds below depend on the block: P counts only in a symbol, and N, J, S, B, I, C and X only in
  // a schematic. In the wrong block they fall through to UnknownRecord.
  if (ctx.symbol && line[0] == 'P') {
    if (pin* p = ReadPin(ctx)) NewOwner(ctx, p);
    return;
  }
  if (ctx.schematic) {
    switch (line[0]) {
      case 'N':
        if (net* n = ReadNet(ctx)) NewOwner(ctx, n);
        return;
      case 'J':
        ReadJoint(ctx);
        return;
      case 'S':
      case 'B':
        // The result is stored even when null, so that records after a failed segment do not
        // attach to the one before it.
        ctx.currentSegment = ReadSegment(ctx, line[0] == 'B');
        return;
      case 'I': {
        text* refdes = nullptr;
        if (component* c = ReadInstance(ctx, refdes)) {
          NewOwner(ctx, c);
          // This has to follow NewOwner, which clears lastText; the other way round, a bar record
          // with the text id would miss the reference designator.
          ctx.lastText = refdes;
          q_update_cabling_type(c);
        }
        return;
      }
      case 'C':
      case 'X': {
        int32_t pinId = 0;
        ctx.havePinConnection = ReadPinConnection(ctx, line[0] == 'C', pinId);
        ctx.pinConnection = pinId;
        return;
      }
      default:
        break;
    }
  }
  UnknownRecord(ctx, line);
}

// What holds the text that a record of `kind` had to cut, as the record
// left the read: the owner of a label, attribute, date or pin number, or
// the sheet itself.
std::string CutTextHolder(const ReadContext& ctx, char kind) {
  std::string owner = "the sheet";
  if (const net_comp_or_pin* o = ctx.owner) {
    const int type = o->GetType();
    owner = type == OBJ_COMPONENT ? "component " : type == OBJ_PIN ? "pin " : type == OBJ_WIRE ? "wire " : "net ";
    owner += std::to_string(o->GetId().Value());
  }
  switch (kind) {
    case 'T':
      return "a free text of the sheet";
    case 'U':
      return "an attribute of the sheet";
    case 'L':
      return "a label of " + owner;
    case 'A':
      return "an attribute of " + owner;
    case 'I':
      return "the reference designator of " + owner;
    case 'C':
    case 'X':
      return "a pin number of " + owner;
    default:
      return "the date of " + owner;
  }
}

void ReadSettings(ReadContext& ctx) {
  Qrl::iAppConfigurationUtils& utils = Settings();
  // These values are fetched once per read, ahead of the first record, since the block type and
  // sheet size records fall back on them.
  ctx.orientationSetting = static_cast<int>(utils.GetValue("ORIENTATION"));
  ctx.blockTypeSetting = static_cast<int>(utils.GetValue("BLOCKTYPE"));
  ctx.sheetSizeSetting = static_cast<int>(utils.GetValue("SHEETSIZE"));
  LoadKindDefaults(ctx.defaults);
}

// The messages and flags of the end of a read (steps after the pass).
void FinishRead(ReadContext& ctx, bool stoppedEarly) {
  block* b = ctx.b;
  // These symbol steps work on the finished pin list, so they come after the record loop and the
  // after-read pass.
  if (ctx.symbol) {
    RunReadStep(ReadStep::kSymbolPassThroughPins, b);
    qjBlockUpdateFubStatus(b);
  }
  // A cancelled read reports only the cancellation, even in quiet mode; q_quiet silences just the
  // success line.
  if (q_canc != 0) {
    qjPrintMsg(kMsgReadCancelled);
  } else if (q_quiet == 0) {
    qjConsolePrint(jxMsgBuild(kMsgBlockRead, q_libcompext_name(b)), 1);
  }
  if (ctx.result == 0) b->SetFlags(b->GetFlags() | kBlockReadOnly | kBlockVersionRefused);
  // The block holds only the records read up to the stop, so it is made read-only, though its
  // version was not necessarily refused.
  if (stoppedEarly) b->SetFlags(b->GetFlags() | kBlockReadOnly);
  if (ctx.lines.CutTexts() != 0) b->SetFlags(b->GetFlags() | kBlockTextsCut);
  ReadState& s = State();
  Qrl::iAppConfigurationUtils& utils = Settings();
  // Nested reads add to the same counts, so only the outermost one sums up. The mode is switched
  // to 1 just for this message and put back to 0, the value the condition has just established.
  if ((s.warnings != 0 || s.errors != 0) && utils.GetMode("DB_ERR_VERBOSE") == 0 && s.nesting == 1) {
    utils.SetMode("DB_ERR_VERBOSE", 1);
    qjReadMsg(kMsgReadSummary, 1, ctx.Name(), s.warnings, s.errors);
    utils.SetMode("DB_ERR_VERBOSE", 0);
  }
}

}  // namespace

// ---- Context ----

void LoadKindDefaults(KindDefaults (&defaults)[kObjectKinds]) {
  Qrl::iAppConfigurationUtils& utils = Settings();
  // The index table is built on its first use, and until then counts as
  // changed: it is asked after the table was taken, so that the first read
  // of a process takes the same defaults as every later one.
  Qrl::layer_info indexTable[kObjectKinds];
  for (int kind = 0; kind < kObjectKinds; ++kind) utils.GetDefaultObjectIndices(kind, indexTable[kind]);
  const bool indicesChanged = utils.IsDefaultObjectIndicesChanged();
  for (int kind = 0; kind < kObjectKinds; ++kind) {
    KindDefaults& d = defaults[kind];
    const Qrl::layer_info& indices = indexTable[kind];
    // An index outside the palette becomes 0, which keeps the kPalette lookup below within its 16
    // entries.
    d.paletteIndex = qjValidateColor(indices.color) != 0 ? indices.color : 0;
    // When this is false, d.color is not filled here, and SetDefaults calls SetDefaultColor
    // instead of using it.
    d.colorFromPalette = indicesChanged;
    Qrl::object_info data;
    utils.GetObjectData(kind, data);
    d.dataColor = static_cast<uint32_t>(data.color);
    if (indicesChanged) {
      d.color = kPalette[d.paletteIndex];
      d.style = indices.StyleByte();
    } else {
      d.style = data.StyleByte();
    }
    d.indexStyle = indices.StyleByte();
  }
}

ReadContext::ReadContext(block* blk, FILE* stream) : b(blk), lines(stream) {
  schematic = b->GetKind() == KIND_SCHEMATIC;
  symbol = b->GetKind() == KIND_SYMBOL;
  kindText = symbol ? "Symbol" : "Schematic";
  // The name may come back null, and a std::string must not be built from a null pointer.
  const char* name = q_libcompext_name(b);
  blockName = name != nullptr ? name : "";
}

// Each group has its own tail, so its objects stay in file order however the kinds are mixed.
// Records N1, l, L, N2 give the list L, N1, N2, l: the label finds no tail and goes first, and the
// second net goes right after the first.
void ReadContext::Insert(object* o) {
  object* after = nullptr;
  switch (Group(o)) {
    case 0:
      after = lastAnnotation;
      lastAnnotation = o;
      break;
    case 1:
      after = lastConnectable != nullptr ? lastConnectable : lastAnnotation;
      lastConnectable = o;
      break;
    default:
      after = lastGraphic != nullptr ? lastGraphic : lastConnectable;
      lastGraphic = o;
      break;
  }
  if (after != nullptr) {
    b->InsertAfter(after, o);
  } else {
    b->InsertFirst(o);
  }
  if (Group(o) == 1) static_cast<net_comp_or_pin*>(o)->SetBlock(b);
}

void ReadContext::SetDefaults(object* o) const {
  const int type = o->GetType();
  // Types outside the table are left untouched, which also keeps the index into defaults from
  // going negative.
  if (type < 0 || type > OBJ_WIRE) return;
  const KindDefaults& d = defaults[type];
  if (d.colorFromPalette) {
    o->SetColor(d.color);
  } else {
    o->SetDefaultColor();
  }
  // Only the low byte holds the style: flags 0x1234 with style 0x05 become 0x1205.
  o->SetFlags((o->GetFlags() & ~0xFFu) | d.style);
  o->SetThickness(0);
}

OpenNet& ReadContext::NetOf(net* n) {
  // The joints are collected once per change of net, so a run of records for one net does not walk
  // its chain each time. While the net stays the same nothing is collected again, so code that
  // adds a joint or segment must update openNet as well.
  if (openNet.n != n) {
    // Records of another net than the last one read (not made by this
    // reader): its joints so far are its chain.
    openNet.n = n;
    openNet.joints.clear();
    openNet.lastSegment = nullptr;
    if (n != nullptr) {
      for (joint* j = n->GetJoints(); j != nullptr; j = j->next) openNet.joints.push_back(j);
      for (segment* s = n->GetSegments(); s != nullptr; s = s->next) openNet.lastSegment = s;
    }
  }
  return openNet;
}

namespace {
// Runs of up to this many records are searched in place.
constexpr size_t kWalkedRecords = 16;
}  // namespace

// Searches only the newest run, that of the instance being read, and answers an index into
// entries_ or -1. Short runs are walked; from 17 records on a hash index is built on the first
// search.
long PendingConnections::Find(const component* c, int32_t pinId) {
  if (!IsCurrent(c)) return -1;
  const Run& run = runs_.back();
  if (run.count > kWalkedRecords) {
    if (byPinId_.empty()) {
      // emplace keeps the first record of a repeated pin id, the same one the walk below would
      // find.
      for (size_t i = run.first; i < run.first + run.count; ++i) byPinId_.emplace(entries_[i].pinId, i);
    }
    auto it = byPinId_.find(pinId);
    return it == byPinId_.end() ? -1 : static_cast<long>(it->second);
  }
  for (size_t i = run.first; i < run.first + run.count; ++i) {
    if (entries_[i].pinId == pinId) return static_cast<long>(i);
  }
  return -1;
}

connection* PendingConnections::LastRecord(const component* c) const noexcept {
  return IsCurrent(c) ? lastRecord_ : nullptr;
}

void PendingConnections::AddRecord(component* c, connection* record, int32_t pinId, int32_t netId,
                                   int32_t jointNumber) {
  // The first record of another instance opens a new run at the end of entries_, so the records of
  // a run lie side by side. The hash index covers one run only and must be emptied here.
  if (!IsCurrent(c)) {
    runs_.push_back(Run{c, entries_.size(), 0});
    byPinId_.clear();
  }
  Run& run = runs_.back();
  // An empty index means none was built yet, and Find will build it if needed. The size is taken
  // before push_back, so it is the index the new entry is about to get.
  if (!byPinId_.empty()) byPinId_.emplace(pinId, entries_.size());
  entries_.push_back(PendingEntry{record, pinId, netId, jointNumber, 0});
  ++run.count;
  lastRecord_ = record;
}

void PendingConnections::AddEntry(size_t record, int32_t netId, int32_t jointNumber) {
  PendingEntry* last = &entries_[record];
  // The field more holds an index into more_ plus 1, with 0 as the end of the chain: a value of 3
  // leads to more_[2]. A net already on the chain is not added again.
  for (PendingEntry* e = last; e != nullptr; e = e->more == 0 ? nullptr : &more_[e->more - 1]) {
    if (e->netId == netId) return;
    last = e;
  }
  more_.push_back(PendingEntry{last->record, last->pinId, netId, jointNumber, 0});
  last->more = static_cast<uint32_t>(more_.size());
}

// Finds the run of an instance, or null if it has none. Callers that ask in the order of reading
// are served by the cursor nextRun_ without any search.
const PendingConnections::Run* PendingConnections::RunOf(const component* c) {
  if (nextRun_ < runs_.size() && runs_[nextRun_].instance == c) return &runs_[nextRun_++];
  // The first request out of order builds the map, which is never refreshed here, so all runs must
  // be recorded by then. After a hit the cursor continues behind the run found.
  if (runIndex_ == nullptr) {
    runIndex_ = std::make_unique<std::unordered_map<const component*, size_t>>();
    for (size_t i = 0; i < runs_.size(); ++i) runIndex_->emplace(runs_[i].instance, i);
  }
  auto it = runIndex_->find(c);
  if (it == runIndex_->end()) return nullptr;
  nextRun_ = it->second + 1;
  return &runs_[it->second];
}

// ---- The record loop ----

int ReadBlock(FILE* stream, block* b) {
  // The context is declared first because current refers to its lines: locals are destroyed in
  // reverse order, so the lines outlive it.
  ReadContext ctx(b, stream);
  FileResolution resolution;
  CurrentLines current(ctx.lines);
  ReadState& s = State();
  struct Nesting {
    ReadState& s;
    // Counting in the constructor and destructor keeps the nesting level right on every return
    // path.
    explicit Nesting(ReadState& state) : s(state) { ++s.nesting; }
    ~Nesting() { --s.nesting; }
  } nesting(s);
  // Only the outermost read starts the counts afresh; a symbol read in the middle of a sheet adds
  // to the sheet's counts.
  if (s.nesting == 1) s.warnings = s.errors = 0;

  const char* line = ctx.lines.ReadLine();
  // An empty stream counts as success: no message, no flags, and the block is left as it was.
  if (line == nullptr) return 1;
  if (line[0] != 'V') {
    qjReadMsg(kMsgNotVersionRecord, 4, ctx.Kind(), ctx.Name());
    b->SetFlags(b->GetFlags() | kBlockReadOnly | kBlockVersionRefused);
    return 0;
  }
  // The number is taken before the loop, while the V line itself is still dispatched as the first
  // record, where ReadRecord checks the range.
  ctx.version = ctx.lines.ReadInt();
  b->SetDataVersion(ctx.version);
  ReadSettings(ctx);

  NoteCutText(b, std::string());
  std::string cutNote;
  while (q_rcancelled == 0 && q_canc == 0 && line != nullptr && line[0] != 'E') {
    const char kind = line[0];
    // Comparing the cut count before and after the record shows whether this record lost text.
    // Only the first such record goes into the note.
    const int lineNumber = ctx.lines.LineNumber(), cut = ctx.lines.CutTexts();
    ReadRecord(ctx, line);
    if (ctx.lines.CutTexts() != cut && cutNote.empty())
      cutNote = CutTextHolder(ctx, kind) + " holds a text of " + std::to_string(ctx.lines.LastCutLength()) +
                " characters (line " + std::to_string(lineNumber) + ")";
    // For version 54 the V record sets result to 0; this ends the loop before any object is read,
    // though one more line is fetched first.
    if (ctx.result == 0) q_rcancelled = 1;
    if (check_c() != 0) q_canc = 1;
    line = ctx.lines.ReadLine();
  }

  // A version 48 schematic with rippers enters the after-read pass as 51, or as 52 with
  // UNLIMITED_TEXT on. The test needs the instances in the block, so it cannot run before the
  // loop.
  if (ctx.schematic && ctx.version < kRipperVersion && qjRippersExist(b) != 0) {
    ctx.version = Settings().GetMode("UNLIMITED_TEXT") != 0 ? kRipperVersion + 1 : kRipperVersion;
  }
  // A line left over that is not the end record means the loop was stopped by a cancel flag. At
  // the end of the file line is null, which is handled separately below.
  const bool stoppedEarly = line != nullptr && line[0] != 'E';
  if (stoppedEarly) q_rcancelled = 1;
  // A file that ends before its end record was cut short: what it held
  // after the cut is gone, so the read counts an error (the block keeps
  // what was read).
  if (line == nullptr && q_rcancelled == 0 && q_canc == 0) {
    qjReadMsg(kMsgEndMissing, 3, ctx.Kind(), ctx.Name(), qjLineNumberText());
    b->SetFlags(b->GetFlags() | kBlockEndMissing);
  }
  // Zero bytes read as the end of their line: what they replaced is gone,
  // whether or not the end record was kept.
  if (ctx.lines.ZeroLines() != 0) {
    qjReadMsg(kMsgZeroBytes, 3, ctx.Kind(), ctx.Name(), ctx.lines.ZeroLines(), ctx.lines.FirstZeroLine());
    b->SetFlags(b->GetFlags() | kBlockZeroBytes);
  }
  NoteCutText(b, cutNote);
  // The pass needs all objects in place, and it comes before FinishRead so that messages it counts
  // enter the summary.
  qjReadAfterPass(ctx);
  FinishRead(ctx, stoppedEarly);
  RunReadStep(ReadStep::kApplyOccurrences, b);
  // Set last, so that the steps above still find the file's own version in the block; from here on
  // the block counts as version 53.
  b->SetDataVersion(kCurrentVersion);
  return ctx.result;
}

}  // namespace Qrl::SheetFiles

using namespace Qrl::SheetFiles;

int check_c(void) { return 0; }

int q_read_data(FILE* stream, block* b) {
  if (b == nullptr) return 0;
  return ReadBlock(stream, b);
}

int qjBlockReadStream(block* b, FILE* stream) {
  if (b == nullptr || stream == nullptr) return 0;
  const int result = q_read_data(stream, b);
  // The date check and the migration run even when the read failed, and only the result of the
  // read is passed on.
  q_chk_comps_dts(b);
  RunReadStep(ReadStep::kMigrate, b);
  return result;
}

int qjBlockReadFile(block* b, ozmiObject* file) {
  if (b == nullptr || file == nullptr) return 0;
  IReadServices& services = GetReadServices();
  FILE* stream = services.ObjectStream(file);
  if (stream == nullptr) return 0;
  const int result = qjBlockReadStream(b, stream);
  // The stream is released whether or not the read succeeded, but not when none was obtained.
  services.ReleaseObjectStream(file);
  return result;
}

// Marks each instance whose date differs from its symbol's and clears the mark on the others. The
// answer is not the number of differences: it is 1 only if a differing instance has a symbol whose
// PARTS value is above 1.
int q_chk_comps_dts(block* b) {
  if (b == nullptr || Settings().GetMode("CHECK_COMP_DATES") == 0) return 0;
  int result = 0, count = 0;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = static_cast<component*>(o);
    block* symbol = c->GetSymbol();
    const char* own = qjGetCompDate(c);
    std::string instanceDate = own != nullptr ? own : "";
    // Without a symbol this stays empty, so an instance that carries a date counts as out of date
    // and one without a date does not.
    std::string symbolDate;
    if (symbol != nullptr) {
      const char* base = symbol->GetRevision();
      // The date from qjGetDateIfPktUsed goes before the plain revision, which serves only when
      // that call gives null.
      const char* extended = qjGetDateIfPktUsed(symbol, base);
      const char* date = extended != nullptr ? extended : base;
      if (date != nullptr) symbolDate = date;
    }
    TrimSpace(instanceDate);
    TrimSpace(symbolDate);
    // Blanks at the ends and letter case do not count: " 1-Jan" equals "1-JAN".
    if (kzStrCaseCmp(instanceDate.c_str(), symbolDate.c_str()) != 0) {
      if (symbol != nullptr) {
        if (text* parts = q_get_attribute(symbol, "PARTS", nullptr)) {
          if (ParseInt(q_attr_value(parts, 0)) > 1) result = 1;
        }
      }
      ++count;
      qjSetCompOod(c, 1);
    } else {
      qjSetCompOod(c, 0);
    }
  }
  // Printed even when nothing differs; a count of 0 takes the plural ending.
  qjPrintMsg(kMsgOutOfDate, count, count == 1 ? " is" : "s are");
  return result;
}
