// Implementations of the views, their graphics and graphical nets. A view
// row hangs below its block (or definition) with a container of its own, so
// its graphics list in creation order; records live in the rows' extra field
// and in the display table, in the record encoding.
#pragma once

#include <algorithm>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/objects_impl.h"
#include "platform/db/pellan_views.h"
#include "platform/db/record_codec.h"

namespace Pellan::detail {

// A stored record, or eCodeDamaged when the bytes are not one.
template <class R>
Result DecodeStored(std::string_view bytes, R& record) {
  // The decoder's yes or no becomes a Result here, so callers can chain it behind the read that
  // fetched the bytes. A bad record is reported under the I/O category, which tells it apart from
  // the invalid-argument and wrong-kind errors a caller causes.
  if (DecodeRecord(bytes, record)) return Result::Success();
  return Fail(eCategoryIo, eCodeDamaged, "a stored record is damaged");
}

// The Index of the object a handle holds, which must be of one of the kinds;
// an empty handle is an invalid argument.
template <class H>
Result IndexOfHandle(const H& handle, std::initializer_list<EObjectType> kinds, Index& index) {
  // This test has to come first, because the next step dereferences the handle.
  if (handle.IsEmpty()) return InvalidArgument("the object handle is empty");
  Result r = handle->GetIndex(index);
  // The kind is looked at only when GetIndex succeeded, so an earlier failure passes through
  // unchanged. By then index is already filled: a rectangle's handle checked against a list
  // holding only eObjQrlLine returns the wrong-kind error, yet index names the rectangle. Callers
  // must therefore test the Result before they use index.
  if (r && std::find(kinds.begin(), kinds.end(), index.GetType()) == kinds.end())
    return WrongKind("the object is of another kind");
  return r;
}

// The implementation behind a handle of one of ours (null for a foreign or
// empty handle).
template <class Impl, class H>
Impl* ImplOf(const H& handle) {
  using Object = std::remove_const_t<std::remove_pointer_t<decltype(handle.Get())>>;
  // dynamic_cast cannot drop const, so the constness of the handle's pointer is stripped first;
  // for a handle to INet const, Object is plain INet. The result is writable even when the handle
  // was const, so the caller has to respect that itself. A null pointer passes through the cast as
  // null.
  return dynamic_cast<Impl*>(const_cast<Object*>(handle.Get()));
}

// Maps an interface to its row kind at compile time, so listing and adding cannot disagree about
// the kind. An interface without a line here gives eObjNone and no compile error, so a new kind of
// graphic needs its entry before Graphics or AddGraphic is used with it.
template <class Iface>
constexpr EObjectType GraphicKind() {
  if constexpr (std::is_same_v<Iface, ILineQrl>) return eObjQrlLine;
  if constexpr (std::is_same_v<Iface, IRectQrl>) return eObjQrlRect;
  if constexpr (std::is_same_v<Iface, ICircleQrl>) return eObjQrlCircle;
  if constexpr (std::is_same_v<Iface, IArcQrl>) return eObjQrlArc;
  if constexpr (std::is_same_v<Iface, ITextQrl>) return eObjQrlText;
  return eObjNone;
}

// One class serves all five simple graphics, which differ only in Iface::Record. The whole record
// sits encoded in the row's extra field, so changing a single value means GetData, an edit, then
// SetData with the complete record.
template <class Iface>
class GraphicImpl final : public ObjectImpl<Iface, GraphicImpl<Iface>> {
  using Base = ObjectImpl<Iface, GraphicImpl<Iface>>;

 public:
  using Record = typename Iface::Record;
  using Base::Base;

  // A graphic has no name of its own, so the answer is an empty string. The call still goes
  // through Read, whose Result is returned, so a failed read is not passed off as an empty name.
  Result GetName(String& name) const override {
    return this->Read([&](const ObjectRow&) { name.clear(); });
  }
  Result GetData(Record& data) const override {
    const ObjectRow* row = nullptr;
    // Load sets the row pointer, which is null until then, so extra may be touched only after
    // success.
    Result r = this->Load(row);
    return r ? DecodeStored(row->extra, data) : r;
  }
  Result SetData(const Record& data) override {
    // Replaces the stored bytes entirely; nothing of the former record is merged in.
    return this->Change([&](ObjectRow& row) { row.extra = EncodeRecord(data); });
  }
};

// Kept apart from GraphicImpl because this graphic also refers to a net, through GetNet and
// SetNet. GraphicKind has no entry for INetQrl, so the generic Graphics and AddGraphic helpers do
// not fit it.
class NetQrlImpl final : public ObjectImpl<INetQrl, NetQrlImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetData(NetDataQrl& data) const override;
  Result SetData(const NetDataQrl& data) override;
  Result GetNet(ContainerT<INet const>& net) const override;
  Result SetNet(const ContainerT<INet const>& net) override;
};

// What block and component views share: their graphics and display records.
template <class Iface, class Self>
class ViewImpl : public ObjectImpl<Iface, Self> {
  using Base = ObjectImpl<Iface, Self>;

 public:
  using Base::Base;

  // The element type of the iterator selects everything else: G is deduced from it, and G gives
  // both the row kind to list and the class that implements each element.
  Result GetIterLines(IteratorT<ILineQrl const>& lines) const override { return Graphics(lines); }
  Result GetIterRectangles(IteratorT<IRectQrl const>& rectangles) const override { return Graphics(rectangles); }
  Result GetIterCircles(IteratorT<ICircleQrl const>& circles) const override { return Graphics(circles); }
  Result GetIterArcs(IteratorT<IArcQrl const>& arcs) const override { return Graphics(arcs); }
  Result GetIterTexts(IteratorT<ITextQrl const>& texts) const override { return Graphics(texts); }
  // Here G is deduced from the output handle alone, since G::Record takes no part in deduction.
  // Passing the record of another graphic therefore does not compile unless it converts.
  Result AddLine(MutableContainerT<ILineQrl>& line, const LineDataQrl& data) override { return AddGraphic(line, data); }
  Result AddRectangle(MutableContainerT<IRectQrl>& rectangle, const RectDataQrl& data) override {
    return AddGraphic(rectangle, data);
  }
  Result AddCircle(MutableContainerT<ICircleQrl>& circle, const CircleDataQrl& data) override {
    return AddGraphic(circle, data);
  }
  Result AddArc(MutableContainerT<IArcQrl>& arc, const ArcDataQrl& data) override { return AddGraphic(arc, data); }
  Result AddText(MutableContainerT<ITextQrl>& text, const TextDataQrl& data) override {
    return AddGraphic(text, data);
  }
  Result RemoveByIndex(const Index& index) override;

  // ---- Display records (the caller has begun the read) ----
  template <class R>
  Result GetDisplay(const Index& object, DisplayKind kind, const String& name, const String& value, R& data) const;
  // Const although it writes, which lets the const helpers SetMemberDisplay and SetPinDisplay call
  // it.
  template <class R>
  Result SetDisplay(const Index& object, DisplayKind kind, const String& name, const String& value,
                    const R& data) const;
  // The one record of that key goes (none is no failure), with its events.
  Result RemoveDisplay(const Index& object, DisplayKind kind, const String& name, const String& value) const;

 protected:
  template <class G>
  Result Graphics(IteratorT<G const>& out) const {
    const ObjectRow* row = nullptr;
    std::vector<Index> list;
    // The row's content is not used; Load is called for its Result, which must be good before the
    // children are listed. Load and Rows need this-> because the base class depends on the
    // template parameters.
    Result r = this->Load(row);
    if (r) r = this->Rows().Children(this->index_, GraphicKind<G>(), list);
    // The indexes are gathered in full and then moved into the iterator. On failure out is left as
    // it was.
    if (r) out = MakeIterator<G, GraphicImpl<G>>(this->scope_, std::move(list));
    return r;
  }
  template <class G>
  Result AddGraphic(MutableContainerT<G>& out, const typename G::Record& data) {
    // Declared outside the callback because the new row is local to it, while its Index is needed
    // once the write is over.
    Index added;
    Result r = this->Write([&]() -> Result {
      const ObjectRow* view = nullptr;
      // The view's own row is read inside the write, as InsertChild needs it as the parent. If
      // this read fails, view must not be dereferenced, hence the test before the insert.
      Result w = this->Rows().Read(this->index_, view);
      ObjectRow row;
      row.extra = EncodeRecord(data);
      if (w) w = this->InsertChild(*view, GraphicKind<G>(), false, row);
      // Taken after InsertChild, which receives row and supplies its index. On failure the value
      // means nothing, and it is not used, because the Result is tested below.
      added = row.index;
      return w;
    });
    // The handle is made only after the whole write has succeeded. The template keyword is
    // required since Created is a member template of a dependent base; without it the angle
    // bracket would be read as less-than.
    return r ? this->template Created<G, GraphicImpl<G>>(added, out) : r;
  }
};

// Objects shown in a block view keep their display data per view, so the same component can look
// different in two views. GetMemberDisplay and SetMemberDisplay join the membership check in
// Member to the record access.
class BlockViewImpl final : public ViewImpl<IBlockViewQrl, BlockViewImpl> {
 public:
  using ViewImpl::ViewImpl;
  Result GetName(String& name) const override;
  Result GetData(BlockDataQrl& data) const override;
  Result SetData(const BlockDataQrl& data) override;
  Result GetBlock(ContainerT<IBlock const>& block) const override;
  Result GetGroup(ContainerT<IGroup const>& group) const override;
  Result GetIterNetsQrl(IteratorT<INetQrl const>& nets) const override;
  Result GetIterNetsQrl(IteratorT<INetQrl const>& nets, const ContainerT<INet const>& net) const override;
  Result AddNetQrl(MutableContainerT<INetQrl>& added, const ContainerT<INet const>& net,
                   const NetDataQrl& data) override;
  Result GetCompData(const ContainerT<IComp const>& comp, CompDataQrl& data) const override;
  Result SetCompData(const ContainerT<IComp const>& comp, const CompDataQrl& data) override;
  Result GetCompLabel(const ContainerT<IComp const>& comp, LabelDataQrl& data) const override;
  Result SetCompLabel(const ContainerT<IComp const>& comp, const LabelDataQrl& data) override;
  Result GetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value,
                     AttrDataQrl& data) const override;
  Result SetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value,
                     const AttrDataQrl& data) override;
  Result GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                    AttrDataQrl& data) const override;
  Result SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                    const AttrDataQrl& data) override;
  Result GetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value,
                    AttrDataQrl& data) const override;
  Result SetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value,
                    const AttrDataQrl& data) override;
  Result GetBusData(const ContainerT<IBus const>& bus, BusDataQrl& data) const override;
  Result SetBusData(const ContainerT<IBus const>& bus, const BusDataQrl& data) override;
  Result GetBusLabel(const ContainerT<IBus const>& bus, LabelDataQrl& data) const override;
  Result SetBusLabel(const ContainerT<IBus const>& bus, const LabelDataQrl& data) override;
  Result GetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value,
                    AttrDataQrl& data) const override;
  Result SetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value,
                    const AttrDataQrl& data) override;
  Result GetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                      AttrDataQrl& data) const override;
  Result SetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                      const AttrDataQrl& data) override;
  // Takes a bare Index where the attribute methods above take typed handles, so the compiler
  // cannot tell which kind of object is passed.
  Result RemoveAttrDisplay(const Index& object, const String& name, const String& value) override;

 private:
  // The Index of an object of this view's block (for a pin: of an instance
  // of the block) that a handle holds.
  template <class H>
  Result Member(const H& handle, EObjectType kind, Index& index) const;
  // The display record of such an object.
  template <class H, class R>
  Result GetMemberDisplay(const H& handle, EObjectType kind, DisplayKind display, const String& name,
                          const String& value, R& data) const {
    Index index;
    // Member both fills index and decides whether the object belongs here, so it has to run before
    // the lookup. When it fails, its error is returned and data stays untouched.
    Result r = Member(handle, kind, index);
    return r ? this->GetDisplay(index, display, name, value, data) : r;
  }
  // The handle type H does not determine kind, so the caller must pass the two in agreement. The
  // record type R is deduced from data, which lets one helper serve labels, attributes and the
  // other records.
  template <class H, class R>
  Result SetMemberDisplay(const H& handle, EObjectType kind, DisplayKind display, const String& name,
                          const String& value, const R& data) const {
    Index index;
    Result r = Member(handle, kind, index);
    // Without the check first, a record could be stored for an object outside this view's block.
    return r ? this->SetDisplay(index, display, name, value, data) : r;
  }
  // The Index of the view's own group that a handle holds.
  Result ViewGroup(const ContainerT<IGroup const>& group, Index& index) const;
};

// Works for a single definition, so GetAttr, SetAttr and RemoveAttr need no object argument, while
// the pin methods take a handle that has to be checked by DefinitionPin.
class CompViewImpl final : public ViewImpl<ICompViewQrl, CompViewImpl> {
 public:
  using ViewImpl::ViewImpl;
  Result GetName(String& name) const override;
  Result GetData(CompDefDataQrl& data) const override;
  Result SetData(const CompDefDataQrl& data) override;
  Result GetPinData(const ContainerT<IPin const>& pin, PinDataQrl& data) const override;
  Result SetPinData(const ContainerT<IPin const>& pin, const PinDataQrl& data) override;
  Result GetPinLabel(const ContainerT<IPin const>& pin, LabelDataQrl& data) const override;
  Result SetPinLabel(const ContainerT<IPin const>& pin, const LabelDataQrl& data) override;
  Result GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                    AttrDataQrl& data) const override;
  Result SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                    const AttrDataQrl& data) override;
  Result GetAttr(const String& name, const String& value, AttrDataQrl& data) const override;
  Result SetAttr(const String& name, const String& value, const AttrDataQrl& data) override;
  Result RemoveAttr(const String& name, const String& value) override;
  Result RemovePinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value) override;

 private:
  // The Index of a pin of this view's definition.
  Result DefinitionPin(const ContainerT<IPin const>& pin, Index& index) const;
  // The display record of such a pin.
  template <class R>
  Result GetPinDisplay(const ContainerT<IPin const>& pin, DisplayKind display, const String& name,
                       const String& value, R& data) const {
    Index index;
    Result r = DefinitionPin(pin, index);
    // A pin that DefinitionPin refuses ends the call here, with data unchanged. Index, display,
    // name and value together pick the record.
    return r ? GetDisplay(index, display, name, value, data) : r;
  }
  template <class R>
  Result SetPinDisplay(const ContainerT<IPin const>& pin, DisplayKind display, const String& name,
                       const String& value, const R& data) const {
    Index index;
    Result r = DefinitionPin(pin, index);
    // The same order guards the write: nothing is stored unless DefinitionPin accepted the pin and
    // filled index.
    return r ? SetDisplay(index, display, name, value, data) : r;
  }
};

// Group membership and a bus's groups, from the views' records.
Result GroupMembers(RowStore& rows, const Index& group, std::vector<Index>& members);

}  // namespace Pellan::detail
