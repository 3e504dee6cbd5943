// Record readers of symbol pins, nets, joints, segments, component instances
// and their pin connections. Joints are numbered within their net in the
// order of their J records; C and X records keep their numbers until the
// after-read pass resolves them.
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/lib_names.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_symbols.h"
#include "model/texts/labels.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/read_context.h"
#include "sheetfiles/io/read_seam_internal.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_messages.h"
#include "sheetfiles/load/data_source.h"
#include "sheetfiles/occurrence/new_attribute.h"

namespace Qrl::SheetFiles {

namespace {

using Qrl::Metrics::Resolutions;

// Takes the next integer field, so the order of the calls is the order of the fields in the
// record. A missing field arrives as -1 and is converted like a real one.
int32_t Coordinate(ReadContext& ctx) { return static_cast<int32_t>(Resolutions::Db2Env(ctx.lines.ReadInt())); }

// The identifier of an N, I or P record: the block's counter is raised to
// it; false (message) when it is not positive.
bool CheckIdentifier(ReadContext& ctx, int32_t id, int refusedMessage) {
  // The old counter is kept in a local because the message below prints it beside the new
  // identifier.
  const int32_t counter = ctx.b->GetLastObjectId();
  if (qjValidateLastID(counter, id) == 0) {
    // The message depends on the print flag, but the counter is raised either way.
    if (State().printHidden) qjReadMsg(kMsgIdRaised, 3, ctx.Kind(), ctx.Name(), counter, id);
    ctx.b->SetLastObjectId(id);
  }
  // The counter is fetched again here, since the step above may just have raised it to id.
  if (qjValidateID(ctx.b->GetLastObjectId(), id) != 0) return true;
  qjReadMsg(refusedMessage, 3, ctx.Name(), id, qjLineNumberText());
  return false;
}

// Joints and segments may hang on a net or a wire, and both are handled as net; the casts in
// ReadJoint and ReadSegment rely on this test, which also refuses a null owner.
bool OwnerIsNet(const ReadContext& ctx) {
  return ctx.owner != nullptr && (ctx.owner->GetType() == OBJ_NET || ctx.owner->GetType() == OBJ_WIRE);
}

// The most segments a joint holds: a pin joint keeps its connection and
// component in the last two slots.
int SegmentLimit(const joint* j) { return j->IsConnected() ? 2 : 4; }

// The symbol of an instance: from the installed data source, with the
// cancel flags of this read kept (a nested read that stops must not stop
// this one); a symbol the source cannot give becomes an empty one of that
// name, so that the instance keeps its symbol's name.
block* FetchSymbol(const char* library, const char* name, int sheet) {
  // ReadInstance hands the name over in lower case, so the mixed-case names below match only
  // because the comparison ignores case. Another name in this library goes on to the data source.
  if (kzStrCaseEqu(library, kGeneratedLibraryField)) {
    // Ripper symbols are built here, never read: the name picks one.
    if (kzStrCaseEqu(name, "referenceRipperSymbol")) return GetRipperSymbolBlock();
    if (kzStrCaseEqu(name, "referenceBusRipperSymbol")) return GetBusRipperSymbolBlock();
  }
  const int cancelled = q_rcancelled, canceled = q_canc;
  const std::string version = std::to_string(sheet);
  // The sheet number travels as the version text: sheet 2 asks for version "2".
  block* symbol = Qrl::Core::q_get_data_source()->GetSymbolBlock(library, name, version.c_str());
  q_rcancelled = cancelled;
  q_canc = canceled;
  if (symbol == nullptr) {
    // A block that is already loaded is preferred to an empty one. ReadInstance gives up one
    // reference whichever branch supplied the symbol, so each branch has to hand one over.
    symbol = FindLoadedBlock(KIND_SYMBOL, library, name, sheet);
    symbol = symbol != nullptr ? q_copy_block(symbol) : NewEmptyBlock(KIND_SYMBOL, library, name, sheet);
  }
  return symbol;
}

// Links the text behind `after` in its owner's chain (it was linked first).
void MoveBehind(component* c, text* t, text* after) {
  // The two cheap tests come first, so a text that stays put is never unlinked. With after equal
  // to t the links below would make t follow itself. For a chain A, B and after = A the result is
  // A, t, B.
  if (after == nullptr || after == t || !c->UnlinkText(t)) return;
  t->SetOwner(c);
  t->SetNext(after->GetNext());
  after->SetNext(t);
}

}  // namespace

// Compares identifiers among pins only, so another object with the same number is not returned. A
// null symbol gives null, which lets callers pass the symbol of an instance unchecked.
pin* qjFindPinById(const block* symbol, int32_t id) {
  if (symbol == nullptr) return nullptr;
  object* o = symbol->GetObjects().FindById(id, [](const object* x) { return x->GetType() == OBJ_PIN; });
  return static_cast<pin*>(o);
}

// ---- Symbol pins ----

pin* ReadPin(ReadContext& ctx) {
  const int32_t id = ctx.lines.ReadInt();
  // The identifier is checked before anything is allocated, so a refused record leaves nothing to
  // free.
  if (!CheckIdentifier(ctx, id, kMsgPinId)) return nullptr;
  pin* p = q_alloc_pin();
  // Defaults go in first, so that the fields read afterwards override them.
  ctx.SetDefaults(p);
  p->SetId(object::Id(id));
  // Declarators are evaluated from left to right, which keeps the fields in file order; the same
  // calls written as function arguments would have no fixed order.
  const int32_t x1 = Coordinate(ctx), y1 = Coordinate(ctx), x2 = Coordinate(ctx), y2 = Coordinate(ctx);
  p->SetFirstEnd(x1, y1);
  p->SetSecondEnd(x2, y2);
  ctx.lines.ReadInt();  // the type field is not kept
  int side = ctx.lines.ReadInt();
  if (qjValidateSide(side) == 0) {
    qjReadMsg(kMsgPinSide, 3, ctx.Name(), side, kDefaultPinSide, qjLineNumberText());
    side = kDefaultPinSide;
  }
  // The geometry overrides the side field when the pin is vertical or horizontal: from (100,200)
  // to (100,150) the side is SIDE_UP whatever was read. A slanted pin, or one whose ends coincide,
  // keeps the field's side.
  if (x1 == x2) {
    if (y2 < y1) side = pin::SIDE_UP;
    if (y2 > y1) side = pin::SIDE_DOWN;
  } else if (y1 == y2) {
    side = x2 < x1 ? pin::SIDE_RIGHT : pin::SIDE_LEFT;
  }
  p->SetSide(static_cast<int8_t>(side));
  int sense = ctx.lines.ReadInt();
  if (qjValidateSense(sense) == 0) {
    qjReadMsg(kMsgSense, 3, ctx.Kind(), ctx.Name(), sense, 0, qjLineNumberText());
    sense = 0;
  }
  // Sense shares the flag word with other bits, so just its own bit is set or cleared.
  p->SetPinFlags(sense == 1 ? (p->GetPinFlags() | pin::kSenseBit) : (p->GetPinFlags() & ~pin::kSenseBit));
  return p;
}

// ---- Nets, joints, segments ----

net* ReadNet(ReadContext& ctx) {
  const int32_t id = ctx.lines.ReadInt();
  if (!CheckIdentifier(ctx, id, kMsgNetId)) return nullptr;
  net* n = q_alloc_net();
  ctx.SetDefaults(n);
  n->SetId(object::Id(id));
  ctx.openNet.n = nullptr;  // a new net: opened with no joints
  ctx.NetOf(n);
  return n;
}

joint* ReadJoint(ReadContext& ctx) {
  if (!OwnerIsNet(ctx)) {
    qjReadMsg(kMsgJointOwner, 3, ctx.Name(), qjLineNumberText());
    return nullptr;
  }
  auto* n = static_cast<net*>(ctx.owner);
  joint* j = q_alloc_joint();
  // This id comes from the block and is not the number segments use; that number is the joint's
  // place in records.joints.
  j->id = static_cast<int32_t>(q_get_next_joint_id(ctx.b));
  j->x = Coordinate(ctx);
  j->y = Coordinate(ctx);
  int type = ctx.lines.ReadInt();
  if (qjValidateJointType(type) == 0) {
    qjReadMsg(kMsgJointType, 3, ctx.Name(), type, 0, qjLineNumberText());
    type = 0;
  }
  // The type is validated as read and mapped afterwards: files in this version range have their
  // pin joints turned into end joints, for plain and bus joints alike.
  if (ctx.version >= kFirstPinAsEndVersion && ctx.version <= kLastPinAsEndVersion) {
    if (type == JOINT_PIN) type = JOINT_END;
    if (type == kBusPinJoint) type = kBusEndJoint;
  }
  j->SetType(type);
  OpenNet& records = ctx.NetOf(n);
  // The last joint is passed along so that the new one is appended behind it. The push below must
  // keep the same order, because the third joint of a net is the one a segment calls 3.
  n->AppendJoint(records.joints.empty() ? nullptr : records.joints.back(), j);
  records.joints.push_back(j);
  return j;
}

segment* ReadSegment(ReadContext& ctx, bool bus) {
  if (!OwnerIsNet(ctx)) {
    qjReadMsg(kMsgSegmentOwner, 3, ctx.Name(), qjLineNumberText());
    return nullptr;
  }
  auto* n = static_cast<net*>(ctx.owner);
  OpenNet& records = ctx.NetOf(n);
  segment* s = q_alloc_segment();
  s->id = static_cast<int32_t>(q_get_next_segment_id(ctx.b));
  const int32_t a = ctx.lines.ReadInt(), b = ctx.lines.ReadInt();
  const auto count = static_cast<int64_t>(records.joints.size());
  // Joint numbers count from 1: with three joints, 1 to 3 select joints[0] to joints[2], while 0,
  // 4 and the -1 of a missing field give null and are refused below.
  joint* first = a >= 1 && a <= count ? records.joints[static_cast<size_t>(a - 1)] : nullptr;
  joint* second = b >= 1 && b <= count ? records.joints[static_cast<size_t>(b - 1)] : nullptr;
  int refused = 0;
  if (first == nullptr || second == nullptr) {
    refused = kMsgSegmentJoint;
  } else if (first == second) {
    refused = kMsgSegmentSame;
  }
  if (refused != 0) {
    qjReadMsg(refused, 3, ctx.Name(), qjLineNumberText());
    // Raised for a segment with unusable joints, but not for one refused below because a joint is
    // full.
    q_bad_data = 1;
    delete s;
    return nullptr;
  }
  // Both ends are checked before either joint is touched, so a refused segment can be deleted
  // without undoing a link.
  if (first->Count() >= SegmentLimit(first) || second->Count() >= SegmentLimit(second)) {
    qjReadMsg(kMsgSegmentFull, 3, ctx.Name(), qjLineNumberText());
    delete s;
    return nullptr;
  }
  s->first = first;
  s->second = second;
  q_sort_seg_joints(s);
  s->busByte = bus ? 1 : 0;
  // Follows the type the net has at this moment; when ReadAttribute later turns the net into a
  // wire, it updates the segments already read.
  s->wire = n->GetType() == OBJ_WIRE ? 1 : 0;
  n->AppendSegment(records.lastSegment, s);
  records.lastSegment = s;
  q_add_segptr(first, s);
  q_add_segptr(second, s);
  q_set_seg_angle(s);
  // A segment between two different joints at the same position is kept; the context just
  // remembers that one was seen.
  if (first->x == second->x && first->y == second->y) ctx.zeroLengthSegments = true;
  return s;
}

// ---- Component instances ----

component* ReadInstance(ReadContext& ctx, text*& refdes) {
  // Cleared first, so the caller finds null after a refused record and after one without a
  // reference text.
  refdes = nullptr;
  const int32_t id = ctx.lines.ReadInt();
  if (!CheckIdentifier(ctx, id, kMsgInstanceId)) return nullptr;
  component* c = q_alloc_comp();
  ctx.SetDefaults(c);
  c->SetId(object::Id(id));

  char field[kFieldMax + 1];
  // The token buffer is reused by the next field, hence the copy. strncpy writes no terminator
  // when the source fills the space, so one is set by hand before the field is cut at the symbol
  // limit.
  std::strncpy(field, ctx.lines.Token(), sizeof field - 1);
  field[sizeof field - 1] = '\0';
  field[kSymbolFieldMax] = '\0';
  // After the split, field serves as the symbol name alone. The library is held in its own string,
  // so the lowercasing below does not reach it.
  const std::string library = q_split_lib_comp(field);
  kzStrLwr(field);

  int sheet = ctx.lines.ReadInt();
  if (qjValidateSheetNumber(sheet) == 0) {
    qjReadMsg(kMsgSheetNumber, 3, ctx.Kind(), ctx.Name(), sheet, 1, qjLineNumberText());
    sheet = 1;
  }
  const int32_t x = Coordinate(ctx), y = Coordinate(ctx);
  int orientation = ctx.lines.ReadInt();
  if (qjValidateOrientation(orientation) == 0) {
    qjReadMsg(kMsgOrientation, 3, ctx.Kind(), ctx.Name(), orientation, 0, qjLineNumberText());
    orientation = 0;
  }
  double scale = ctx.lines.ReadReal();
  if (qjValidateScale(scale) == 0) {
    qjReadMsg(kMsgScale, 3, ctx.Kind(), ctx.Name(), scale, 1.0, qjLineNumberText());
    scale = 1.0;
  }
  const std::string rest = ctx.lines.ReadText();

  c->SetPosition(x, y);
  c->SetOrientation(static_cast<int8_t>(orientation));
  c->SetScale(static_cast<float>(scale));
  // Starts unstretched; a STRETCH attribute following the instance replaces the factors through
  // ApplyStretch.
  c->SetStretch(1.0, 1.0);
  block* symbol = FetchSymbol(library.c_str(), field, sheet);
  c->SetSymbol(symbol);
  q_free_ref(symbol);  // the source's reference is now the instance's
  // Runs last because it has to see the final position, orientation, scale, stretch and symbol.
  q_set_comp_mbb(c);

  if (rest != kNoRefdes) {
    const std::string attribute = "REFDES=" + rest;
    refdes = qjJovAAttribute(ctx.b, attribute.c_str(), c, nullptr, 0);
    if (refdes != nullptr) {
      refdes->SetVisibility(kMadeAttributeVisibility);
      refdes->SetOrientation(orientation);
    }
  }
  return c;
}

// Answers false only when the owner is not an instance. A pin number that cannot be attached still
// answers true, since the connection itself has been recorded.
bool ReadPinConnection(ReadContext& ctx, bool connected, int32_t& pinId) {
  pinId = 0;
  if (ctx.owner == nullptr || ctx.owner->GetType() != OBJ_COMPONENT) {
    qjReadMsg(kMsgConnectionOwner, 3, ctx.Name(), qjLineNumberText());
    return false;
  }
  auto* c = static_cast<component*>(ctx.owner);
  // An unconnected record has no net and joint fields, so they must not be read; -1 stands in for
  // both.
  const int32_t netId = connected ? ctx.lines.ReadInt() : -1;
  const int32_t jointNumber = connected ? ctx.lines.ReadInt() : -1;
  pinId = ctx.lines.ReadInt();

  PendingConnections& pending = ctx.pending;
  // A pin may appear in several records. The first creates the connection, and later ones for the
  // same pin just add a net and joint entry to it.
  const long first = pending.Find(c, pinId);
  if (first < 0) {
    connection* record = q_alloc_cnt();
    if (connection* last = pending.LastRecord(c)) {
      // Inserting behind the last record read keeps the connections in file order. The chain is
      // edited directly here, so the component has to be told that its index is stale.
      record->next = last->next;
      last->next = record;
      c->InvalidateConnectionIndex();
    } else {
      record->next = c->GetConnections();
      c->SetConnections(record);
    }
    pending.AddRecord(c, record, pinId, netId, jointNumber);
  } else {
    pending.AddEntry(static_cast<size_t>(first), netId, jointNumber);
  }

  const std::string number = ctx.lines.ReadText();
  // An empty text and "0" both mean that the pin has no number to show.
  if (number.empty() || number == "0") return true;
  block* symbol = c->GetSymbol();
  if (pin* p = qjFindPinById(symbol, pinId)) {
    const std::string attribute = "#=" + number;
    if (text* t = qjJovAAttribute(ctx.b, attribute.c_str(), c, p, 0)) {
      t->SetVisibility(kMadeAttributeVisibility);
      // An instance at orientation 0 and scale 1 needs no transformation of the text.
      if (c->GetOrientation() != 0 || c->GetScale() != 1.0f) {
        q_xform_text(t, c->GetOrientation(), c->GetScale(), t->GetX(), t->GetY());
      }
      // The text was linked by the call that made it; moving it behind the last text read keeps
      // the chain in file order.
      MoveBehind(c, t, ctx.lastText);
      ctx.lastText = t;
    }
  } else if (symbol == nullptr || symbol->IsEmpty()) {
    qjReadMsg(kMsgPinNumberSymbol, 3, ctx.Name(), qjLineNumberText());
  }
  return true;
}

}  // namespace Qrl::SheetFiles
