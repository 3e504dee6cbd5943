// The sheet model loader: builds the in-memory objects of one database sheet
// (components, nets, buses, rippers, graphics) into a PellanBlock. It never
// writes the database; corrections it finds wait in the block's pending
// actions until the sheet's update queue takes them. Pins, buses, ripper
// joints and each net's drawings are found through tables of this load,
// never by walking objects.
#include "dbload/sheet_loader.h"

#include <algorithm>
#include <list>
#include <map>
#include <unordered_map>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_diagnostics.h"
#include "dbload/load_seams.h"
#include "dbload/load_texts.h"
#include "dbload/pellan_block_internal.h"
#include "dbload/symbol_loader.h"
#include "model/buses/bus.h"
#include "model/core/block_refs.h"
#include "model/core/block_flat.h"
#include "model/core/contents_filter.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"
#include "settings/string_convert.h"

namespace Qrl::Pellan::DataModel {

using namespace ::Pellan;
using Qrl::Metrics::Resolutions;

namespace {

constexpr int kMsgRipperNotAttached = 12002;
constexpr int kMsgSegmentLeftOut = 12005;

// Segments a joint can hold: four, a pin joint two (its connection takes
// the other two slots).
int SegmentLimit(const joint* j) { return j->IsConnected() ? 2 : 4; }

int32_t Db2Env(int32_t v) { return int32_t(Resolutions::Db2Env(v)); }

// A component placed by a sheet load.
class LoadedComponent final : public component {
 public:
  LoadedComponent() = default;
  ~LoadedComponent() override = default;
};

// Mangled name first, then the plain name: false when neither exists; any
// other failure of the plain read is thrown.
bool ReadOptionalBusAttribute(const ContainerT<IBus const>& bus, const std::string& name, std::string& value) {
  if (QueryBusAttribute(bus, MangledName(name), value)) return true;
  const Result r = QueryBusAttribute(bus, name, value);
  if (r) return true;
  if (r.GetErrorCode() == eCodeNotFound) return false;
  throw r;
}

}  // namespace

// ---- Update action ----

RemoveCompAction::RemoveCompAction(ContainerT<IBlock const> dbBlock, const Index& comp)
    : dbBlock_(std::move(dbBlock)), comp_(comp) {}
RemoveCompAction::~RemoveCompAction() = default;
void RemoveCompAction::Run() { ThrowIfFailed(LockBlock(dbBlock_)->RemoveComp(comp_)); }

// ---- One load ----

SheetModelLoad::SheetModelLoad(PellanBlock* b, Qrl::IContentsFilter* filter)
    : block_(b), impl_(b->Impl()), filter_(filter) {}

SheetHandles SheetModelLoad::Handles() const { return SheetHandles{impl_.snapshot, impl_.path, impl_.GetView()}; }

UIDManagerRef SheetModelLoad::Manager() {
  if (!managerRead_) {
    manager_ = ThrowingCall(impl_.snapshot, &ISnapshot::GetUIDManager);
    managerRead_ = true;
  }
  return manager_;
}

void SheetModelLoad::Add(object* o, int32_t id) {
  impl_.AddObject(block_, o);
  o->SetId(object::Id(id));
  block_->SetLastObjectId(std::max(block_->GetLastObjectId(), id));
}

bool SheetModelLoad::InSheet(const Index& index, bool multiSheet) {
  if (!multiSheet) return true;
  // The members are read once per load: asking the group object by object
  // costs a listing each.
  if (!membersRead_) {
    membersRead_ = true;
    ListT<Index> members;
    haveMembers_ = impl_.group->GetListObjects(members).IsSuccess();
    members_ = std::move(members.Items());
    std::sort(members_.begin(), members_.end());
  }
  if (haveMembers_) return std::binary_search(members_.begin(), members_.end(), index);
  bool contained = false;
  return impl_.group->IsObjectContained(index, contained) && contained;
}

void SheetModelLoad::Run() {
  block_->SetNameOwned(kzStringDup(GetBlockName(impl_.dbBlock).c_str()));
  block_->SetLibraryOwned(kzStringDup(""));
  GetTraceSink()->Trace("qrl model loading begin");
  externals_ = ExternalsText();

  const BitContainerT<EBlockType> types = ThrowingCall(impl_.dbBlock, &IBlock::GetType);
  multiSheet_ = types.Contains(eBlockTypeSheets);
  IteratorT<IComp const> comps =
      ThrowingCall(impl_.dbBlock, &IBlock::GetIterComps, BitContainerT<ECompType>{eCompTypeAny});
  for (; comps.IsValid(); ++comps) {
    const ContainerT<IComp const> comp = comps.GetContainer();
    if (!InSheet(GetCompIndex(comp), multiSheet_)) continue;
    if (IsRipperComp(comp)) {
      deferredRippers_.push_back(GetCompIndex(comp));
      continue;
    }
    component* c = LoadComponentInstance(comp);
    if (c == nullptr) continue;
    for (connection* cn = c->GetConnections(); cn != nullptr; cn = cn->next)
      pins_[cn->GetIndex().ToUInt64()] = {cn, c};
  }

  IteratorT<INet const> nets = ThrowingCall(impl_.dbBlock, &IBlock::GetIterNets);
  for (; nets.IsValid(); ++nets) LoadNet(nets.GetContainer());
  drawings_ = {};
  drawingsRead_ = false;
  IteratorT<IBus const> buses = ThrowingCall(impl_.dbBlock, &IBlock::GetIterBuses);
  for (; buses.IsValid(); ++buses) {
    const ContainerT<IBus const> b = buses.GetContainer();
    if (InSheet(GetBusIndex(b), true)) LoadBus(b);
  }
  for (const Index& index : deferredRippers_) LoadRipper(GetCompByIndex(impl_.snapshot, index));

  LoadViewGraphics(impl_.GetView(), block_);
  const LoadSeams& seams = GetLoadSeams();
  LoadSheetAttributeTexts(block_, Handles(), impl_.group, errors_);
  AssignAttributeIds(block_);
  if (seams.checkBusSignals) seams.checkBusSignals(block_, impl_.snapshot, errors_, impl_.pending);

  errors_.ReportSummary();
  GetTraceSink()->Trace("qrl model loading end");
  ripperJoints_.clear();
}

std::string SheetModelLoad::ExternalsText() const {
  Qrl::InterfacePtr<Qrl::IExternalsAsymilator> externals(Qrl::kIExternalsAsymilator);
  return externals.get() != nullptr ? externals.get()->GetExternalsText(impl_.snapshot) : std::string();
}

block* SheetModelLoad::SymbolBlock(const Index& definition) {
  const auto key = std::make_pair(definition.ToUInt64(), externals_);
  auto found = symbols_.find(key);
  if (found != symbols_.end()) return found->second;
  block* symbol = nullptr;
  if (file_.empty()) file_ = DatabaseFileOf(impl_.snapshot);
  for (block* b : q_dtypes[KIND_SYMBOL].blocks) {
    // Indexes repeat from file to file: a symbol of another file is no match.
    if (b->GetIndex() == definition && b->GetDatabaseFile() == file_ && b->GetExternalsText() == externals_) {
      symbol = b;
      break;
    }
  }
  if (symbol == nullptr) {
    const LoadSeams& seams = GetLoadSeams();
    symbol = seams.loadComponentBlock ? seams.loadComponentBlock(impl_.snapshot, definition) : nullptr;
    // A definition that gives no symbol adds nothing to the list.
    if (symbol != nullptr) {
      q_copy_block(symbol);
      q_dtypes[KIND_SYMBOL].blocks.push_back(symbol);
    }
  }
  symbols_.emplace(key, symbol);
  return symbol;
}

component* SheetModelLoad::LoadComponentInstance(const ContainerT<IComp const>& comp) {
  const Index definition = GetCompDefinitionIndex(comp);
  const Index compIndex = GetCompIndex(comp);
  ContainerT<IComp const> occurrence;
  Index occurrenceIndex;
  if (filter_ != nullptr && impl_.path->GetCompInPath(occurrence, compIndex)) {
    occurrence->GetIndex(occurrenceIndex);
    bool filtered = true;
    if (filter_->IsComponentFiltered(occurrenceIndex, impl_.GetView(), Manager(), impl_.path, filtered))
      return nullptr;
  }
  // A component whose symbol cannot be loaded is left out; it stays in the
  // database and the sheet still loads.
  block* symbol = SymbolBlock(definition);
  if (symbol == nullptr) return nullptr;

  CompDataQrl data;
  if (multiSheet_) {
    if (!impl_.GetView()->GetCompData(comp, data)) return nullptr;
  } else {
    data = CompDataQrl();
    data.id = int32_t(compIndex.GetSecondWord() & 0xFFFFFF);
  }
  auto c = std::make_unique<LoadedComponent>();
  c->SetPosition(Db2Env(data.x), Db2Env(data.y));
  c->SetOrientation(int8_t(data.orientation));
  c->SetScale(data.scale);
  c->SetStretch(1.0, 1.0);
  c->SetCableType(component::kNoCableType);
  c->SetCablingObjType(char(component::kNoCablingObjType));
  if (!occurrence.IsEmpty()) {
    int color = 0;
    if (filter_->GetComponentColor(occurrenceIndex, color)) c->SetCompColor(color);
    if (filter_->IsComponentMarked(occurrenceIndex) && filter_->IsComponentCrossed(occurrenceIndex)) {
      c->setCrossed(true);
      if (filter_->GetMarkupColor(occurrenceIndex, color)) c->SetMarkupColor(color);
    }
  }
  c->SetSymbol(symbol);
  c->SetBlock(block_);
  q_add_comp_cnts(c.get());
  ListedPins pins;
  DataModel::SetPinInstanceIndexes(c.get(), comp, &pins);
  LoadCompAttributeTexts(block_, Handles(), comp, c.get(), filter_, occurrenceIndex, errors_, &pins);
  // As a sheet read from its file: the element count of an array instance
  // is known, so that writing the sheet does not take new ids for it.
  q_set_comp_array_count(c.get());
  c->SetIndex(compIndex);
  EForwardPCBFlag flag = eForwardPCBDefault;
  ThrowIfFailed(comp->GetInstanceForwardPCBFlag(flag));
  c->SetInstanceForwardPCB(flag == eForwardPCBFlag1   ? component::eFwdOn
                           : flag == eForwardPCBFlag2 ? component::eFwdOff
                                                      : component::eFwdUnset);
  q_set_comp_mbb(c.get());
  component* placed = c.release();
  Add(placed, data.id);
  return placed;
}

void SheetModelLoad::ReadDrawings() {
  drawingsRead_ = true;
  IteratorT<INetQrl const> all;
  ThrowIfFailed(impl_.GetView()->GetIterNetsQrl(all));
  for (; all.IsValid(); ++all) {
    const ContainerT<INetQrl const> drawn = all.GetContainer();
    ContainerT<INet const> owner;
    const Result r = drawn->GetNet(owner);
    if (!r) {
      if (r.GetErrorCategory() == eCategoryModel && r.GetErrorCode() == eCodeNoNet) continue;  // drawn for no net
      throw r;
    }
    Index index;
    if (owner->GetIndex(index) && !index.IsEmpty()) drawings_.emplace_back(index.ToUInt64(), GetQrlNetIndex(drawn));
  }
  std::stable_sort(drawings_.begin(), drawings_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void SheetModelLoad::LoadNet(const ContainerT<INet const>& n) {
  // One listing of the view serves every net: asking the file for each
  // net's drawings costs a statement per net.
  if (!drawingsRead_) ReadDrawings();
  const uint64_t key = GetNetIndex(n).ToUInt64();
  auto from = std::lower_bound(drawings_.begin(), drawings_.end(), key,
                               [](const auto& entry, uint64_t k) { return entry.first < k; });
  NetLabelList labels;
  std::vector<net*> drawings;
  for (; from != drawings_.end() && from->first == key; ++from) {
    ContainerT<INetQrl const> drawn;
    ThrowIfFailed(Manager().GetQrlNet(drawn, from->second));
    if (net* piece = LoadNetSegments(drawn, labels)) drawings.push_back(piece);
  }
  if (!labels.empty()) LoadNetAttributeTexts(block_, Handles(), n, labels, errors_, std::move(drawings));
}

net* SheetModelLoad::LoadNetSegments(const ContainerT<INetQrl const>& drawn, NetLabelList& labels) {
  NetDataQrl data;
  const Result r = drawn->GetData(data);
  if (!r) {
    if (r.GetErrorCategory() == eCategoryModel && r.GetErrorCode() == eCodeNoNet) return nullptr;
    throw r;
  }
  if (data.id == -1) return nullptr;
  DataConverters::FromPellan::TakeLabelAsName(data);
  if (filter_ != nullptr && filter_->FilterNetData(data, Manager(), impl_.path) && data.segments.segments.empty())
    return nullptr;
  labels.emplace_back(data.name, data.label);
  net* n = q_alloc_net();
  BuildJointsAndSegments(n, data.segments, 0, data.name);
  DataConverters::FromPellan::CopyGraphicsData(data.style, n);
  n->SetBlock(block_);
  n->SetIndex(GetQrlNetIndex(drawn));
  Add(n, data.id);
  return n;
}

void SheetModelLoad::BuildJointsAndSegments(net* n, const ListSegmentsQrl& list, unsigned busFlag,
                                            const std::string& name) {
  std::vector<joint*> joints;
  joints.reserve(list.joints.size());
  for (const ListSegmentsQrlJoint& record : list.joints) {
    joint* j = q_new_joint(n, Db2Env(record.x), Db2Env(record.y));
    j->id = int32_t(q_get_next_joint_id(block_));
    joints.push_back(j);
    if (record.index.GetType() == eObjPin) {
      auto pinEntry = pins_.find(record.index.ToUInt64());
      if (pinEntry != pins_.end()) AttachJointToPin(n, pinEntry->second.second, pinEntry->second.first, j);
      else block_->AddNetToFix(n);
    } else if (!record.index.IsEmpty()) {
      ripperJoints_[record.index.ToUInt64()] = {n, j};
    }
  }
  for (const ListSegmentsQrlSegment& record : list.segments) {
    if (!list.HasJoint(record.first) || !list.HasJoint(record.second)) continue;
    joint* a = joints[size_t(record.first)];
    joint* b = joints[size_t(record.second)];
    // A segment the model cannot hold (both ends one joint, or a joint that
    // has all its segments) is left out, as the sheet-file reader does.
    if (a == b || a->Count() >= SegmentLimit(a) || b->Count() >= SegmentLimit(b)) {
      errors_.Report(kMsgSegmentLeftOut, name);
      continue;
    }
    segment* s = q_new_segment(n, a, b, busFlag);
    if (s == nullptr) continue;
    s->busByte = uint8_t(busFlag);
    s->id = int32_t(q_get_next_segment_id(block_));
  }
}

void SheetModelLoad::LoadBus(const ContainerT<IBus const>& u) {
  BusDataQrl data;
  if (!impl_.GetView()->GetBusData(u, data)) return;
  bus* b = q_alloc_bus();
  String shown;  // for messages only; an unreadable label is read again below
  (void)u->GetLabel(shown);
  BuildJointsAndSegments(b, data.segments, 1, shown);
  DataConverters::FromPellan::CopyGraphicsData(data.style, b);
  b->SetBlock(block_);
  const Index index = GetBusIndex(u);
  b->SetIndex(index);
  Add(b, data.id);
  buses_[index.ToUInt64()] = b;

  std::string value;
  if (FindBusAttribute(u, "___SignalNames", value)) {
    std::vector<std::string> names;
    SplitCommaList(names, value);
    b->SetSignals(std::list<std::string>(names.begin(), names.end()));
  } else {
    const std::string label = GetBusLabel(u);
    if (label.empty() || label[0] != '$') b->SetSignals(label.c_str());
  }
  // A bus without signal Indexes (none stored yet) reads as one with none;
  // other failures of the read are thrown.
  value.clear();
  if (ReadOptionalBusAttribute(u, "___Signals", value)) {
    std::vector<Index> pairs;
    ParseIndexList(pairs, value);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const uint64_t position = pairs[i].ToUInt64();
      if (position < uint64_t(b->NumSignals())) b->GetPellanSignal(int(position)).SetIndex(pairs[i + 1]);
    }
  }
  LoadBusAttributeTexts(block_, Handles(), u, errors_, b);
}

bool SheetModelLoad::IsBusOfThisSheet(const Index& index) {
  ContainerT<IBus const> b;
  ContainerT<IBlock const> parent;
  if (index.GetType() != eObjBus || !Manager().GetBus(b, index) || !b->GetParentBlock(parent)) return false;
  Index parentIndex;
  return parent->GetIndex(parentIndex) && parentIndex == GetBlockIndex(impl_.dbBlock) && InSheet(index, true);
}

ripper* SheetModelLoad::LoadRipper(const ContainerT<IComp const>& comp) {
  CompDataQrl data;
  if (!impl_.GetView()->GetCompData(comp, data)) return nullptr;
  const Index compIndex = GetCompIndex(comp);
  const auto notAttached = [&](bool remove) -> ripper* {
    if (remove) impl_.pending.push_back(std::make_unique<RemoveCompAction>(impl_.dbBlock, compIndex));
    errors_.Report(kMsgRipperNotAttached);
    return nullptr;
  };

  // A bus that cannot be read (or was not loaded) is reported, but the ripper
  // stays in the database: only a bus Index naming no bus of this sheet
  // makes it removable.
  std::string value;
  try {
    ReadCompAttribute(comp, "___Bus", value);
  } catch (const Result&) {
    return notAttached(false);
  }
  const Index busIndex(uint64_t(ParseInt64(value)));
  auto busEntry = buses_.find(busIndex.ToUInt64());
  if (busEntry == buses_.end()) return notAttached(!IsBusOfThisSheet(busIndex));
  bus* b = busEntry->second;

  ripper::SignalMap map;
  value.clear();
  bool hasMap = true;
  try {
    ReadCompAttribute(comp, "___SignalMap", value);
  } catch (const Result&) {
    hasMap = false;  // a ripper without map rips nothing
  }
  if (hasMap) {
    std::vector<std::string> numbers;
    SplitCommaList(numbers, value);
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
      map[String2Int(numbers[i])] = String2Int(numbers[i + 1]);
  }
  const RipperJoint entry = ripperJoints_[compIndex.ToUInt64()];
  if (entry.n == nullptr) return nullptr;
  // The joint becomes the ripper's pin joint, which holds two segments: one
  // that has more cannot take it (the ripper stays in the database).
  if (entry.j->Count() > 2) return notAttached(false);
  for (auto it = map.begin(); it != map.end();) {
    if (it->second < 0 || it->second >= b->NumSignals()) it = map.erase(it);
    else ++it;
  }

  auto r = std::make_unique<ripper>(Db2Env(data.x), Db2Env(data.y), b, entry.n, data.orientation, map,
                                    entry.n->IsBus());
  segment* s = b->FindExactRipperSegment(r.get());
  if (s == nullptr) s = b->FindSegment(r->GetX(), r->GetY(), -1);
  if (s == nullptr) return notAttached(true);
  b->AttachRipper(s, r.get());
  s->AttachRipper(r.get());
  q_add_comp_cnts(r.get());
  if (connection* first = r->GetConnections()) AttachJointToPin(entry.n, r.get(), first, entry.j);
  entry.j->SetRipper(true);
  entry.j->SetSide(r->GetDirection());
  r->SetBlock(block_);
  r->SetIndex(compIndex);
  ripper* placed = r.release();
  Add(placed, data.id);
  ripperJoints_.erase(compIndex.ToUInt64());
  LoadCompAttributeTexts(block_, Handles(), comp, placed, nullptr, Index(), errors_);
  return placed;
}

// ---- The block's entry ----

void PellanBlock::LoadModel(Qrl::IContentsFilter* filter) { SheetModelLoad(this, filter).Run(); }

}  // namespace Qrl::Pellan::DataModel
