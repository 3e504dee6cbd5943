// Fuzzes the symbol loader and the text placement on whatever records a
// design database holds: a component definition whose name, partition,
// types, pins, pin records, labels, attributes and display records come from
// the input is loaded (and reloaded) into a symbol block, and label records
// with arbitrary segment references are placed on an in-memory net. A load
// either throws its database result or gives a block whose list holds each
// object once and whose texts stand in their owners' chains; a placed text
// sits on a segment of its net.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include "dbload/load_diagnostics.h"
#include "dbload/load_texts.h"
#include "dbload/symbol_loader.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "platform/db/pellan_access.h"
#include "platform/utils/property_mangler.h"

namespace {

using namespace ::Pellan;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads values off the input; past its end everything reads as zero.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return int32_t(v);
  }
  // Small values mostly, any value now and then.
  int32_t Number() {
    const uint8_t pick = Byte();
    return (pick & 0x80) != 0 ? Int() : int32_t(pick) - 16;
  }
  std::string Text() {
    std::string s;
    for (int n = Byte() % 12; n > 0; --n) s.push_back(char(Byte()));
    return s;
  }
  // A plain name, or one mangled as a system name.
  std::string Name() {
    std::string s = Text();
    return (Byte() & 1) != 0 ? NQrlUtils::CPropertyMangler::Mangle(s, Qrl::DataModel::ptSystem) : s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

TextDataQrl TextRecord(Input& in) {
  TextDataQrl t;
  t.text = in.Text();
  t.x = in.Number();
  t.y = in.Number();
  t.size = in.Number();
  t.orientation = in.Number();
  t.color = in.Number();
  t.font = in.Text();
  t.origin = in.Number();
  return t;
}

LabelDataQrl LabelRecord(Input& in) {
  LabelDataQrl l;
  l.text = TextRecord(in);
  l.visibility = in.Number();
  l.segment = in.Number();
  l.style = in.Number();
  return l;
}

AttrDataQrl AttrRecord(Input& in) {
  AttrDataQrl a;
  a.text = TextRecord(in);
  a.visibility = in.Number();
  a.segment = in.Number();
  a.id = in.Number();
  return a;
}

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

void LoadSymbol(Input& in, const std::string& file) {
  PellanPI db;
  if (!db.OpenPellan(ProjectData(file, "fuzz", true))) return;
  MutableContainerT<ISnapshot> snapshot;
  if (!db.AddSnapshot(snapshot, "main")) return;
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
  // One scratch directory per process, removed at its end.
  static const struct Scratch {
    Scratch() {
      std::string pattern = (std::filesystem::temp_directory_path() / "lintara-symfuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } scratch;
  const std::string& dir = scratch.path;
  if (dir.empty() || size == 0) return 0;
  Input in(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    PlaceNetTexts(in);
    return 0;
  }
  const std::string file = dir + "/design.db";
  LoadSymbol(in, file);
  // The database file and its side files go; the next input starts afresh.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) std::filesystem::remove(entry.path(), ignored);
  return 0;
}
