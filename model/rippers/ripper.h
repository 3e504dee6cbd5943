// A ripper: a component that joins signals of a bus to a net (or another
// bus); its signal map takes ripped-net signals to bus signals.
#pragma once

#include <list>
#include <map>

#include "model/nets/component.h"

class bus;
class net;
class object;
class segment;
struct joint;

class LINTARA_API ripper : public component {
 public:
  using SignalMap = std::map<int, int>;  // ripped-net signal -> bus signal

  // ---- Construction ----
  // A ripper placed with the given symbol block (Init), attached to nothing
  // yet: bus and ripped net are only recorded.
  ripper(block* symbol, int x, int y, bus* b, net* ripped, int orientation, bool busRipper);
  // On a cached generated symbol: the plain bus-ripper symbol for a bus
  // ripper, else the ripper symbol; the map form then picks the symbol that
  // suits its map.
  ripper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper);
  ripper(int x, int y, bus* b, net* ripped, int orientation, const SignalMap& map, bool busRipper);
  ripper(const ripper&) = delete;
  ripper& operator=(const ripper&) = delete;
  // Detached from its bus (ClearRipperRelations), the map emptied.
  ~ripper() override;

  // ---- Virtual operations ----
  component* Clone() const override { return nullptr; }
  int Move(int dx, int dy, CTransformation& t) override;
  int Delete() override { return 0; }
  int Delete(bool) { return 0; }
  bool IsRipper() const override { return true; }

  // Symbol := the block (one reference added); unstretched, unscaled, no
  // cabling codes, at (x, y) with the orientation; box computed; a new number.
  void Init(block* symbol, int x, int y, int orientation);
  static int CreateUniqueRipperNumber();

  // ---- Accessors ----
  net* GetNet() noexcept { return net_; }
  const net* GetNet() const noexcept { return net_; }
  bus* GetBus() noexcept { return bus_; }
  const bus* GetBus() const noexcept { return bus_; }
  void AttachBus(bus* b) noexcept { bus_ = b; }
  void AttachNet(net* n) noexcept { net_ = n; }
  bool SetNet(net* n) noexcept {
    net_ = n;
    return true;
  }
  bool IsBusRipper() const noexcept { return busRipper_; }
  SignalMap& GetSignalMap() noexcept { return map_; }
  const SignalMap& GetSignalMap() const noexcept { return map_; }
  int GetRipperNr() const noexcept { return number_; }
  static int GetSymbolOffset() { return 80; }
  static int GetSymbolSize() { return 5; }
  static bool VerifySymbol() { return true; }
  segment* GetBusSegment() const { return nullptr; }
  bool IsNetSelected() const { return false; }
  bool IsBusSelected() const { return false; }
  static const char* GetRipperSignalInfoAttributeName() { return "RipperSignalInfo"; }

  // ---- Signal map ----
  void Disconnect(int netSignal) { map_.erase(netSignal); }
  void DisconnectAll() { map_.clear(); }
  // map[netSignal], or -1.
  int NetSignal2BusSignalId(int netSignal) const;
  // The first key (in key order) whose value is busSignal, or -1.
  int BusSignal2NetSignal(int busSignal) const;

  // ---- Copying (built with the relations code) ----
  // A new ripper at (0, 0) on no bus and no net, carrying this one's state.
  object* CloneObject() const override;
  // A RipperRelations of this ripper.
  std::unique_ptr<IRelations> GetRelations() override;
  // The component's relations cleared, then ClearRipperRelations.
  void ClearRelations() override;
  // Detached from its bus's segment lists; bus and ripped net cleared.
  void ClearRipperRelations();
  // Detached, component::CopyState, the id; left on no bus and no net with
  // an empty map (the relations object restores the attachment).
  int CopyState(const ripper& other);
  using component::CopyState;

  bool operator==(const ripper& other) const { return component::operator==(other); }
  void RegisterConnectivityUpdate() {}
  void SetupBitTextPosition() {}
  void RebuildSignalAttributes() {}

  // ---- Placement and geometry ----
  // Side of the pin from the orientation: 0 top, 1 bottom, 2 left, 3 right.
  int GetDirection() const;
  // The first connection record's pin on the sheet (no scale or stretch);
  // the outputs stay unchanged without a record.
  void GetPinPos(int* x, int* y) const;
  // d = 5 for a ripped bus, else 0, written into the one output that the
  // orientation moves; the other output is left as it is.
  static void GetConnectionDisplacement(bool ripsBus, int orientation, int* dx, int* dy);
  void GetBusConnectionPoint(int* x, int* y) const;
  // The side bits of every joint of the first record become the direction.
  void UpdateJointSide();
  // Kind 4 mirrors (directions 2 and 3 only), kind 6 flips (0 and 1 only);
  // false, nothing changed, otherwise.
  bool Transform(int kind);
  segment* GetNetSegment() const;
  bool SetNetFromConnection();
  void CheckRipperPos();
  // Moves the ripper onto the nearest horizontal or vertical bus segment of
  // the listed objects; false when none lies across or along it.
  bool SetNearestBus(const std::list<object*>& objects);

  // ---- Signal map and symbol ----
  void Connect(int netSignal, int busSignal);
  void Connect(const SignalMap& map);
  void Connect();
  void ConnectByName();
  void Disconnect(const SignalMap& map);
  bool DisconnectInvalid();
  void SetSignalMap(const SignalMap& map);
  // The bus member name of the mapped bus signal; null when unmapped or out
  // of the bus's range.
  const char* NetSignal2BusSignal(int netSignal) const;
  // The first key whose bus member text is this very pointer, or -1.
  int BusSignal2NetSignal(const char* name) const;
  // Both sides buses of n signals; every k maps to k (identity) or n-1-k.
  bool IsIdentitySignalMap() const;
  bool IsReversedSignalMap() const;

 protected:
  void Mirror();
  void Flip();

 private:
  // The bus-ripper symbol variant the map calls for (ripped buses only).
  void DecideSymbol();

  net* net_ = nullptr;
  bus* bus_ = nullptr;
  bool busRipper_ = false;
  SignalMap map_;
  int number_ = 0;
};

// Always true: the pin connection of a ripper needs no extra work.
LINTARA_API bool MakeRipperPinConnection(ripper* r, net* n, joint* j, segment* s);
// True when neither end joint of the segment (an end or junction joint, bus
// types included) lies within the box size plus the margin of (x, y).
LINTARA_API bool can_rip_bus(const segment* s, int x, int y, int margin);
