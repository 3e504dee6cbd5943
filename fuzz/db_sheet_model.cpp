// Fuzzes the sheet model loader over whatever structure a design database
// holds. The input builds one sheet block through the database stand-in:
// component definitions with pins and views, instances (some labelled and
// typed as rippers, with their bus and signal-map attributes), nets with pin
// slots, graphical nets whose joint lists name any object (pins, rippers,
// buses, dead or made-up Indexes), buses with their signal attributes,
// labels, attribute displays, graphics and sheet attributes; then it may
// remove objects others still name and damage stored rows. The sheet is
// loaded (with or without a contents filter that answers from the input and
// rewrites graphical-net records), checked and loaded again. A load either
// throws its database result or gives a block whose objects are each listed
// once, whose texts stand in their owners' chains and whose nets join only
// their own joints, each segment held by both its joints.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/pellan_block.h"
#include "fuzz/db_setup.h"
#include "fuzz/sheet_setup.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "platform/db/pellan_access.h"

namespace {

using namespace ::Pellan;
using fuzz_db::AttrRecord;
using fuzz_db::Check;
using fuzz_db::Input;
using fuzz_db::LabelRecord;
using fuzz_db::Pool;
using fuzz_db::TextRecord;

StyleDataQrl Style(Input& in) {
  StyleDataQrl s;
  s.lineStyle = in.Number();
  s.color = in.Number();
  s.fillStyle = in.Number();
  s.thickness = in.Number();
  return s;
}

// Joints at small coordinates (so that segments meet) touching any object;
// segments between them, each end mostly a joint of the list.
ListSegmentsQrl Segments(Input& in, const Pool& pool) {
  ListSegmentsQrl list;
  for (int n = in.Byte() % 7; n > 0; --n) {
    ListSegmentsQrlJoint j;
    j.x = (in.Byte() % 8) * 254000;
    j.y = (in.Byte() % 8) * 254000;
    j.index = pool.Any(in);
    list.joints.push_back(j);
  }
  const int32_t joints = int32_t(list.joints.size());
  for (int n = in.Byte() % 8; n > 0 && joints > 0; --n) {
    const uint8_t a = in.Byte(), b = in.Byte();
    list.segments.push_back({a == 0xFF ? -1 : a % joints, b == 0xFF ? joints : b % joints});
  }
  return list;
}

// Mostly a multiple of a tenth of an inch, any value now and then.
int32_t Coordinate(Input& in) {
  const uint8_t pick = in.Byte();
  return (pick & 0x80) != 0 ? in.Int() : int32_t(pick % 16) * 254000;
}

EAttributeType Level(Input& in) { return EAttributeType(1 + in.Byte() % 3); }

// A decimal Index of the pool, or any text.
std::string IndexText(Input& in, const Pool& pool) {
  return in.Flag() ? std::to_string(pool.Any(in).ToUInt64()) : in.Text();
}

// A comma list of small numbers and Indexes.
std::string NumberList(Input& in, const Pool& pool) {
  std::string list;
  for (int n = in.Byte() % 7; n > 0; --n) {
    if (!list.empty() || in.Flag()) list += ',';
    list += (in.Byte() & 3) == 0 ? std::to_string(pool.Any(in).ToUInt64()) : std::to_string(in.Number());
  }
  return list;
}

// Answers the load's questions from the input, and may rewrite the
// graphical-net records it is shown (the host may change them).
class InputFilter final : public Qrl::IContentsFilter {
 public:
  InputFilter(Input& in, const Pool& pool) : in_(in), pool_(pool) {}
  bool IsComponentFiltered(const Index&, const ContainerT<IBlockViewQrl const>&, const IUIDManager&,
                           const ContainerT<IPath const>&, bool& filtered) override {
    filtered = in_.Flag();
    return (in_.Byte() & 7) == 0;
  }
  bool GetComponentColor(const Index&, int& color) override {
    color = in_.Number();
    return in_.Flag();
  }
  bool GetAttributeValue(const Index&, const std::string&, std::string& value) override {
    if (!in_.Flag()) return false;
    value = in_.Text();
    return true;
  }
  bool IsComponentMarked(const Index&) override { return in_.Flag(); }
  bool FilterNetData(NetDataQrl& data, const IUIDManager&, const ContainerT<IPath const>&) override {
    switch (in_.Byte() % 4) {
      case 0: return false;
      case 1: data.segments.segments.clear(); return true;
      case 2: data.segments = Segments(in_, pool_); return true;  // segments may now name no joint
      default: data.segments.joints.clear(); return in_.Flag();
    }
  }
  bool IsComponentCrossed(const Index&) override { return in_.Flag(); }
  bool GetMarkupColor(const Index&, int& color) override {
    color = in_.Number();
    return in_.Flag();
  }

 private:
  Input& in_;
  const Pool& pool_;
};

// Each object once; every owned text in its owner's chain with its owner in
// the block; each net's segments join joints of that net that hold them.
void CheckSheet(block* b) {
  Check(!b->GetObjects().has_duplicates());
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE || o->GetType() == OBJ_LABEL) {
      auto* t = static_cast<text*>(o);
      if (t->GetOwner() == nullptr) continue;
      Check(t->GetOwner()->IsContained(t));
      Check(b->IsContained(t->GetOwner()));
    } else if (o->GetType() == OBJ_NET) {
      auto* n = static_cast<net*>(o);
      const auto holds = [](const joint* j, const segment* s) {
        for (int i = 0; i < j->SegmentCount(); ++i)
          if (j->Segment(i) == s) return true;
        return false;
      };
      for (segment* s = n->GetSegments(); s != nullptr; s = s->next)
        Check(n->HasJoint(s->first) && n->HasJoint(s->second) && holds(s->first, s) && holds(s->second, s));
      for (joint* j = n->GetJoints(); j != nullptr; j = j->next)
        for (int i = 0; i < j->SegmentCount(); ++i) Check(j->Segment(i) == nullptr || n->SegmentBelongsToNet(j->Segment(i)));
    }
  }
}

// The sheet "1" of a block of the input's types, with a second sheet whose
// view may hold some of the objects; what the input made lands in the pool.
struct Sheet {
  MutableContainerT<IBlock> block;
  MutableContainerT<IBlockViewQrl> views[2];
  MutableContainerT<IGroup> groups[2];
};

bool BuildSheet(Input& in, const MutableContainerT<ISnapshot>& snapshot, Pool& pool, Sheet& sheet) {
  if (!snapshot->AddBlock(sheet.block, "top", in.Flag())) return false;
  const Index blockIndex = pool.Add(sheet.block);
  BitContainerT<EBlockType> types = BitContainerT<EBlockType>::FromBits(uint32_t(in.Int()));
  if ((in.Byte() & 3) != 0) types = Qrl::Pellan::MakeBlockType(eBlockTypeSheets, eBlockTypeSchematic);
  (void)sheet.block->SetType(types);
  if (in.Flag()) {
    MutableContainerT<IConfig> config;
    (void)snapshot->AddDefaultConfig(config, "top");
  }
  for (int i = 0; i < 2; ++i) {
    if (!snapshot->AddGroup(sheet.groups[i], i == 0 ? "1" : in.Text(), eGroupTypeSheet)) return false;
    pool.Add(sheet.groups[i]);
    (void)sheet.groups[i]->SetOwner((in.Byte() & 7) != 0 ? blockIndex : pool.Any(in));
    if (in.Flag()) (void)sheet.groups[i]->SetAttribute(in.AttributeName(), in.Text());
    if (!IBlockViewQrl::Add(sheet.views[i], sheet.block, ContainerT<IGroup const>(sheet.groups[i]))) return false;
    pool.Add(sheet.views[i]);
  }
  return true;
}

void Build(Input& in, const MutableContainerT<ISnapshot>& snapshot, Pool& pool, Sheet& sheet) {
  MutableContainerT<IBlockViewQrl>* views = sheet.views;
  auto view = [&]() -> MutableContainerT<IBlockViewQrl>& { return views[(in.Byte() & 7) == 0 ? 1 : 0]; };

  // Definitions with pins; a view with pin records now and then.
  std::vector<MutableContainerT<IComp>> definitions;
  for (int n = 1 + in.Byte() % 3; n > 0; --n) {
    MutableContainerT<IComp> def;
    BitContainerT<ECompType> types = BitContainerT<ECompType>::FromBits(uint64_t(in.Int()) & 0x1FFFFF);
    if (in.Flag()) types = {in.Flag() ? eCompTypeRipper : eCompTypeSymbol};
    if (!snapshot->AddCompDefinition(def, in.Text(), "d" + std::to_string(n) + in.Text(), "sym", types)) continue;
    pool.Add(def);
    for (int p = in.Byte() % 4; p > 0; --p) {
      MutableContainerT<IPin> pin;
      if (def->AddPin(pin, in.Text(), {ePinTypeIn})) pool.Add(pin);
    }
    if (in.Flag()) {
      MutableContainerT<ICompViewQrl> compView;
      if (ICompViewQrl::Add(compView, def)) {
        IteratorT<IPin const> pins;
        if (def->GetIterPins(pins))
          for (; pins.IsValid(); ++pins) {
            PinDataQrl d;
            d.x = in.Number(), d.y = in.Number(), d.x2 = in.Number(), d.y2 = in.Number();
            d.side = in.Number(), d.flags = in.Number(), d.id = in.Number();
            (void)compView->SetPinData(pins.GetContainer(), d);
          }
      }
    }
    if (in.Flag()) (void)def->SetChildBlock(ContainerT<IBlock const>(sheet.block));
    definitions.push_back(def);
  }
  if (definitions.empty()) return;

  // Instances, placed in a view; rippers name a bus and map signals.
  std::vector<MutableContainerT<IComp>> comps;
  for (int n = in.Byte() % 7; n > 0; --n) {
    MutableContainerT<IComp> c;
    const MutableContainerT<IComp>& def = definitions[in.Pick(definitions.size())];
    if (!sheet.block->AddComp(c, ContainerT<IComp const>(def), in.Flag() ? "ripper" : in.Text())) continue;
    pool.Add(c);
    IteratorT<IPin const> pins;
    if (c->GetIterPins(pins))
      for (; pins.IsValid(); ++pins) pool.Add(pins.GetContainer());
    if ((in.Byte() & 7) != 0) {
      CompDataQrl d;
      d.x = Coordinate(in), d.y = Coordinate(in);
      d.orientation = in.Number();
      d.scale = in.Flag() ? float(in.Number()) / 4.0f : 1.0f;
      d.id = in.Number();
      (void)view()->SetCompData(ContainerT<IComp const>(c), d);
    }
    for (int a = in.Byte() % 4; a > 0; --a) {
      const std::string name = in.AttributeName();
      const std::string value = in.Flag() ? IndexText(in, pool) : NumberList(in, pool);
      (void)c->SetAttribute(name, value, Level(in));
      if (in.Flag()) (void)view()->SetCompAttr(ContainerT<IComp const>(c), name, value, AttrRecord(in));
    }
    if (in.Flag()) (void)view()->SetCompLabel(ContainerT<IComp const>(c), LabelRecord(in, &pool));
    if (in.Flag()) (void)c->SetInstanceForwardPCBFlag(EForwardPCBFlag(in.Number()));
    comps.push_back(c);
  }

  // Nets with attributes and pin slots.
  std::vector<MutableContainerT<INet>> nets;
  for (int n = in.Byte() % 5; n > 0; --n) {
    MutableContainerT<INet> net;
    if (!sheet.block->AddNet(net, in.Text(), {ENetType(in.Byte() % 4)})) continue;
    pool.Add(net);
    for (int a = in.Byte() % 3; a > 0; --a) {
      const std::string name = in.AttributeName(), value = in.Text();
      (void)net->SetAttribute(name, value, Level(in));
      if (in.Flag()) (void)view()->SetNetAttr(ContainerT<INet const>(net), name, value, AttrRecord(in));
    }
    nets.push_back(net);
  }
  for (int n = in.Byte() % 5; n > 0 && !comps.empty() && !nets.empty(); --n) {
    IteratorT<IPin const> pins;
    if (!comps[in.Pick(comps.size())]->GetIterPins(pins)) continue;
    for (int skip = in.Byte() % 3; skip > 0 && pins.IsValid(); --skip) ++pins;
    if (!pins.IsValid()) continue;
    MutableContainerT<IPin> pin;
    if (!LockerT<IPin>::Lock(pins.GetContainer(), pin)) continue;
    const int32_t position = in.Flag() ? -2 : (in.Flag() ? in.Number() : int32_t(in.Int() % 70000));
    (void)pin->Connect(ContainerT<INet const>(nets[in.Pick(nets.size())]), position);
  }

  // Buses with their signal attributes, drawn in a view.
  for (int n = in.Byte() % 3; n > 0; --n) {
    MutableContainerT<IBus> bus;
    if (!sheet.block->AddBus(bus, in.Flag() ? "D[0:" + std::to_string(in.Byte() % 8) + "]" : in.Text())) continue;
    pool.Add(bus);
    BusDataQrl d;
    d.style = Style(in);
    d.segments = Segments(in, pool);
    d.id = in.Number();
    (void)view()->SetBusData(ContainerT<IBus const>(bus), d);
    ListT<ContainerT<INet const>> members;
    for (int m = in.Byte() % 4; m > 0 && !nets.empty(); --m) members.push_back(ContainerT<INet const>(nets[in.Pick(nets.size())]));
    (void)bus->ReplaceNets(members);
    for (int a = in.Byte() % 4; a > 0; --a) {
      const std::string name = in.AttributeName();
      const std::string value = in.Flag() ? NumberList(in, pool) : in.Text();
      (void)bus->SetAttribute(name, value);
      if (in.Flag()) (void)view()->SetBusAttr(ContainerT<IBus const>(bus), name, value, AttrRecord(in));
    }
    if (in.Flag()) (void)view()->SetBusLabel(ContainerT<IBus const>(bus), LabelRecord(in, &pool));
  }

  // Graphical nets: joint lists naming any object made so far.
  for (int n = in.Byte() % 7; n > 0 && !nets.empty(); --n) {
    NetDataQrl d;
    d.style = Style(in);
    d.segments = Segments(in, pool);
    d.name = in.Text();
    d.label = LabelRecord(in, &pool);
    d.id = (in.Byte() & 7) == 0 ? -1 : in.Number();
    for (int j = in.Byte() % 3; j > 0; --j) d.joinedNames.push_back(in.Text());
    for (int j = in.Byte() % 3; j > 0; --j) d.joinedNets.push_back(pool.Any(in));
    MutableContainerT<INetQrl> drawn;
    if (view()->AddNetQrl(drawn, ContainerT<INet const>(nets[in.Pick(nets.size())]), d)) pool.Add(drawn);
  }

  // Sheet graphics and attributes.
  for (int n = in.Byte() % 3; n > 0; --n) {
    switch (in.Byte() % 5) {
      case 0: {
        LineDataQrl d;
        d.style = Style(in);
        for (int p = in.Byte() % 4; p > 0; --p) d.points.push_back({in.Number(), in.Number()});
        MutableContainerT<ILineQrl> line;
        (void)views[0]->AddLine(line, d);
        break;
      }
      case 1: {
        RectDataQrl d{Style(in), in.Number(), in.Number(), in.Number(), in.Number()};
        MutableContainerT<IRectQrl> rect;
        (void)views[0]->AddRectangle(rect, d);
        break;
      }
      case 2: {
        CircleDataQrl d{Style(in), in.Number(), in.Number(), in.Number()};
        MutableContainerT<ICircleQrl> circle;
        (void)views[0]->AddCircle(circle, d);
        break;
      }
      case 3: {
        ArcDataQrl d{Style(in), in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number()};
        MutableContainerT<IArcQrl> arc;
        (void)views[0]->AddArc(arc, d);
        break;
      }
      default: {
        MutableContainerT<ITextQrl> t;
        (void)views[0]->AddText(t, TextRecord(in));
        break;
      }
    }
  }
  for (int n = in.Byte() % 3; n > 0; --n) {
    const std::string name = in.AttributeName(), value = in.Text();
    (void)sheet.groups[0]->SetAttribute(name, value);
    if (in.Flag()) (void)views[0]->SetGroupAttr(ContainerT<IGroup const>(sheet.groups[0]), name, value, AttrRecord(in));
  }

  // Objects others still name go; stored rows are damaged.
  for (int n = in.Byte() % 3; n > 0 && !pool.All().empty(); --n) {
    const Index victim = pool.All()[in.Pick(pool.All().size())];
    switch (victim.GetType()) {
      case eObjComp: (void)sheet.block->RemoveComp(victim); break;
      case eObjNet: (void)sheet.block->RemoveNet(victim); break;
      case eObjBus: (void)sheet.block->RemoveBus(victim); break;
      case eObjCompDef: (void)snapshot->RemoveCompDefinition(victim); break;
      case eObjQrlNet: (void)views[0]->RemoveByIndex(victim); break;
      default: break;
    }
  }
  for (int n = in.Byte() % 4; n > 0 && !pool.All().empty(); --n)
    fuzz_db::DamageRow(ContainerT<ISnapshot const>(snapshot), pool.All()[in.Pick(pool.All().size())], in, pool);
}

void LoadSheet(Input& in) {
  const fuzz_db::ScratchDesign design;
  if (!design.Ok()) return;
  Pool pool;
  {
    Sheet sheet;
    if (!BuildSheet(in, design.Locked(), pool, sheet)) return;
    Build(in, design.Locked(), pool, sheet);
  }
  const ContainerT<ISnapshot const>& snapshot = design.Snapshot();
  const uint8_t how = in.Byte();
  const bool readOnly = (how & 1) != 0;
  InputFilter inputFilter(in, pool);
  Qrl::IContentsFilter* filter = (how & 2) != 0 ? &inputFilter : nullptr;

  std::unique_ptr<Qrl::Pellan::DataModel::PellanBlock> sheet;
  try {
    const ContainerT<IBlock const> dbBlock = Qrl::Pellan::FindBlockByName(snapshot, "top");
    ContainerT<IPath const> path;
    if ((how & 4) != 0) path = Qrl::Pellan::DataModel::PellanBlock::HierarchyPath(snapshot, {}, dbBlock, "top");
    sheet = std::make_unique<Qrl::Pellan::DataModel::PellanBlock>(snapshot, path, dbBlock, "1", filter, readOnly);
  } catch (const Result& r) {
    Check(!r.IsSuccess() && !r.GetDescription().empty());
  }
  if (sheet) {
    CheckSheet(sheet.get());
    try {
      (void)sheet->Reload(readOnly);
      CheckSheet(sheet.get());
    } catch (const Result& r) {
      Check(!r.IsSuccess());
    }
  }
  sheet.reset();
  // The symbols the load brought in go with the input's design.
  while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool settings = (fuzz_sheet::LoadSettings(false), true);
  (void)settings;
  Input in(data, size);
  LoadSheet(in);
  return 0;
}
