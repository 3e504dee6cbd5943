// Block and component views, their graphics, graphical nets and display
// records; group membership and pin connections, which the views and slots
// decide.
#include <algorithm>
#include <utility>

#include "platform/db/views_impl.h"

namespace Pellan::detail {

namespace {

// Stands for a part that was never set, with eCodeNotFound; an object that lies under the wrong
// parent gets eCodeNoObject instead, so a caller can tell the two apart.
Result NoRecord(const char* what) { return Fail(eCategoryModel, eCodeNotFound, std::string("no ") + what); }

Result NotOfBlock() { return Fail(eCategoryModel, eCodeNoObject, "the object is not of the view's block"); }

// Maps the kind a record is stored under to the number observers receive. The switch has no
// default, so a compiler that warns about unhandled enumerators can point at a newly added kind.
int32_t QrlDataKind(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::kCompData: return eQrlCompData;
    case DisplayKind::kCompLabel: return eQrlCompLabel;
    case DisplayKind::kCompAttr: return eQrlCompAttr;
    case DisplayKind::kPinAttr: return eQrlPinAttr;
    case DisplayKind::kNetAttr: return eQrlNetAttr;
    case DisplayKind::kBusData: return eQrlBusData;
    case DisplayKind::kBusLabel: return eQrlBusLabel;
    case DisplayKind::kBusAttr: return eQrlBusAttr;
    case DisplayKind::kGroupAttr: return eQrlGroupAttr;
    case DisplayKind::kPinData: return eQrlPinData;
    case DisplayKind::kPinLabel: return eQrlPinLabel;
    case DisplayKind::kDefAttr: return eQrlDefAttr;
  }
  // Reached when the value matches none of the cases above.
  return 0;
}

// Shared by the three setters that store segments: AddNetQrl, SetBusData and NetQrlImpl::SetData.
// They call it before anything is written or announced, so a record with a dangling joint is
// turned down with the stored one untouched.
Result CheckSegments(const ListSegmentsQrl& segments) {
  return segments.IsWellFormed() ? Result::Success()
                                 : InvalidArgument("a segment refers to a joint the record does not have");
}

}  // namespace

// ---- Views ----

template <class Iface, class Self>
Result ViewImpl<Iface, Self>::RemoveByIndex(const Index& index) {
  // ReadOf limits the Index to the six drawn kinds, so a component or a net cannot be deleted by
  // way of a view. Kind and parent are checked in the same Write as the deletion.
  return this->Write([&]() -> Result {
    const ObjectRow* row = nullptr;
    Result r = this->ReadOf(index, {eObjQrlNet, eObjQrlLine, eObjQrlRect, eObjQrlArc, eObjQrlCircle, eObjQrlText}, row);
    // The test of r comes first because row is still null when the read failed.
    if (r && row->parent != this->index_) return Fail(eCategoryModel, eCodeNoObject, "the object is not of this view");
    return r ? this->Rows().Delete(index) : r;
  });
}

template <class Iface, class Self>
template <class R>
Result ViewImpl<Iface, Self>::GetDisplay(const Index& object, DisplayKind kind, const String& name,
                                         const String& value, R& data) const {
  // A record is found by five parts together: view, object, kind, name and value. A missing one is
  // no failure of the store, so it comes back through found and is turned into a failure here;
  // data is not touched in that case.
  std::string bytes;
  bool found = false;
  Result r = this->Rows().Display(this->index_, object, kind, name, value, bytes, found);
  if (r && !found) return NoRecord("display record for the object in this view");
  return r ? DecodeStored(bytes, data) : r;
}

template <class Iface, class Self>
template <class R>
Result ViewImpl<Iface, Self>::SetDisplay(const Index& object, DisplayKind kind, const String& name,
                                         const String& value, const R& data) const {
  // The attribute's value is part of the record's key, as in the display table. Setting W with
  // value 2u and later W with value 3u therefore leaves two records; the first goes away only when
  // it is removed under its own value. The event number is worked out once so that the notices
  // before and after the write agree.
  const int32_t event = QrlDataKind(kind);
  return this->Notified(
      [&](EventObserver* o) { o->OnBeforeQrlDataChange(this->index_, object, event); },
      [&] { return this->Rows().SetDisplay(this->index_, object, kind, name, value, EncodeRecord(data)); },
      [&](EventObserver* o) { o->OnAfterQrlDataChange(this->index_, object, event); });
}

template <class Iface, class Self>
Result ViewImpl<Iface, Self>::RemoveDisplay(const Index& object, DisplayKind kind, const String& name,
                                            const String& value) const {
  // Takes the same five key parts as SetDisplay, so name and value must be those the record was
  // set with.
  const int32_t event = QrlDataKind(kind);
  return this->Notified([&](EventObserver* o) { o->OnBeforeQrlDataChange(this->index_, object, event); },
                        [&] { return this->Rows().RemoveDisplay(this->index_, object, kind, name, value); },
                        [&](EventObserver* o) { o->OnAfterQrlDataChange(this->index_, object, event); });
}

// ---- Block views ----

Result BlockViewImpl::GetName(String& name) const {
  // A block view has no name of its own: its ref is the group it shows, and the group's row gives
  // the name. Each step runs only while r is a success, which is what keeps the row pointers from
  // being used while null.
  const ObjectRow* row = nullptr;
  const ObjectRow* group = nullptr;
  Result r = Load(row);
  if (r) r = Rows().Read(row->ref, group);
  if (r) name = group->name;
  return r;
}

Result BlockViewImpl::GetData(BlockDataQrl& data) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  // A view added without data has an empty extra. That is told apart here, before decoding, and
  // reported as a missing record.
  if (r && row->extra.empty()) return NoRecord("sheet data in the view");
  return r ? DecodeStored(row->extra, data) : r;
}

Result BlockViewImpl::SetData(const BlockDataQrl& data) {
  // The record is replaced as a whole; to change one part of it, read it with GetData first.
  return Change([&](ObjectRow& row) { row.extra = EncodeRecord(data); });
}

Result BlockViewImpl::GetBlock(ContainerT<IBlock const>& block) const {
  // The handle is made from the parent Index in the view's row; the block's own row is not read
  // here.
  return Read([&](const ObjectRow& row) { block = ContainerT<IBlock const>(Make<BlockImpl>(row.parent)); });
}

Result BlockViewImpl::GetGroup(ContainerT<IGroup const>& group) const {
  return Read([&](const ObjectRow& row) { group = ContainerT<IGroup const>(Make<GroupImpl>(row.ref)); });
}

// Resolves a handle to an Index and makes sure the object belongs to the block this view shows.
// The display getters and setters rely on this, since a display record itself does not say which
// block its object is in. The index may already be filled in when a later check fails, so use it
// only on success.
template <class H>
Result BlockViewImpl::Member(const H& handle, EObjectType kind, Index& index) const {
  const ObjectRow* view = nullptr;
  const ObjectRow* row = nullptr;
  Result r = IndexOfHandle(handle, {kind}, index);
  if (r) r = Load(view);
  if (r) r = ReadOf(index, {kind}, row);
  // A pin's parent is its component, not the block. Stepping up once puts the component's row in
  // place of the pin's, so that the comparison below is between two children of the same block for
  // pins as well as for components, nets and buses.
  if (r && kind == eObjPin) r = Rows().Read(row->parent, row);
  if (r && row->parent != view->parent) return NotOfBlock();
  return r;
}

Result BlockViewImpl::GetIterNetsQrl(IteratorT<INetQrl const>& nets) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // The row is not needed further. Loading it makes a view that cannot be read answer with that
  // failure instead of with a list.
  if (r) r = Rows().Children(index_, eObjQrlNet, list);
  if (r) nets = MakeIterator<INetQrl, NetQrlImpl>(scope_, std::move(list));
  return r;
}

Result BlockViewImpl::GetIterNetsQrl(IteratorT<INetQrl const>& nets, const ContainerT<INet const>& net) const {
  Index index;
  std::vector<Index> list;
  Result r = Member(net, eObjNet, index);
  // Referrers finds the graphical nets of this net in whatever view they are drawn, so those of
  // other views have to be sorted out below.
  if (r) r = Rows().Referrers(index, eObjQrlNet, list);
  for (size_t i = 0; r && i < list.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(list[i], row);
    // Drawings of other views are blanked here and taken out together after the loop, which keeps
    // the order and the loop's positions intact. With b drawn elsewhere, {a, b, c} becomes {a,
    // empty, c} and then {a, c}.
    if (r && row->parent != index_) list[i] = Index();
  }
  std::erase(list, Index());
  if (r) nets = MakeIterator<INetQrl, NetQrlImpl>(scope_, std::move(list));
  return r;
}

Result BlockViewImpl::AddNetQrl(MutableContainerT<INetQrl>& added, const ContainerT<INet const>& net,
                                const NetDataQrl& data) {
  Index netIndex, index;
  // The segments are checked first since that needs no access to the store; then the net must
  // prove to be of the view's block before the write begins.
  Result r = CheckSegments(data.segments);
  if (r) r = Member(net, eObjNet, netIndex);
  if (r)
    r = Write([&]() -> Result {
      // InsertChild takes the parent's row, so the view is read again inside the write.
      const ObjectRow* view = nullptr;
      Result w = Rows().Read(index_, view);
      ObjectRow row;
      row.ref = netIndex;
      // The record is stored with the row itself, so a graphical net made here has its data from
      // the start. NetQrlImpl::GetData counts on that and has no test for an empty extra.
      row.extra = EncodeRecord(data);
      if (w) w = InsertChild(*view, eObjQrlNet, false, row);
      // InsertChild fills in the new row's Index. It is copied out because the row ends with the
      // lambda, while Created needs the Index after the write.
      index = row.index;
      return w;
    });
  return r ? Created<INetQrl, NetQrlImpl>(index, added) : r;
}

Result BlockViewImpl::GetCompData(const ContainerT<IComp const>& comp, CompDataQrl& data) const {
  // Name and value stay empty for data and labels: a component has one such record per view, and
  // both empty parts must be the same when it is set and when it is read.
  return GetMemberDisplay(comp, eObjComp, DisplayKind::kCompData, {}, {}, data);
}

Result BlockViewImpl::SetCompData(const ContainerT<IComp const>& comp, const CompDataQrl& data) {
  return SetMemberDisplay(comp, eObjComp, DisplayKind::kCompData, {}, {}, data);
}

Result BlockViewImpl::GetCompLabel(const ContainerT<IComp const>& comp, LabelDataQrl& data) const {
  return GetMemberDisplay(comp, eObjComp, DisplayKind::kCompLabel, {}, {}, data);
}

Result BlockViewImpl::SetCompLabel(const ContainerT<IComp const>& comp, const LabelDataQrl& data) {
  return SetMemberDisplay(comp, eObjComp, DisplayKind::kCompLabel, {}, {}, data);
}

Result BlockViewImpl::GetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value, AttrDataQrl& data) const {
  // An attribute's display is looked up by name and value together, so one placed for an earlier
  // value of the attribute is not found under the new value.
  return GetMemberDisplay(comp, eObjComp, DisplayKind::kCompAttr, name, value, data);
}

Result BlockViewImpl::SetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value, const AttrDataQrl& data) {
  return SetMemberDisplay(comp, eObjComp, DisplayKind::kCompAttr, name, value, data);
}

Result BlockViewImpl::GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value, AttrDataQrl& data) const {
  // The pin must be one of a component in the block. The pins of a definition use the same display
  // kind but are reached through CompViewImpl, with a different view and object in the key.
  return GetMemberDisplay(pin, eObjPin, DisplayKind::kPinAttr, name, value, data);
}

Result BlockViewImpl::SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value, const AttrDataQrl& data) {
  return SetMemberDisplay(pin, eObjPin, DisplayKind::kPinAttr, name, value, data);
}

Result BlockViewImpl::GetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value, AttrDataQrl& data) const {
  return GetMemberDisplay(net, eObjNet, DisplayKind::kNetAttr, name, value, data);
}

Result BlockViewImpl::SetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value, const AttrDataQrl& data) {
  return SetMemberDisplay(net, eObjNet, DisplayKind::kNetAttr, name, value, data);
}

Result BlockViewImpl::GetBusData(const ContainerT<IBus const>& bus, BusDataQrl& data) const {
  return GetMemberDisplay(bus, eObjBus, DisplayKind::kBusData, {}, {}, data);
}

Result BlockViewImpl::SetBusData(const ContainerT<IBus const>& bus, const BusDataQrl& data) {
  // Checked ahead of SetMemberDisplay, so observers hear nothing of a record that is refused.
  Result r = CheckSegments(data.segments);
  return r ? SetMemberDisplay(bus, eObjBus, DisplayKind::kBusData, {}, {}, data) : r;
}

Result BlockViewImpl::GetBusLabel(const ContainerT<IBus const>& bus, LabelDataQrl& data) const {
  return GetMemberDisplay(bus, eObjBus, DisplayKind::kBusLabel, {}, {}, data);
}

Result BlockViewImpl::SetBusLabel(const ContainerT<IBus const>& bus, const LabelDataQrl& data) {
  return SetMemberDisplay(bus, eObjBus, DisplayKind::kBusLabel, {}, {}, data);
}

Result BlockViewImpl::GetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value, AttrDataQrl& data) const {
  return GetMemberDisplay(bus, eObjBus, DisplayKind::kBusAttr, name, value, data);
}

Result BlockViewImpl::SetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value, const AttrDataQrl& data) {
  return SetMemberDisplay(bus, eObjBus, DisplayKind::kBusAttr, name, value, data);
}

// A view displays attributes for one group, the one its row refers to. Another group is refused
// even if the same block has a view for it. Comparing with the view's ref takes the place of
// reading the group's row.
Result BlockViewImpl::ViewGroup(const ContainerT<IGroup const>& group, Index& index) const {
  const ObjectRow* view = nullptr;
  Result r = IndexOfHandle(group, {eObjGroup}, index);
  if (r) r = Load(view);
  if (r && view->ref != index) return Fail(eCategoryModel, eCodeNoObject, "the group is not the view's group");
  return r;
}

Result BlockViewImpl::GetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                                   AttrDataQrl& data) const {
  Index index;
  // Group attributes go through ViewGroup and not Member, because a view is tied to its group by
  // ref and not by a common parent.
  Result r = ViewGroup(group, index);
  return r ? GetDisplay(index, DisplayKind::kGroupAttr, name, value, data) : r;
}

Result BlockViewImpl::SetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                                   const AttrDataQrl& data) {
  Index index;
  Result r = ViewGroup(group, index);
  return r ? SetDisplay(index, DisplayKind::kGroupAttr, name, value, data) : r;
}

// The kind of the object is not asked for: the five attribute kinds are tried in turn and the
// first failure ends the run. Each try goes through RemoveDisplay and so sends its own pair of
// notices. A definition's own attributes are not among them; CompViewImpl::RemoveAttr takes those
// out.
Result BlockViewImpl::RemoveAttrDisplay(const Index& object, const String& name, const String& value) {
  Result r = Result::Success();
  for (DisplayKind kind : {DisplayKind::kCompAttr, DisplayKind::kPinAttr, DisplayKind::kNetAttr,
                           DisplayKind::kBusAttr, DisplayKind::kGroupAttr})
    if (r) r = RemoveDisplay(object, kind, name, value);
  return r;
}

// ---- Component views ----

Result CompViewImpl::GetName(String& name) const {
  // The name is kept in the view column of the definition, which is the parent of this view.
  const ObjectRow* row = nullptr;
  const ObjectRow* definition = nullptr;
  Result r = Load(row);
  if (r) r = Rows().Read(row->parent, definition);
  if (r) name = definition->view;
  return r;
}

Result CompViewImpl::GetData(CompDefDataQrl& data) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  // ICompViewQrl::Add makes the view without data, so this is the answer until SetData has been
  // called.
  if (r && row->extra.empty()) return NoRecord("extents in the view");
  return r ? DecodeStored(row->extra, data) : r;
}

Result CompViewImpl::SetData(const CompDefDataQrl& data) {
  return Change([&](ObjectRow& row) { row.extra = EncodeRecord(data); });
}

// The counterpart of BlockViewImpl::Member for definitions. Here the pin and the view are both
// direct children of the definition, so their parents are compared without stepping up. Pins of a
// placed component have another type and are refused.
Result CompViewImpl::DefinitionPin(const ContainerT<IPin const>& pin, Index& index) const {
  const ObjectRow* view = nullptr;
  const ObjectRow* row = nullptr;
  Result r = IndexOfHandle(pin, {eObjCompDefPin}, index);
  if (r) r = Load(view);
  if (r) r = ReadOf(index, {eObjCompDefPin}, row);
  if (r && row->parent != view->parent)
    return Fail(eCategoryModel, eCodeNoObject, "the pin is not of the view's definition");
  return r;
}

Result CompViewImpl::GetPinData(const ContainerT<IPin const>& pin, PinDataQrl& data) const {
  return GetPinDisplay(pin, DisplayKind::kPinData, {}, {}, data);
}

Result CompViewImpl::SetPinData(const ContainerT<IPin const>& pin, const PinDataQrl& data) {
  return SetPinDisplay(pin, DisplayKind::kPinData, {}, {}, data);
}

Result CompViewImpl::GetPinLabel(const ContainerT<IPin const>& pin, LabelDataQrl& data) const {
  return GetPinDisplay(pin, DisplayKind::kPinLabel, {}, {}, data);
}

Result CompViewImpl::SetPinLabel(const ContainerT<IPin const>& pin, const LabelDataQrl& data) {
  return SetPinDisplay(pin, DisplayKind::kPinLabel, {}, {}, data);
}

Result CompViewImpl::GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value, AttrDataQrl& data) const {
  return GetPinDisplay(pin, DisplayKind::kPinAttr, name, value, data);
}

Result CompViewImpl::SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value, const AttrDataQrl& data) {
  return SetPinDisplay(pin, DisplayKind::kPinAttr, name, value, data);
}

Result CompViewImpl::GetAttr(const String& name, const String& value, AttrDataQrl& data) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  // The object in the key is the definition itself, the view's parent. That is why no handle is
  // asked for; SetAttr and RemoveAttr must use the same Index to reach the record.
  return r ? GetDisplay(row->parent, DisplayKind::kDefAttr, name, value, data) : r;
}

Result CompViewImpl::SetAttr(const String& name, const String& value, const AttrDataQrl& data) {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? SetDisplay(row->parent, DisplayKind::kDefAttr, name, value, data) : r;
}

Result CompViewImpl::RemoveAttr(const String& name, const String& value) {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? RemoveDisplay(row->parent, DisplayKind::kDefAttr, name, value) : r;
}

Result CompViewImpl::RemovePinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value) {
  Index index;
  // The pin is checked as it is for setting, so a pin of another definition gives a failure before
  // observers are told of a change.
  Result r = DefinitionPin(pin, index);
  return r ? RemoveDisplay(index, DisplayKind::kPinAttr, name, value) : r;
}

// ---- Graphical nets ----

Result NetQrlImpl::GetName(String& name) const {
  // The name is a field inside the encoded record, not the row's name column, so the whole record
  // is decoded to get it.
  NetDataQrl data;
  Result r = GetData(data);
  if (r) name = data.name;
  return r;
}

Result NetQrlImpl::GetData(NetDataQrl& data) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? DecodeStored(row->extra, data) : r;
}

Result NetQrlImpl::SetData(const NetDataQrl& data) {
  // Same check as in AddNetQrl, so neither way of storing the record lets a broken segment in.
  Result r = CheckSegments(data.segments);
  return r ? Change([&](ObjectRow& row) { row.extra = EncodeRecord(data); }) : r;
}

Result NetQrlImpl::GetNet(ContainerT<INet const>& net) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  // A graphical net can be there without a net behind it. It gets its own code, eCodeNoNet, so
  // that a caller can tell this from a row that could not be read; GroupMembers passes over such
  // drawings.
  if (r && row->ref.IsEmpty()) return Fail(eCategoryModel, eCodeNoNet, "the graphical net has no net");
  if (r) net = ContainerT<INet const>(Make<NetImpl>(row->ref));
  return r;
}

Result NetQrlImpl::SetNet(const ContainerT<INet const>& net) {
  // The handle is resolved outside the change. Whether the net fits is decided inside it, on the
  // rows as they stand when the new ref is set.
  Index index;
  Result r = IndexOfHandle(net, {eObjNet}, index);
  return r ? Change([&](ObjectRow& row) -> Result {
    const ObjectRow* view = nullptr;
    const ObjectRow* target = nullptr;
    Result w = Rows().Read(row.parent, view);
    if (w) w = ReadOf(index, {eObjNet}, target);
    // The drawing's parent is a view and the view's parent is the block, so it is the view's
    // parent that must match the net's. Without this a sheet could show a net of another block.
    if (w && target->parent != view->parent) return NotOfBlock();
    row.ref = index;
    return w;
  })
           : r;
}

// ---- Groups, buses, pins and nets: what the views and slots decide ----

Result GroupMembers(RowStore& rows, const Index& group, std::vector<Index>& members) {
  // Membership is not stored anywhere; it follows from what the group's views display. A component
  // or bus counts once it has a data record in one of them, a net once a graphical net there
  // refers to it. A label or an attribute display alone does not make a member, and pins are not
  // listed.
  std::vector<Index> views, found;
  Result r = rows.Referrers(group, eObjBlockView, views);
  for (size_t v = 0; r && v < views.size(); ++v) {
    std::vector<Index> drawings;
    // The list is passed on from call to call and from view to view, so this needs DisplayObjects
    // to add to it and not start it afresh.
    r = rows.DisplayObjects(views[v], DisplayKind::kCompData, found);
    if (r) r = rows.DisplayObjects(views[v], DisplayKind::kBusData, found);
    if (r) r = rows.Children(views[v], eObjQrlNet, drawings);
    for (size_t i = 0; r && i < drawings.size(); ++i) {
      const ObjectRow* row = nullptr;
      r = rows.Read(drawings[i], row);
      // Drawings without a net are left out; otherwise an empty Index would become a member.
      if (r && !row->ref.IsEmpty()) found.push_back(row->ref);
    }
  }
  // In Index order, each once (a sheet's members number in the ten thousands).
  std::sort(found.begin(), found.end());
  // unique drops only equal neighbours, hence the sort before it: {5, 3, 5} becomes {3, 5, 5} and
  // then {3, 5}. IsObjectContained needs the order too.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (r) members = std::move(found);
  return r;
}

Result GroupImpl::GetListObjects(ListT<Index>& objects) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> members;
  Result r = Load(row);
  // The group's row is loaded first, so a group that cannot be read fails here and is not taken
  // for one without members.
  if (r) r = GroupMembers(Rows(), index_, members);
  if (r) objects = ListT<Index>(std::move(members));
  return r;
}

Result GroupImpl::IsObjectContained(const Index& object, bool& contained) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> members;
  Result r = Load(row);
  if (r) r = GroupMembers(Rows(), index_, members);
  // The binary search works because GroupMembers returns its list sorted. The whole list is built
  // for this one answer, so to test many objects it is cheaper to call GetListObjects once and
  // search that.
  if (r) contained = std::binary_search(members.begin(), members.end(), object);
  return r;
}

Result BusImpl::GetListGroups(ListT<GroupInfo>& groups, EGroupType type) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> views;
  Result r = Load(row);
  // Goes the other way round from GroupMembers: from the bus to the views that hold a data record
  // for it, and from each view by its ref to the group.
  if (r) r = Rows().DisplayViews(index_, DisplayKind::kBusData, views);
  ListT<GroupInfo> list;
  for (size_t i = 0; r && i < views.size(); ++i) {
    const ObjectRow* view = nullptr;
    const ObjectRow* group = nullptr;
    r = Rows().Read(views[i], view);
    if (r) r = Rows().Read(view->ref, group);
    // The group's type is kept in the num column of its row. The list is gathered locally and
    // handed over at the end, so the caller's list stays as it was if a read fails half way.
    if (r && EGroupType(group->num) == type) list.Add(GroupInfo{group->index, group->name.str(), type, group->ref});
  }
  if (r) groups = std::move(list);
  return r;
}

namespace {

// Inside a write: puts the net into the pin's slots at the position (-2: a
// new last slot).
Result WriteConnection(const ObjectCore& core, const Index& pinIndex, const Index& netIndex, int32_t position) {
  // Both ways of connecting, Connect and ConnectPins, end here. The slots are read, changed in a
  // local copy and written back whole, so a failure on the way stores nothing.
  const ObjectRow* pin = nullptr;
  const ObjectRow* instance = nullptr;
  const ObjectRow* target = nullptr;
  std::vector<Index> slots;
  // ConnectPins passes plain Indexes that no handle has vouched for, so this is where their kind
  // is checked. A definition pin fails here.
  Result w = core.ReadOf(pinIndex, {eObjPin}, pin);
  if (w) w = core.ReadOf(netIndex, {eObjNet}, target);
  // An instance pin and a net carry their block's container (no two blocks
  // share one): the same container is the same block, and the instance,
  // which a large store's cache may have given up, is not read back.
  if (w && pin->container != target->container) {
    // Different containers alone do not prove different blocks, so the pin's component is read
    // after all and its parent compared with the net's.
    w = core.Rows().Read(pin->parent, instance);
    if (w && target->parent != instance->parent)
      return Fail(eCategoryModel, eCodeNoObject, "the net is not of the pin's block");
  }
  // Slots may have gaps, and the position decides what happens to them. Starting from {A, empty,
  // B}: -2 gives {A, empty, B, N}; position 1 fills the gap, {A, N, B}; position 0 is taken, so N
  // goes in before it and the rest move up, {N, A, empty, B}; position 5 is past the end, so the
  // list grows to six with gaps at 3 and 4. A net already in another slot is not looked for.
  if (w) w = core.Rows().PinSlots(pinIndex, slots);
  if (!w) return w;
  if (position == -2)
    slots.push_back(netIndex);
  else if (size_t(position) >= slots.size())
    slots.resize(size_t(position) + 1), slots.back() = netIndex;
  else if (slots[size_t(position)].IsEmpty())
    slots[size_t(position)] = netIndex;
  else
    slots.insert(slots.begin() + position, netIndex);
  // Connect bounds the position, but adding at the end or inserting before a taken slot can still
  // make a full list one too long, so the length is checked once the change is made.
  if (int64_t(slots.size()) > kMaxPinSlots) return InvalidArgument("the pin has too many connections");
  return core.Rows().WritePinSlots(pinIndex, slots);
}

}  // namespace

Result PinImpl::Connect(const ContainerT<INet const>& net, int32_t position) {
  if (IsDefinitionPin()) return WrongKind("definition pins have no connections");
  // Other negative values must stop here: WriteConnection casts the position to size_t, where -1
  // would turn into a huge number.
  if (position < 0 && position != -2) return InvalidArgument("a connection position is -2 or not negative");
  // Bounded before the slots are touched, because a position past the end makes WriteConnection
  // grow the list to position + 1 entries. The largest one allowed, kMaxPinSlots - 1, gives just
  // kMaxPinSlots.
  if (position >= kMaxPinSlots) return InvalidArgument("the connection position is too large");
  Index netIndex;
  Result r = IndexOfHandle(net, {eObjNet}, netIndex);
  return r ? Notified([&](EventObserver* o) { o->OnBeforeConnectivityChange(index_, netIndex, eConnect); },
                      [&]() { return WriteConnection(*this, index_, netIndex, position); },
                      [&](EventObserver* o) { o->OnAfterConnectivityChange(index_, netIndex, eConnect); })
           : r;
}

Result NetImpl::ConnectPins(const ListT<Index>& pins) {
  // The whole list is connected in one Write, in two passes: first the locks, then pin by pin the
  // notice before, the connection and the notice after. The first failure ends the work.
  return Write([&]() -> Result {
    Session& s = S();
    // Every pin's lock first: one held elsewhere connects nothing. The
    // locks are the call's own; a pin made in this transaction needs none.
    std::vector<std::pair<Index, uint64_t>> taken;
    Result r = Result::Success();
    for (size_t i = 0; r && i < pins.size(); ++i) {
      if (s.NewInTransaction(pins[i])) continue;
      uint64_t ticket = 0;
      r = s.AcquireLock(pins[i], ticket);
      // Only locks that were really obtained are noted with their tickets, so the release at the
      // end gives back those and no others.
      if (r) taken.emplace_back(pins[i], ticket);
    }
    EventHub& events = s.Events();
    const Index snapshot = scope_->GetSnapshot();
    for (size_t i = 0; r && i < pins.size(); ++i) {
      const Index& pin = pins[i];
      // Unlike After, this returns a result: when it is a failure, the pin is not connected and
      // the loop ends.
      r = events.Before(snapshot, [&](EventObserver* o) { o->OnBeforeConnectivityChange(pin, index_, eConnect); });
      if (r) r = WriteConnection(*this, pin, index_, -2);
      if (r) events.After(snapshot, [&](EventObserver* o) { o->OnAfterConnectivityChange(pin, index_, eConnect); });
    }
    // Reached after a failure too, because the loops above stop on r and do not return. An early
    // return added there would leave locks held.
    for (const auto& [pin, ticket] : taken) s.ReleaseLock(pin, ticket);
    return r;
  });
}

Result PinImpl::Disconnect(const ContainerT<INet const>& net) {
  if (IsDefinitionPin()) return WrongKind("definition pins have no connections");
  Index netIndex;
  Result r = IndexOfHandle(net, {eObjNet}, netIndex);
  return r ? Notified([&](EventObserver* o) { o->OnBeforeConnectivityChange(index_, netIndex, eDisconnect); },
                      [&]() -> Result {
    const ObjectRow* pin = nullptr;
    std::vector<Index> slots;
    // The row is not used further; the read makes sure the pin is still there and is of the right
    // kind.
    Result w = ReadOf(index_, {eObjPin}, pin);
    if (w) w = Rows().PinSlots(index_, slots);
    if (!w) return w;
    // Takes the first slot that holds the net; if the pin holds it in a second slot, that
    // connection stays. The slot is emptied and not cut out, so the nets behind it keep their
    // positions, and only empty slots at the end are dropped: {A, N, B} without N is {A, empty,
    // B}, and without B as well it is {A}.
    auto it = std::find(slots.begin(), slots.end(), netIndex);
    if (it == slots.end()) return Fail(eCategoryModel, eCodeNotConnected, "the pin is not connected to the net");
    *it = Index();
    while (!slots.empty() && slots.back().IsEmpty()) slots.pop_back();
    return Rows().WritePinSlots(index_, slots);
  },
                      [&](EventObserver* o) { o->OnAfterConnectivityChange(index_, netIndex, eDisconnect); })
           : r;
}

Result PinImpl::GetIterNetsConnected(IteratorT<INet const>& nets) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> slots;
  Result r = Load(row);
  // Asked after Load, so a pin that cannot be read reports that failure first.
  if (r && IsDefinitionPin()) return WrongKind("definition pins have no connections");
  if (r) r = Rows().PinSlots(index_, slots);
  if (r) nets = MakeIterator<INet, NetImpl>(scope_, std::move(slots));
  return r;
}

Result NetImpl::GetIterPinsConnected(IteratorT<IPin const>& pins) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // A net in two slots of one pin should not list the pin twice; kNetPins selects distinct pins
  // for that reason.
  if (r) r = Rows().NetPins(index_, list);
  if (r) pins = MakeIterator<IPin, PinImpl>(scope_, std::move(list));
  return r;
}

}  // namespace Pellan::detail

// ---- Opening and adding views ----

namespace Pellan {

using detail::BlockImpl;
using detail::BlockViewImpl;
using detail::CompImpl;
using detail::CompViewImpl;
using detail::ObjectRow;

namespace {

// The view of a block for a group (empty when it has none); inside a call.
Result FindBlockView(const BlockImpl& block, const Index& group, Index& view) {
  // A group can be shown by views of several blocks, so the referrers are narrowed down by parent.
  // Finding none is a success with an empty view, because the callers want opposite things:
  // AddBlockView needs there to be none, Init needs one.
  std::vector<Index> views;
  Result r = block.Rows().Referrers(group, eObjBlockView, views);
  view = Index();
  for (size_t i = 0; r && i < views.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = block.Rows().Read(views[i], row);
    if (r && row->parent == block.index_) view = views[i];
  }
  return r;
}

Result ForeignHandle() {
  return Result::Failure(eCategoryModel, eCodeInvalidArgument, "the handle holds no object of this database");
}

// A new view of the block for the group, its row's extra given.
Result AddBlockView(MutableContainerT<IBlockViewQrl>& view, const MutableContainerT<IBlock>& block,
                    const ContainerT<IGroup const>& group, const std::string& extra) {
  auto* impl = detail::ImplOf<BlockImpl>(block);
  Index groupIndex, added;
  // ImplOf gives null for a handle it cannot turn into a block object, and impl is used from here
  // on, so this must come first.
  if (impl == nullptr) return ForeignHandle();
  Result r = detail::IndexOfHandle(group, {eObjGroup}, groupIndex);
  if (r)
    r = impl->Write([&]() -> Result {
      const ObjectRow* row = nullptr;
      const ObjectRow* groupRow = nullptr;
      Index existing;
      // The group's row is not used below. Reading it keeps a view from being made for a group
      // that is gone or for an object of another kind.
      Result w = impl->ReadOf(groupIndex, {eObjGroup}, groupRow);
      if (w) w = impl->Rows().Read(impl->index_, row);
      // Looked up within the same Write as the insertion, so the answer still holds when the row
      // goes in. This is what keeps a block to one view per group, which FindBlockView relies on
      // when it returns a single Index.
      if (w) w = FindBlockView(*impl, groupIndex, existing);
      if (w && !existing.IsEmpty())
        return Result::Failure(eCategoryModel, eCodeViewExists, "the block has a view for the group");
      ObjectRow fresh;
      fresh.ref = groupIndex;
      // With nothing given the extra stays as the fresh row has it, and GetData then reports that
      // there is no sheet data.
      if (!extra.empty()) fresh.extra = extra;
      if (w) w = impl->InsertChild(*row, eObjBlockView, true, fresh);
      added = fresh.index;
      return w;
    });
  return r ? impl->Created<IBlockViewQrl, BlockViewImpl>(added, view) : r;
}

}  // namespace

Result IBlockViewQrl::Add(MutableContainerT<IBlockViewQrl>& view, const MutableContainerT<IBlock>& block,
                          const ContainerT<IGroup const>& group) {
  return AddBlockView(view, block, group, std::string());
}

Result IBlockViewQrl::Add(MutableContainerT<IBlockViewQrl>& view, const MutableContainerT<IBlock>& block,
                          const ContainerT<IGroup const>& group, const BlockDataQrl& data) {
  // Encoded before the write begins, and stored with the new row in one step, so the view is not
  // to be seen without its data.
  return AddBlockView(view, block, group, detail::EncodeRecord(data));
}

Result IBlockViewQrl::Init(ContainerT<IBlockViewQrl const>& view, const ContainerT<IBlock const>& block,
                           const ContainerT<IGroup const>& group) {
  const auto* impl = detail::ImplOf<BlockImpl>(block);
  Index groupIndex, found;
  const ObjectRow* row = nullptr;
  if (impl == nullptr) return ForeignHandle();
  Result r = detail::IndexOfHandle(group, {eObjGroup}, groupIndex);
  // Loading the block first makes an unreadable block fail as such and not as one without a view.
  if (r) r = impl->Load(row);
  if (r) r = FindBlockView(*impl, groupIndex, found);
  if (r && found.IsEmpty()) return Result::Failure(eCategoryModel, eCodeNotFound, "the block has no view for the group");
  if (r) view = ContainerT<IBlockViewQrl const>(impl->Make<BlockViewImpl>(found));
  return r;
}

Result ICompViewQrl::Add(MutableContainerT<ICompViewQrl>& view, const MutableContainerT<IComp>& definition) {
  auto* impl = detail::ImplOf<CompImpl>(definition);
  Index added;
  if (impl == nullptr) return ForeignHandle();
  // The type is part of the Index, so a placed component is refused without reading a row. It uses
  // the view of its definition, which Init finds for it.
  if (impl->index_.GetType() != eObjCompDef) return detail::WrongKind("only definitions have a view of their own");
  Result r = impl->Write([&]() -> Result {
    const ObjectRow* row = nullptr;
    std::vector<Index> existing;
    Result w = impl->Rows().Read(impl->index_, row);
    // One view to a definition: checked inside the write that adds it, so that Init may simply
    // take the first one it finds.
    if (w) w = impl->Rows().Children(impl->index_, eObjCompView, existing);
    if (w && !existing.empty())
      return Result::Failure(eCategoryModel, eCodeViewExists, "the definition has a view");
    // Unlike a block's view this one has no ref to set, since its parent alone says what it shows.
    ObjectRow fresh;
    if (w) w = impl->InsertChild(*row, eObjCompView, true, fresh);
    added = fresh.index;
    return w;
  });
  return r ? impl->Created<ICompViewQrl, CompViewImpl>(added, view) : r;
}

Result ICompViewQrl::Init(ContainerT<ICompViewQrl const>& view, const ContainerT<IComp const>& comp) {
  const auto* impl = detail::ImplOf<CompImpl>(comp);
  const ObjectRow* row = nullptr;
  std::vector<Index> views;
  if (impl == nullptr) return ForeignHandle();
  Result r = impl->Load(row);
  // Views hang under definitions. Given a definition its own Index is used, given a placed
  // component the ref of its row, which leads to the definition; both therefore open the same
  // view.
  if (r) r = impl->Rows().Children(row->Kind() == eObjCompDef ? row->index : row->ref, eObjCompView, views);
  if (r && views.empty()) return Result::Failure(eCategoryModel, eCodeNotFound, "the definition has no view");
  if (r) view = ContainerT<ICompViewQrl const>(impl->Make<CompViewImpl>(views.front()));
  return r;
}

// ---- The unique-id manager: views and what they hold ----

Result IUIDManager::GetQrlNet(ContainerT<INetQrl const>& net, const Index& index) const {
  // The kind list is what ties the Index to the interface: an Index of another type must not be
  // opened as a graphical net. The openers below do the same with their own kind.
  return detail::OpenObject<INetQrl, detail::NetQrlImpl>(scope_, index, {eObjQrlNet}, net);
}
Result IUIDManager::GetQrlBlockView(ContainerT<IBlockViewQrl const>& view, const Index& index) const {
  return detail::OpenObject<IBlockViewQrl, BlockViewImpl>(scope_, index, {eObjBlockView}, view);
}
Result IUIDManager::GetQrlCompView(ContainerT<ICompViewQrl const>& view, const Index& index) const {
  return detail::OpenObject<ICompViewQrl, CompViewImpl>(scope_, index, {eObjCompView}, view);
}
Result IUIDManager::GetQrlLine(ContainerT<ILineQrl const>& line, const Index& index) const {
  // Lines, rectangles, circles, arcs and texts share one class template, so the interface and the
  // kind must be given as a matching pair in each of these calls.
  return detail::OpenObject<ILineQrl, detail::GraphicImpl<ILineQrl>>(scope_, index, {eObjQrlLine}, line);
}
Result IUIDManager::GetQrlRect(ContainerT<IRectQrl const>& rectangle, const Index& index) const {
  return detail::OpenObject<IRectQrl, detail::GraphicImpl<IRectQrl>>(scope_, index, {eObjQrlRect}, rectangle);
}
Result IUIDManager::GetQrlCircle(ContainerT<ICircleQrl const>& circle, const Index& index) const {
  return detail::OpenObject<ICircleQrl, detail::GraphicImpl<ICircleQrl>>(scope_, index, {eObjQrlCircle}, circle);
}
Result IUIDManager::GetQrlArc(ContainerT<IArcQrl const>& arc, const Index& index) const {
  return detail::OpenObject<IArcQrl, detail::GraphicImpl<IArcQrl>>(scope_, index, {eObjQrlArc}, arc);
}
Result IUIDManager::GetQrlText(ContainerT<ITextQrl const>& text, const Index& index) const {
  return detail::OpenObject<ITextQrl, detail::GraphicImpl<ITextQrl>>(scope_, index, {eObjQrlText}, text);
}

}  // namespace Pellan
