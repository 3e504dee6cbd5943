// A placed instance (type 7) of a symbol block: placement, one connection per
// symbol pin, box, dates, colours, cabling codes and board-forwarding state.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "model/core/net_comp_or_pin.h"

class CTransformation;
class net;
class pin;
class segment;
struct cell;
struct connection;
struct joint;
struct HopInfo;
struct PassThroughCache;
struct tagLABELPROP;

namespace Qrl {
class IPartitionPathSolver;
}

class LINTARA_API component : public net_comp_or_pin {
 public:
  // Forward-to-board state of an instance (2 when made).
  enum EInstanceForwardPCB : int32_t { eFwdOn = 0, eFwdOff = 1, eFwdUnset = 2 };

  static constexpr uint8_t kNoCableType = 255;
  static constexpr int8_t kNoCablingObjType = -1;  // all bits set

  // ---- Construction ----
  component();
  component(const component&) = delete;
  component& operator=(const component&) = delete;
  // Frees the date, the connections (with their entries), the symbol
  // reference, the occurrence date items and the cached label.
  ~component() override;

  // ---- Virtual operations ----
  // A new component made a copy with CopyState.
  object* CloneObject() const override;
  std::unique_ptr<IRelations> GetRelations() override;
  bool IsInsideBlockExtractArea() const override { return false; }
  // ClearNCPRelations, then ClearComponentRelations.
  void ClearRelations() override;
  // The first label that belongs to no pin.
  text* GetLabelStruct() const override;
  // The own label's display text, else the component's reference.
  void GetLabel(std::string& label) const override;
  virtual component* Clone() const { return nullptr; }
  virtual int Move(int dx, int dy, CTransformation& t);
  virtual int Delete() { return 0; }
  virtual bool IsRipper() const { return false; }
  // Selects every attached text.
  virtual void SelectAllAssocTexts();

  // ---- Placement ----
  int32_t GetX() const noexcept { return x_; }
  int32_t GetY() const noexcept { return y_; }
  void SetPosition(int32_t x, int32_t y) noexcept {
    x_ = x;
    y_ = y;
  }
  int8_t GetOrientation() const noexcept { return orientation_; }
  void SetOrientation(int8_t o) noexcept { orientation_ = o; }
  float GetScale() const noexcept { return scale_; }
  void SetScale(float s) noexcept { scale_ = s; }
  double GetStretchX() const noexcept { return rare_ != nullptr ? rare_->stretchX : 1.0; }
  double GetStretchY() const noexcept { return rare_ != nullptr ? rare_->stretchY : 1.0; }
  void SetStretch(double sx, double sy);
  // The symbol block; the component holds one reference on it.
  block* GetSymbol() const noexcept { return symbol_; }
  // Takes a reference on the new symbol and gives up the old one.
  void SetSymbol(block* symbol);
  // The bounding box on the sheet (kept by q_set_comp_mbb).
  void GetBox(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const noexcept {
    x1 = box_[0];
    y1 = box_[1];
    x2 = box_[2];
    y2 = box_[3];
  }
  void SetBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) noexcept {
    box_[0] = x1;
    box_[1] = y1;
    box_[2] = x2;
    box_[3] = y2;
  }

  // ---- Connections ----
  connection* GetConnections() const noexcept { return connections_; }
  // Replaces the head of the list (the records stay the caller's business).
  // Every record of the list is marked as this component's.
  void SetConnections(connection* c) noexcept;
  // The first record of the pin / of the pin with that id, or null. A short
  // list is searched in place; a long one through an index built on first
  // use: the list changes only through SetConnections, PushConnection and
  // the flat connection functions.
  connection* GetConnection(const pin* p) const;
  connection* FindConnectionByPinId(int32_t pinId) const;
  // Pushes a record at the head of the list.
  void PushConnection(connection* c);
  void InvalidateConnectionIndex() const noexcept {
    if (rare_ == nullptr) return;
    rare_->index.reset();
    rare_->passThrough.reset();
  }
  // The pass-through pin groups kept across walks; dropped with the index,
  // whenever the connection list changes.
  std::shared_ptr<PassThroughCache>& PassThroughSlot() const { return Rare().passThrough; }

  // ---- Fields ----
  uint8_t GetFlagByte() const noexcept { return flagByte_; }
  void SetFlagByte(uint8_t v) noexcept { flagByte_ = v; }
  int32_t GetArrayCount() const noexcept { return arrayCount_; }
  void SetArrayCount(int32_t n) noexcept { arrayCount_ = n; }
  int32_t GetReservedWord(int i) const noexcept { return rare_ != nullptr ? rare_->reserved[i % 3] : 0; }
  void SetReservedWord(int i, int32_t v);
  const char* GetDate() const noexcept { return date_; }
  // Takes over the text (released with qStringFree); the previous one is freed.
  void SetDateOwned(char* date);
  int32_t GetOod() const noexcept { return ood_; }
  void SetOod(int32_t v) noexcept { ood_ = v; }
  HopInfo* GetOccurrenceDateItems() const noexcept { return rare_ != nullptr ? rare_->hopItems : nullptr; }
  // The list's head to change it.
  HopInfo*& OccurrenceDateItems() { return Rare().hopItems; }
  std::list<void*>& GetReservedList() { return Rare().reservedList; }
  bool HasReservedItems() const noexcept { return rare_ != nullptr && !rare_->reservedList.empty(); }
  char* GetCachedLabel() const noexcept { return cachedLabel_; }
  // Takes over the text (released with qStringFree); the previous one is freed.
  void SetCachedLabel(char* label);
  uint8_t GetCableType() const noexcept { return cableType_; }
  void SetCableType(uint8_t t) noexcept { cableType_ = t; }
  char GetCablingObjType() const noexcept { return static_cast<char>(cablingObjType_); }
  void SetCablingObjType(char t) noexcept { cablingObjType_ = static_cast<int8_t>(t); }
  int GetOwnCompColor() const noexcept { return compColor_; }
  void SetCompColor(int c) noexcept { compColor_ = c; }
  int GetMarkupColor() const noexcept { return markupColor_; }
  void SetMarkupColor(int c) noexcept { markupColor_ = c; }
  bool isCrossed() const noexcept { return crossed_; }
  void setCrossed(bool c) noexcept { crossed_ = c; }
  bool CopyConfigAttributes() const noexcept { return copyConfig_; }
  void SetCopyConfigAttributes(bool c) noexcept { copyConfig_ = c; }
  bool IsHighlighted() const noexcept { return highlighted_; }
  void Highlight() noexcept { highlighted_ = true; }
  void UnHighlight() noexcept { highlighted_ = false; }
  EInstanceForwardPCB GetInstanceForwardPCB() const noexcept { return forwardPCB_; }
  void SetInstanceForwardPCB(EInstanceForwardPCB v) noexcept { forwardPCB_ = v; }
  // Both forwarded to the symbol block (false without one).
  bool GetNeedRefresh() const;
  bool CheckNeedRefresh(const Qrl::IPartitionPathSolver* solver);

  // ---- Members built with the component code ----
  int GetCompColor() const;
  connection* GetCorrectConnection(int side) const;
  connection* GetCorrespondingPassThroughConnection(const connection* c) const;
  void GetPassThroughConnections(std::list<connection*>& out) const;
  text* FindInstanceAttribute(const char* name) const;
  text* FindDefinitionAttribute(const char* name);
  const text* FindDefinitionAttribute(const char* name) const;
  void GetAttributes(std::list<text*>& out, const cell* filter, bool include) const;
  bool GetComponentLabel(std::string& out) const;
  void SetLabel(const std::string& label);
  bool HaveInheritableLabel(bool noLabel) const;
  bool IsGSNComponent() const;
  bool IsPortComponent() const;
  void OnCompositeDeleted();
  bool RotateComponent(segment*, joint*, pin*) { return true; }
  int CopyState(const component& other);
  void ClearComponentRelations();
  bool operator==(const component& other) const;
  // Each distinct net reached by the records (ordered by pointer).
  void GetConnectedNets(std::list<net*>& out) const;
  // The same for the records whose pin is named exactly so.
  void GetConnectedNetsToPinName(const char* pinName, std::list<net*>& out) const;
  // Lets the connected nets inherit the component's global signal name.
  void UpdateConnectedNetsLabel(bool unused);
  // The same for the nets whose label equals the old label ignoring case.
  void UpdateConnectedNetsLabel(bool unused, const std::string& oldLabel);

 private:
  // Index of a long connection list (first record per pin and per pin id);
  // none while the list is short or changed.
  struct ConnectionIndex {
    std::unordered_map<const pin*, connection*> byPin;
    std::unordered_map<int32_t, connection*> byPinId;
  };
  // What few components use, made on first use: a stretch, the reserved
  // words and list, the occurrence date items, and the caches of a long
  // connection list and of pass-through pins. A large sheet holds many
  // placed gates that need none of it.
  struct RareFields {
    double stretchX = 1.0, stretchY = 1.0;
    int32_t reserved[3] = {0, 0, 0};
    HopInfo* hopItems = nullptr;
    std::list<void*> reservedList;
    std::unique_ptr<ConnectionIndex> index;
    std::shared_ptr<PassThroughCache> passThrough;
  };
  RareFields& Rare() const;

  // Wide fields first, then the narrow ones, so that none leaves a gap.
  block* symbol_ = nullptr;
  connection* connections_ = nullptr;
  char* date_ = nullptr;
  char* cachedLabel_ = nullptr;
  mutable std::unique_ptr<RareFields> rare_;
  int32_t x_ = 0, y_ = 0;
  float scale_ = 1.0f;
  int32_t box_[4] = {0, 0, 0, 0};
  int32_t arrayCount_ = 0;
  int32_t ood_ = 0;
  int32_t compColor_ = -1;
  int32_t markupColor_ = -1;
  EInstanceForwardPCB forwardPCB_ = eFwdUnset;
  int8_t orientation_ = 0;
  uint8_t flagByte_ = 1;
  uint8_t cableType_ = kNoCableType;
  int8_t cablingObjType_ = kNoCablingObjType;
  bool crossed_ = false;
  bool copyConfig_ = false;
  bool highlighted_ = false;

  // Whether the list is short enough to be searched in place; marks its
  // records as this component's, as building the index does.
  bool ShortConnectionList() const noexcept;
  void BuildConnectionIndex() const;
};
