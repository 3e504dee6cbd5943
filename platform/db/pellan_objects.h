// Objects of the design database: blocks, sheet groups, component definitions
// and instances, pins, nets and buses. Every operation answers a Result and
// fills its out values only on success. The interfaces' own operations answer
// eCodeEmptyHandle: they are what an empty handle reaches, and a test double
// overrides only what it needs.
//
// Reads go through read-only handles (ContainerT), writes through locked ones
// (MutableContainerT, from LockerT::Lock or from the Add operations). Outside
// a transaction every write is atomic on its own. Listings are in creation
// order. Names compare byte-wise unless a search asks for eSearchIgnoreCase.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/pellan_handles.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_index.h"
#include "platform/db/pellan_result.h"
#include "platform/db/pellan_types.h"
#include "runtime/export.h"

namespace Pellan {

class ISnapshot;
class IBlock;
class IComp;
class IPin;
class INet;
class IBus;
class IFlatNet;

class LINTARA_API IObject {
 public:
  virtual ~IObject() = default;

  virtual Result GetIndex(Index& index) const;
  // The object's name: a block's, group's or definition's name, an instance's
  // definition name, a pin's name, a net's or bus's label.
  virtual Result GetName(String& name) const;
  // The object still exists.
  virtual bool IsValid() const;

  // A new writable object of the same identity holding a lock acquisition
  // (LockerT::Lock), and the giving up of that acquisition (LockerT::UnLock).
  virtual Result LockObject(std::shared_ptr<IObject>& locked) const;
  virtual Result UnLockObject();
  // Whether any client holds the object's lock, and who (this process's own
  // name when one of its clients does).
  virtual Result IsLocked(bool& locked, LockInfo& info) const;

 protected:
  static Result NoObject();
};

// A design block (a schematic with its sheets, or a symbol's child block).
class LINTARA_API IBlock : public IObject {
 public:
  virtual Result GetType(BitContainerT<EBlockType>& types) const;
  virtual Result SetType(const BitContainerT<EBlockType>& types);
  virtual Result IsTopLevel(bool& top) const;
  virtual Result SetAsTopLevel(bool top);
  // Refuses an empty name and one another block of the snapshot has.
  virtual Result SetName(const String& name);
  virtual Result GetParentSnapshot(ContainerT<ISnapshot const>& snapshot) const;

  // Block attributes (level 1); the first of a name is the one read.
  virtual Result GetAttribute(const String& name, String& value) const;
  virtual Result SetAttribute(const String& name, const String& value);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name);

  // Instances whose types meet the filter (an empty filter, or one holding
  // eCompTypeAny, lists all).
  virtual Result GetIterComps(IteratorT<IComp const>& comps, const BitContainerT<ECompType>& filter) const;
  virtual Result GetIterNets(IteratorT<INet const>& nets) const;
  virtual Result GetIterBuses(IteratorT<IBus const>& buses) const;
  // Instances whose label is the name, one entry each.
  virtual Result FindComp(ListT<CompInfo>& found, const String& name, const BitContainerT<ESearchParams>& params) const;
  // Groups of the type whose owner is this block.
  virtual Result GetListOwnedGroups(ListT<GroupInfo>& groups, EGroupType type) const;

  // A new instance of the definition, with one pin per definition pin.
  virtual Result AddComp(MutableContainerT<IComp>& comp, const ContainerT<IComp const>& definition,
                         const String& label);
  // Removes an instance of this block with its pins and attributes.
  virtual Result RemoveComp(const Index& comp);
  virtual Result AddNet(MutableContainerT<INet>& net, const String& label, const BitContainerT<ENetType>& types);
  virtual Result RemoveNet(const Index& net);
  virtual Result AddBus(MutableContainerT<IBus>& bus, const String& label);
  virtual Result RemoveBus(const Index& bus);
};

// A group of the snapshot (type 2: one sheet of a block).
class LINTARA_API IGroup : public IObject {
 public:
  // The first attribute of the name, of any level.
  virtual Result GetAttribute(const std::string& name, std::string& value) const;
  // Changes the first attribute of the name, or appends one of level 1.
  virtual Result SetAttribute(const std::string& name, const std::string& value);
  // The same for the attribute that holds the group's place among its
  // owner's groups: observers also hear a change of kind eChangeOrder.
  virtual Result SetOrderAttribute(const std::string& name, const std::string& value);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name);

  virtual Result SetName(const String& name);  // group names need not be unique
  virtual Result GetType(EGroupType& type) const;
  virtual Result GetOwner(Index& owner) const;
  virtual Result SetOwner(const Index& owner);

  // Members: the components and buses a view of the group places and the
  // nets it has graphical nets of, by kind and then in creation order.
  virtual Result GetListObjects(ListT<Index>& objects) const;
  virtual Result IsObjectContained(const Index& object, bool& contained) const;
};

// A component definition (Index type 11) or an instance of one in a block
// (type 7). An instance takes its name, partition, view name, child block and
// pins from its definition; its attribute list begins with the definition's
// level-1 attributes, followed by its own.
class LINTARA_API IComp : public IObject {
 public:
  virtual Result GetType(BitContainerT<ECompType>& types) const;
  virtual Result SetType(const BitContainerT<ECompType>& types);  // definitions
  virtual Result GetLabel(String& label) const;
  virtual Result SetLabel(const String& label);
  // Definitions: refuses an empty name, and a (partition, name, view) that
  // another definition has.
  virtual Result SetName(const String& name);
  virtual Result GetViewName(String& view) const;
  virtual Result SetViewName(const String& view);
  // The partition (library) of the definition; empty for none.
  virtual Result GetPartitionName(std::string& name) const;
  // An instance's definition; a definition answers itself.
  virtual Result GetDefinitionIndex(Index& definition) const;
  virtual Result GetParentBlock(ContainerT<IBlock const>& block) const;  // instances
  virtual Result GetListInstances(ListT<Index>& instances) const;        // definitions

  // The attribute of the name and level; an instance reads level 1 from its
  // definition.
  virtual Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const;
  // Changes the own attribute of the name and level, or appends one. An
  // instance cannot hold level 1.
  virtual Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  // Replaces the own attributes (an instance skips level-1 entries, which are
  // its definition's).
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name, EAttributeType type);
  virtual Result RemoveAttributes(EAttributeType type);

  virtual Result GetIterPins(IteratorT<IPin const>& pins) const;
  virtual Result GetPin(ContainerT<IPin const>& pin, const Index& index) const;
  // Definitions: every instance gains or loses its pin of the definition pin.
  virtual Result AddPin(MutableContainerT<IPin>& pin, const String& name, const BitContainerT<EPinType>& types);
  virtual Result RemovePin(const Index& pin);

  virtual Result GetChildBlock(ContainerT<IBlock const>& block) const;  // fails when there is none
  virtual Result SetChildBlock(const ContainerT<IBlock const>& block);  // definitions
  virtual Result DetachChildBlock();

  virtual Result GetInstanceForwardPCBFlag(EForwardPCBFlag& flag) const;  // instances
  virtual Result SetInstanceForwardPCBFlag(EForwardPCBFlag flag);
  // An instance's array members; a non-empty array adds eCompTypeArray to the
  // instance's types, an empty one takes it away.
  virtual Result GetArray(ListT<String>& members) const;
  virtual Result SetArray(const ListT<String>& members);
};

// A pin of a definition (Index type 9) or of an instance (type 10, mirroring
// one definition pin: its name and types are the definition pin's).
class LINTARA_API IPin : public IObject {
 public:
  virtual Result GetType(BitContainerT<EPinType>& types) const;
  virtual Result SetType(const BitContainerT<EPinType>& types);  // definition pins
  virtual Result SetName(const String& name);                    // definition pins
  virtual Result GetDefinitionIndex(Index& definition) const;    // a definition pin answers itself
  virtual Result GetParent(ContainerT<IComp const>& comp) const;

  virtual Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const;
  virtual Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name, EAttributeType type);
  virtual Result RemoveAttributes(EAttributeType type);

  virtual Result GetArrayConnectionCapacity(int32_t& capacity) const;
  virtual Result SetArrayConnectionCapacity(int32_t capacity);

  // ---- Connections (instance pins) ----
  // A pin's connections are numbered slots, each holding a net of the pin's
  // block or nothing (a hole, left by a disconnection or a removed net).
  // Position -2 appends; another position fills that slot (a hole, or a
  // slot past the end, with holes before it) or is inserted before the net
  // holding it.
  virtual Result Connect(const ContainerT<INet const>& net, int32_t position);
  // Empties the first slot holding the net; eCodeNotConnected when none does.
  virtual Result Disconnect(const ContainerT<INet const>& net);
  // One entry per slot up to the last filled one; a hole reads as an invalid
  // object.
  virtual Result GetIterNetsConnected(IteratorT<INet const>& nets) const;
};

// A net of a block: label, types, global flag and attributes (level 2).
class LINTARA_API INet : public IObject {
 public:
  virtual Result GetType(BitContainerT<ENetType>& types) const;
  virtual Result GetLabel(String& label) const;
  virtual Result SetLabel(const String& label);
  virtual Result IsGlobal(bool& global) const;
  virtual Result SetGlobal(bool global);
  virtual Result GetParentBlock(ContainerT<IBlock const>& block) const;

  virtual Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const;
  virtual Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name, EAttributeType type);

  // Buses listing this net, in creation order.
  virtual Result GetIterBusesConnected(IteratorT<IBus const>& buses) const;
  // Pins with a slot holding this net, each once, in creation order.
  virtual Result GetIterPinsConnected(IteratorT<IPin const>& pins) const;
  // Connects instance pins of the net's block, each at a new last slot (as
  // IPin::Connect with -2 does), in one atomic call with a connectivity
  // event pair per pin. Each pin is locked for the call: a pin another
  // client holds fails the call before anything is connected.
  virtual Result ConnectPins(const ListT<Index>& pins);
  // The net in a path whose block is the net's.
  virtual Result GetFlatNetInPath(ContainerT<IFlatNet const>& flat, const Index& path) const;
};

// A bus of a block: label, attributes (level 2) and its ordered list of nets.
class LINTARA_API IBus : public IObject {
 public:
  virtual Result GetLabel(String& label) const;
  virtual Result SetLabel(const String& label);
  virtual Result GetParentBlock(ContainerT<IBlock const>& block) const;

  virtual Result GetAttribute(const std::string& name, std::string& value) const;
  virtual Result SetAttribute(const std::string& name, const std::string& value);
  virtual Result GetAttributes(ListAttribute& attributes) const;
  virtual Result SetAttributes(const ListAttribute& attributes);
  virtual Result RemoveAttribute(const String& name);

  virtual Result GetIterNetsConnected(IteratorT<INet const>& nets) const;
  // The bus's nets become these, in this order (each net once, all of the
  // bus's block).
  virtual Result ReplaceNets(const ListT<ContainerT<INet const>>& nets);
  // Groups of the type whose view holds this bus's data.
  virtual Result GetListGroups(ListT<GroupInfo>& groups, EGroupType type) const;
};

}  // namespace Pellan
