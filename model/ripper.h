// A ripper: a component that joins signals of a bus to a net (or another
// bus); its signal map takes ripped-net signals to bus signals.
#pragma once

#include <map>

#include "model/component.h"

class bus;
class net;

class LINTARA_API ripper : public component {
 public:
  using SignalMap = std::map<int, int>;  // ripped-net signal -> bus signal

  // ---- Construction ----
  // A ripper placed with the given symbol block (Init), attached to nothing
  // yet: bus and ripped net are only recorded.
  ripper(block* symbol, int x, int y, bus* b, net* ripped, int orientation, bool busRipper);
  // With the generated ripper symbols (built with the ripper code).
  ripper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper);
  ripper(int x, int y, bus* b, net* ripped, int orientation, const SignalMap& map, bool busRipper);
  ripper(const ripper&) = delete;
  ripper& operator=(const ripper&) = delete;
  // Empties the map; does not detach from the bus (ClearRelations does).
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

  // ---- Members built with the ripper code ----
  int GetDirection() const;
  void GetPinPos(int* x, int* y) const;
  static void GetConnectionDisplacement(bool ripsBus, int orientation, int* dx, int* dy);
  void GetBusConnectionPoint(int* x, int* y) const;
  void UpdateJointSide();
  bool Transform(int kind);
  void Connect(int netSignal, int busSignal);
  void Connect(const SignalMap& map);
  void Connect();
  void ConnectByName();
  void Disconnect(const SignalMap& map);
  bool DisconnectInvalid();
  void SetSignalMap(const SignalMap& map);
  const char* NetSignal2BusSignal(int netSignal) const;
  int BusSignal2NetSignal(const char* name) const;

 private:
  net* net_ = nullptr;
  bus* bus_ = nullptr;
  bool busRipper_ = false;
  SignalMap map_;
  int number_ = 0;
};
