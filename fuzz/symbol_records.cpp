// Fuzzes the symbol loader and the text placement on whatever records a
// design database holds: a component definition whose name, partition,
// types, pins, pin records, labels, attributes and display records come from
// the input is loaded (and reloaded) into a symbol block, and label records
// with arbitrary segment references are placed on an in-memory net. A load
// either throws its database result or gives a block whose list holds each
// object once and whose texts stand in their owners' chains; a placed text
// sits on a segment of its net. The definitions of all inputs are made in one
// scratch database (fuzz/db_setup.h), each input's undone at its end.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "dbload/load_diagnostics.h"
#include "dbload/load_texts.h"
#include "dbload/symbol_loader.h"
#include "fuzz/db_setup.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace {

using namespace ::Pellan;

using fuzz_db::AttrRecord;
using fuzz_db::Check;
using fuzz_db::Input;
using fuzz_db::LabelRecord;

EAttributeType Level(Input& in) { return EAttributeType(1 + in.Byte() % 3); }

// Each object once; every owned text in its owner's chain; pins of the block.
void CheckBlock(block* b) {
  Check(!b->GetObjects().has_duplicates());
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_PIN) Check(static_cast<pin*>(o)->GetBlock() == b);
    if (o->GetType() != OBJ_ATTRIBUTE && o->GetType() != OBJ_LABEL) continue;
    auto* t = static_cast<text*>(o);
    if (t->GetOwner() == nullptr) continue;
    Check(t->GetOwner()->IsContained(t));
    Check(b->IsContained(t->GetOwner()));
  }
}

void LoadSymbol(Input& in) {
  const fuzz_db::ScratchDesign design;
  if (!design.Ok()) return;
  const MutableContainerT<ISnapshot>& snapshot = design.Locked();
  BitContainerT<ECompType> types = BitContainerT<ECompType>::FromBits(uint64_t(in.Int()) & 0x1FFFFF);
  MutableContainerT<IComp> def;
  if (!snapshot->AddCompDefinition(def, in.Text(), in.Text(), "sym", types)) return;
  MutableContainerT<ICompViewQrl> view;
  if ((in.Byte() & 7) != 0) (void)ICompViewQrl::Add(view, def);
  for (int pins = in.Byte() % 5; pins > 0; --pins) {
    MutableContainerT<IPin> p;
    if (!def->AddPin(p, in.Text(), {ePinTypeIn})) continue;
    const uint8_t parts = in.Byte();
    if ((parts & 1) != 0) {
      PinDataQrl d;
      d.x = in.Number(), d.y = in.Number(), d.x2 = in.Number(), d.y2 = in.Number();
      d.side = in.Number(), d.flags = in.Number(), d.id = in.Number();
      (void)view->SetPinData(p, d);
    }
    if ((parts & 2) != 0) (void)view->SetPinLabel(p, LabelRecord(in));
    for (int n = (parts >> 2) % 4; n > 0; --n) {
      const std::string name = in.Name(), value = in.Text();
      (void)p->SetAttribute(name, value, Level(in));
      if ((in.Byte() & 1) != 0) (void)view->SetPinAttr(p, name, value, AttrRecord(in));
    }
  }
  for (int n = in.Byte() % 5; n > 0; --n) {
    const std::string name = in.Name(), value = in.Text();
    (void)def->SetAttribute(name, value, Level(in));
    if ((in.Byte() & 1) != 0) (void)view->SetAttr(name, value, AttrRecord(in));
  }
  if ((in.Byte() & 1) != 0) {
    CompDefDataQrl e;
    e.x1 = in.Number(), e.y2 = in.Number(), e.x2 = in.Number(), e.y1 = in.Number();
    (void)view->SetData(e);
  }
  Index index;
  if (!def->GetIndex(index)) return;

  std::unique_ptr<block> y;
  try {
    y.reset(Qrl::Pellan::DataModel::LoadComponentBlock(ContainerT<ISnapshot const>(snapshot), index));
  } catch (const Result& r) {
    Check(!r.IsSuccess());
    return;
  }
  Check(y != nullptr);
  CheckBlock(y.get());
  try {
    Check(Qrl::Pellan::DataModel::ReloadSymbolBlock(ContainerT<ISnapshot const>(snapshot), y.get()) ||
          y->GetIndex().IsEmpty());
  } catch (const Result& r) {
    Check(!r.IsSuccess());
  }
  CheckBlock(y.get());
}

void PlaceNetTexts(Input& in) {
  block b(KIND_SCHEMATIC);
  // Segments take their ids from the current block.
  struct Current {
    explicit Current(block* b) { q_set_block(b); }
    ~Current() { q_set_block(nullptr); }
  } current(&b);
  net* n = q_alloc_net();
  n->SetId(in.Byte() % 4);
  b.AddObject(n, false);
  joint* previous = q_new_joint(n, 0, 0);
  std::unordered_set<const segment*> segments;
  for (int i = in.Byte() % 4; i > 0; --i) {
    joint* next = q_new_joint(n, i * 10, 0);
    segments.insert(q_new_segment(n, previous, next, 0u));
    previous = next;
  }
  Qrl::Pellan::DataModel::NetLabelList labels;
  for (int i = in.Byte() % 4; i > 0; --i) labels.emplace_back(in.Text(), LabelRecord(in));
  // Texts only: the attribute list is empty, so no database is read.
  Qrl::Pellan::DataModel::PlacementTable table;
  Qrl::Pellan::DataModel::NetTextSink sink(&b, table);
  Qrl::Pellan::ErrorCounter errors(true);
  for (const auto& [name, record] : labels) {
    text* t = q_alloc_label();
    t->SetValue(name.c_str());
    sink.AttachAt(t, record.segment, errors);
  }
  Qrl::Pellan::DataModel::AttachCollectedTexts(&b, table);
  for (object* o : b.GetObjects()) {
    if (o->GetType() != OBJ_LABEL) continue;
    auto* t = static_cast<text*>(o);
    Check(t->GetOwner() == n);
    Check(segments.count(t->GetSegment()) == 1);
  }
  CheckBlock(&b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in(data + 1, size - 1);
  if ((data[0] & 1) != 0) PlaceNetTexts(in);
  else LoadSymbol(in);
  return 0;
}
