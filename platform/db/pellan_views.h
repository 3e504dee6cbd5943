// Views of the design database: the graphic view of one sheet of a block (one
// per block and sheet group) and of a component definition (one per
// definition), their graphics, graphical nets, and the display records that
// place components, buses, pins, labels and attributes in them.
//
// Display records are keyed by (view, object) and, for attributes, by the
// attribute's name and value too; setting one replaces it. Removing an object
// removes its display records; an attribute's go on their own
// (RemoveAttrDisplay). A group's members are the components and
// buses a view of it places and the nets it has graphical nets of.
#pragma once

#include "platform/db/pellan_objects.h"
#include "platform/db/pellan_records.h"
#include "runtime/export.h"

namespace Pellan {

// A graphic of a view holding one record.
template <class R>
class IViewGraphicT : public IObject {
 public:
  using Record = R;
  virtual Result GetData(R&) const { return NoObject(); }
  virtual Result SetData(const R&) { return NoObject(); }
};

class LINTARA_API ILineQrl : public IViewGraphicT<LineDataQrl> {};
class LINTARA_API IRectQrl : public IViewGraphicT<RectDataQrl> {};
class LINTARA_API ICircleQrl : public IViewGraphicT<CircleDataQrl> {};
class LINTARA_API IArcQrl : public IViewGraphicT<ArcDataQrl> {};
class LINTARA_API ITextQrl : public IViewGraphicT<TextDataQrl> {};

// A graphical net: one drawing of a net in a block view. Once its net is
// removed it has none, and GetNet answers eCodeNoNet.
class LINTARA_API INetQrl : public IObject {
 public:
  virtual Result GetData(NetDataQrl& data) const;
  // Refuses a record whose segments refer past its joint list.
  virtual Result SetData(const NetDataQrl& data);
  virtual Result GetNet(ContainerT<INet const>& net) const;
  // Moves the graphical net to another net of the view's block.
  virtual Result SetNet(const ContainerT<INet const>& net);
};

// What both kinds of view hold: graphics, each kind listed in creation order.
class LINTARA_API IViewQrl : public IObject {
 public:
  virtual Result GetIterLines(IteratorT<ILineQrl const>& lines) const;
  virtual Result GetIterRectangles(IteratorT<IRectQrl const>& rectangles) const;
  virtual Result GetIterCircles(IteratorT<ICircleQrl const>& circles) const;
  virtual Result GetIterArcs(IteratorT<IArcQrl const>& arcs) const;
  virtual Result GetIterTexts(IteratorT<ITextQrl const>& texts) const;
  virtual Result AddLine(MutableContainerT<ILineQrl>& line, const LineDataQrl& data);
  virtual Result AddRectangle(MutableContainerT<IRectQrl>& rectangle, const RectDataQrl& data);
  virtual Result AddCircle(MutableContainerT<ICircleQrl>& circle, const CircleDataQrl& data);
  virtual Result AddArc(MutableContainerT<IArcQrl>& arc, const ArcDataQrl& data);
  virtual Result AddText(MutableContainerT<ITextQrl>& text, const TextDataQrl& data);
  // Removes a graphic or graphical net of this view.
  virtual Result RemoveByIndex(const Index& index);
};

// The view of one sheet (group) of a block.
class LINTARA_API IBlockViewQrl : public IViewQrl {
 public:
  // A new view of the block for the group, locked; eCodeViewExists when the
  // block has one for that group.
  static Result Add(MutableContainerT<IBlockViewQrl>& view, const MutableContainerT<IBlock>& block,
                    const ContainerT<IGroup const>& group);
  // The same, with its sheet data (as SetData) written with it.
  static Result Add(MutableContainerT<IBlockViewQrl>& view, const MutableContainerT<IBlock>& block,
                    const ContainerT<IGroup const>& group, const BlockDataQrl& data);
  // The block's existing view for the group; eCodeNotFound when it has none.
  static Result Init(ContainerT<IBlockViewQrl const>& view, const ContainerT<IBlock const>& block,
                     const ContainerT<IGroup const>& group);

  virtual Result GetData(BlockDataQrl& data) const;
  virtual Result SetData(const BlockDataQrl& data);
  virtual Result GetBlock(ContainerT<IBlock const>& block) const;
  virtual Result GetGroup(ContainerT<IGroup const>& group) const;

  // ---- Graphical nets ----
  // All graphical nets of the view, or those of one net.
  virtual Result GetIterNetsQrl(IteratorT<INetQrl const>& nets) const;
  virtual Result GetIterNetsQrl(IteratorT<INetQrl const>& nets, const ContainerT<INet const>& net) const;
  virtual Result AddNetQrl(MutableContainerT<INetQrl>& added, const ContainerT<INet const>& net,
                           const NetDataQrl& data);

  // ---- Display records of the block's objects ----
  virtual Result GetCompData(const ContainerT<IComp const>& comp, CompDataQrl& data) const;
  virtual Result SetCompData(const ContainerT<IComp const>& comp, const CompDataQrl& data);
  virtual Result GetCompLabel(const ContainerT<IComp const>& comp, LabelDataQrl& data) const;
  virtual Result SetCompLabel(const ContainerT<IComp const>& comp, const LabelDataQrl& data);
  virtual Result GetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value,
                             AttrDataQrl& data) const;
  virtual Result SetCompAttr(const ContainerT<IComp const>& comp, const String& name, const String& value,
                             const AttrDataQrl& data);
  virtual Result GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                            AttrDataQrl& data) const;
  virtual Result SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                            const AttrDataQrl& data);
  virtual Result GetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value,
                            AttrDataQrl& data) const;
  virtual Result SetNetAttr(const ContainerT<INet const>& net, const String& name, const String& value,
                            const AttrDataQrl& data);
  virtual Result GetBusData(const ContainerT<IBus const>& bus, BusDataQrl& data) const;
  virtual Result SetBusData(const ContainerT<IBus const>& bus, const BusDataQrl& data);
  virtual Result GetBusLabel(const ContainerT<IBus const>& bus, LabelDataQrl& data) const;
  virtual Result SetBusLabel(const ContainerT<IBus const>& bus, const LabelDataQrl& data);
  virtual Result GetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value,
                            AttrDataQrl& data) const;
  virtual Result SetBusAttr(const ContainerT<IBus const>& bus, const String& name, const String& value,
                            const AttrDataQrl& data);
  // Attributes of the view's own sheet group.
  virtual Result GetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                              AttrDataQrl& data) const;
  virtual Result SetGroupAttr(const ContainerT<IGroup const>& group, const String& name, const String& value,
                              const AttrDataQrl& data);
  // Removes the display records of an attribute (its name and value) of an
  // object of the block or of the view's group, whatever the owner's kind;
  // a record that is not there is no failure.
  virtual Result RemoveAttrDisplay(const Index& object, const String& name, const String& value);
};

// The view of a component definition (an instance handle names its
// definition's view).
class LINTARA_API ICompViewQrl : public IViewQrl {
 public:
  // A new view of the definition, locked; eCodeViewExists when it has one.
  static Result Add(MutableContainerT<ICompViewQrl>& view, const MutableContainerT<IComp>& definition);
  // The definition's existing view; eCodeNotFound when it has none.
  static Result Init(ContainerT<ICompViewQrl const>& view, const ContainerT<IComp const>& comp);

  virtual Result GetData(CompDefDataQrl& data) const;
  virtual Result SetData(const CompDefDataQrl& data);
  // Pins of the view's definition.
  virtual Result GetPinData(const ContainerT<IPin const>& pin, PinDataQrl& data) const;
  virtual Result SetPinData(const ContainerT<IPin const>& pin, const PinDataQrl& data);
  virtual Result GetPinLabel(const ContainerT<IPin const>& pin, LabelDataQrl& data) const;
  virtual Result SetPinLabel(const ContainerT<IPin const>& pin, const LabelDataQrl& data);
  virtual Result GetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                            AttrDataQrl& data) const;
  virtual Result SetPinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value,
                            const AttrDataQrl& data);
  // Attributes of the definition.
  virtual Result GetAttr(const String& name, const String& value, AttrDataQrl& data) const;
  virtual Result SetAttr(const String& name, const String& value, const AttrDataQrl& data);
  // Remove the display record of an attribute (its name and value) of the
  // definition or of one of its pins; a record that is not there is no
  // failure. Records are keyed by value: a value changed or removed leaves
  // its old record behind unless it goes so.
  virtual Result RemoveAttr(const String& name, const String& value);
  virtual Result RemovePinAttr(const ContainerT<IPin const>& pin, const String& name, const String& value);
};

}  // namespace Pellan
