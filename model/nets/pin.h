// A symbol pin (type 9): outer and body ends, side, pin flags and an internal
// reference count the host uses.
#pragma once

#include <cstdint>

#include "model/core/net_comp_or_pin.h"

class LINTARA_API pin : public net_comp_or_pin {
 public:
  // Pin flags: bit 0 sense (inverted pin), bit 1 pass-through, bits 2-4 carried.
  static constexpr uint32_t kSenseBit = 1u << 0;
  static constexpr uint32_t kPassThroughBit = 1u << 1;
  static constexpr uint32_t kPinFlagsMask = 0x1Fu;

  // Sides: where the pin points.
  enum Side : int8_t { SIDE_UP = 0, SIDE_DOWN = 1, SIDE_LEFT = 2, SIDE_RIGHT = 3 };

  // ---- Construction ----
  pin();
  // All pin fields, no texts, no owner block.
  pin(const pin& other);
  // All pin fields; this pin keeps its texts and owner block.
  pin& operator=(const pin& other);
  ~pin() override;

  // ---- Virtual operations ----
  object* CloneObject() const override;
  std::unique_ptr<IRelations> GetRelations() override;
  bool IsInsideBlockExtractArea() const override { return false; }
  // The pin's name: its label's display text, else its reference ("$<sheet>P<id>").
  void GetLabel(std::string& label) const override;

  // ---- Geometry ----
  int32_t GetX1() const noexcept { return x1_; }
  int32_t GetY1() const noexcept { return y1_; }
  int32_t GetX2() const noexcept { return x2_; }
  int32_t GetY2() const noexcept { return y2_; }
  // The outer end (where nets connect) and the end at the symbol body.
  void SetFirstEnd(int32_t x, int32_t y) noexcept {
    x1_ = x;
    y1_ = y;
  }
  void SetSecondEnd(int32_t x, int32_t y) noexcept {
    x2_ = x;
    y2_ = y;
  }
  int8_t GetSide() const noexcept { return side_; }
  void SetSide(int8_t side) noexcept { side_ = side; }
  int8_t GetReservedByte() const noexcept { return reservedByte_; }
  void SetReservedByte(int8_t value) noexcept { reservedByte_ = value; }
  int32_t GetReservedWord() const noexcept { return reservedWord_; }
  void SetReservedWord(int32_t value) noexcept { reservedWord_ = value; }

  // ---- Pin flags ----
  uint32_t GetPinFlags() const noexcept { return pinFlags_; }
  void SetPinFlags(uint32_t flags) noexcept {
    TouchNaming();
    pinFlags_ = flags & kPinFlagsMask;
  }
  bool IsSense() const noexcept { return (pinFlags_ & kSenseBit) != 0; }
  bool IsPassThrough() const noexcept { return (pinFlags_ & kPassThroughBit) != 0; }
  void SetPassThrough(bool on) noexcept {
    TouchNaming();
    pinFlags_ = on ? (pinFlags_ | kPassThroughBit) : (pinFlags_ & ~kPassThroughBit);
  }

  // ---- Internal reference count (the host's; the library never calls these) ----
  // Both return the count from before the change.
  int32_t InternalAddRef() noexcept { return refCount_++; }
  int32_t InterfalRelease() noexcept { return refCount_--; }
  int32_t GetIntegnalRefCount() const noexcept { return refCount_; }

  // ---- Copying ----
  // net_comp_or_pin::CopyState, the ends, reserved byte, side and pin flags.
  void CopyState(const pin& other);
  void ClearPinRelations() {}

 private:
  int32_t x1_ = 0, y1_ = 0;
  int32_t x2_ = 0, y2_ = 0;
  int8_t reservedByte_ = 0;
  int8_t side_ = 0;
  uint32_t pinFlags_ = 0;
  int32_t reservedWord_ = 0;
  int32_t refCount_ = 0;
};
