// Events of the design database: an observer registered on a snapshot hears,
// synchronously and in registration order, every change made to that
// snapshot through any client of this process, before and after it; a throw
// from a before-handler cancels the change (the call answers a failed result
// and nothing is written). Changes made by other processes are not heard.
#pragma once

#include <cstdint>

#include "platform/db/pellan_index.h"
#include "platform/db/pellan_types.h"
#include "runtime/export.h"

namespace Pellan {

// Kind values of the events. Add and delete kinds name the kind of object;
// change kinds what changed; display kinds which display record.
enum EEventsAdd : int32_t {
  eAddOther = 48,
  eAddQrlNet = 49,  // a graphical net
  eAddBlock = 50,
  eAddComp = 51,  // an instance or definition
  eAddPin = 53,
  eAddBus = 54,
  eAddGroup = 55,
  eAddView = 56,
  eAddNet = 57,
  eAddGraphic = 58,
  eAddHierarchy = 59,  // a configuration, path, occurrence or flat net
};

enum EEventsDelete : int32_t {
  eDeleteBus = 4,
  eDeleteOther = 40,
  eDeleteBlock = 41,
  eDeleteComp = 42,
  eDeletePin = 43,
  eDeleteQrlNet = 44,
  eDeleteGroup = 45,
  eDeleteView = 46,
  eDeleteNet = 47,
  eDeleteGraphic = 39,
  eDeleteHierarchy = 38,
};

enum EEventsChange : int32_t {
  eChangeOrder = 6,       // a group's place among its owner's groups (a sheet's order)
  eChangeData = 13,       // the object's own record (a graphical net's, a graphic's, a view's)
  eChangeLabel = 21,      // a net's or bus's label, or a net's global flag
  eChangeName = 22,       // a block's, group's, definition's or pin's name, an instance's label
  eChangeType = 23,       // types, top-level flag, flattening mode
  eChangeRelation = 24,   // owner, child block, array, forward flag, bus nets
  eChangeQrlNetNet = 52,  // the net a graphical net belongs to
};

enum EEventsQrlDataChange : int32_t {
  eQrlCompData = 1,
  eQrlBusData = 2,
  eQrlCompLabel = 3,
  eQrlCompAttr = 5,
  eQrlBusLabel = 6,
  eQrlBusAttr = 7,
  eQrlNetAttr = 8,
  eQrlPinAttr = 9,
  eQrlGroupAttr = 10,
  eQrlPinData = 11,
  eQrlPinLabel = 12,
  eQrlDefAttr = 14,
};

enum EEventsConnectivity : int32_t {
  eConnect = 1,
  eDisconnect = 2,
};

// Observer of one snapshot's changes; every operation does nothing unless
// overridden. `cascaded` marks an event that a larger change caused (the pins
// of a removed instance, the graphics of a removed view).
class LINTARA_API EventObserver {
 public:
  virtual ~EventObserver();

  virtual void OnBeforeAdd(const Index& parent, const Index& object, int32_t kind, bool cascaded);
  virtual void OnBeforeDelete(const Index& parent, const Index& object, int32_t kind, bool cascaded);
  virtual void OnBeforeDeleteAll(const Index& parent, int32_t kind);
  virtual void OnBeforeChange(const Index& object, int32_t kind, bool cascaded);
  virtual void OnBeforeQrlDataChange(const Index& view, const Index& object, int32_t kind);
  virtual void OnBeforeConnectivityChange(const Index& pin, const Index& net, int32_t kind);
  virtual void OnBeforeSwap(const Index& first, const Index& second);
  virtual void OnBeforeImport(const Index& object);
  virtual void OnBeforeSetAttribute(const Index& object, const String& name, EAttributeType type);
  virtual void OnBeforeSetAttributes(const Index& object);
  virtual void OnBeforeRemoveAttribute(const Index& object, const String& name, EAttributeType type);
  virtual void OnBeforeRemoveAttributes(const Index& object, EAttributeType type);

  virtual void OnAfterAdd(const Index& parent, const Index& object, int32_t kind, bool cascaded);
  virtual void OnAfterDelete(const Index& parent, const Index& object, int32_t kind, bool cascaded);
  virtual void OnAfterDeleteAll(const Index& parent, int32_t kind);
  virtual void OnAfterChange(const Index& object, int32_t kind, bool cascaded);
  virtual void OnAfterQrlDataChange(const Index& view, const Index& object, int32_t kind);
  virtual void OnAfterConnectivityChange(const Index& pin, const Index& net, int32_t kind);
  virtual void OnAfterSwap(const Index& first, const Index& second);
  virtual void OnAfterImport(const Index& object);
  virtual void OnAfterSetAttribute(const Index& object, const String& name, EAttributeType type);
  virtual void OnAfterSetAttributes(const Index& object);
  virtual void OnAfterRemoveAttribute(const Index& object, const String& name, EAttributeType type);
  virtual void OnAfterRemoveAttributes(const Index& object, EAttributeType type);

  // Locks taken and given up by this process (user and host of the holder).
  virtual void OnLock(const Index& object, const String& user, const String& host);
  virtual void OnUnLock(const Index& object, const String& user, const String& host);
  virtual void OnMultiLock(const ListT<Index>& objects, const String& user, const String& host);
  virtual void OnMultiUnLock(const ListT<Index>& objects, const String& user, const String& host);
  // Transactions of the database (every snapshot's observers hear them); a
  // throw from OnBeforeTransaction refuses the transaction.
  virtual void OnBeforeTransaction();
  virtual void OnBeforeRollbackTransaction();
  virtual void OnAfterTransaction(bool committed);
};

}  // namespace Pellan
