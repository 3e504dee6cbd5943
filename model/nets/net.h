// A net (5) or wire (10): its chains of joints and segments, the attached
// texts that name it, the selected and moving segments.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/core/cell.h"
#include "model/core/net_comp_or_pin.h"
#include "model/nets/joint.h"
#include "model/nets/net_chain.h"
#include "model/nets/segment.h"

class component;
struct GlobalSignalNameData;
class ripper;
class CTransformation;
struct connection;
struct multi_net_connection;

class LINTARA_API net : public net_comp_or_pin {
 public:
  // ---- Construction ----
  explicit net(int8_t type);
  net(const net&) = delete;
  net& operator=(const net&) = delete;
  // Selected-segment cells to the free list; segments, joints and the cached
  // label released. The flat releases disconnect the pin joints first.
  ~net() override;

  // ---- Virtual operations ----
  // Registers this net, then every bus, ripper and ripped net reachable
  // through its rippers, each once.
  void RegisterUpdate(block* b) override;
  // A new net (type 5) made a copy with CopyState (which copies the type).
  object* CloneObject() const override;
  std::unique_ptr<IRelations> GetRelations() override;
  // Net, segment and joint ids through the generator.
  void RegenerateIndices(IIndexGenerator& generator) override;
  bool IsInsideBlockExtractArea() const override { return false; }
  // ClearNCPRelations, then ClearNetRelations.
  void ClearRelations() override;
  // The label's string; without a label, the net's reference.
  void GetLabel(std::string& label) const override;
  virtual net* Clone() const { return nullptr; }
  virtual int Move(int dx, int dy, CTransformation& t);
  virtual int MBB(point* box);
  virtual bool IsBus() const { return false; }
  virtual int NumSignals() const { return 1; }
  // The name of the net (GetLabel) kept in the signal-name field; the index
  // is not used.
  virtual const char* GetSignal(int index);
  // Clears the list and appends GetSignal(0).
  virtual void GetSignalsNames(std::list<std::string>& names);
  // SignalReconnect.
  virtual void AfterLabelChange();
  // Selects every text whose sub-object is a selected segment.
  virtual void SelectAssocTextsOfSelectSeg();
  // A pin joint (type 8 on a bus, else 2) of a type-4 symbol's component
  // that carries an unowned GSN attribute ("netname" does not count).
  virtual bool IsGlobal() const;

  // ---- Chains ----
  joint* GetJoints() const noexcept { return joints_; }
  // The index of the multi-net entries that name this net, kept by
  // cbl_set_entry_net (netNext links them); the first, or null.
  multi_net_connection* GetFirstEntry() const noexcept { return entries_; }
  void SetFirstEntry(multi_net_connection* m) noexcept { entries_ = m; }
  // Replaces the head (the chain's owner is the caller's business).
  void SetJoints(joint* j) noexcept {
    joints_ = j;
    if (scratch_ != nullptr) scratch_->joints.Invalidate();
  }
  segment* GetSegments() const noexcept { return segments_; }
  void SetSegments(segment* s) noexcept {
    segments_ = s;
    if (scratch_ != nullptr) scratch_->segments.Invalidate();
  }
  // Chain edits in constant time (amortised): pushing at the head, appending
  // behind a known tail, unlinking (false when not in the chain). Code that
  // edits next links of the chains directly calls ChainsChanged afterwards.
  void PushJoint(joint* j) { Chain(&ScratchData::joints, joints_, false).PushFront(joints_, j); }
  void AppendJoint(joint* tail, joint* j) { Chain(&ScratchData::joints, joints_, false).Append(joints_, tail, j); }
  bool UnlinkJoint(joint* j) { return Chain(&ScratchData::joints, joints_, true).Unlink(joints_, j); }
  bool HasJoint(joint* j) { return Chain(&ScratchData::joints, joints_, true).Contains(joints_, j); }
  void PushSegment(segment* s) { Chain(&ScratchData::segments, segments_, false).PushFront(segments_, s); }
  void AppendSegment(segment* tail, segment* s) {
    Chain(&ScratchData::segments, segments_, false).Append(segments_, tail, s);
  }
  bool UnlinkSegment(segment* s) { return Chain(&ScratchData::segments, segments_, true).Unlink(segments_, s); }
  void ChainsChanged() noexcept {
    if (scratch_ == nullptr) return;
    scratch_->joints.Invalidate();
    scratch_->segments.Invalidate();
  }
  int GetNumJoints() const noexcept;
  int GetNumSegments() const noexcept;
  int SegmentCount() const noexcept { return GetNumSegments(); }
  bool SegmentBelongsToNet(const segment* s) const noexcept;
  segment* FindSegment(int id) const noexcept;
  // FindSegment for every id at once: the first segment of each id.
  std::unordered_map<int, segment*> SegmentsById() const;

  // ---- Selected and moving segments ----
  cell* GetSelectedList() const noexcept { return scratch_ != nullptr ? scratch_->selected : nullptr; }
  void SetSelectedList(cell* list) {
    if (list != nullptr || scratch_ != nullptr) Scratch().selected = list;
  }
  bool SegmentIsSelected(const segment* s) const noexcept { return q_cell_holds(s, GetSelectedList()) != 0; }
  void GetSelectedSegments(std::list<segment*>& out) const;
  bool IsMovingSegment(const segment* s) const;
  void AddMovingSegment(segment* s) { Scratch().moving.push_back(s); }
  void RemoveMovingSegment(segment* s);
  void ClearMovingSegments() {
    if (scratch_ != nullptr) scratch_->moving.clear();
  }

  // ---- Rippers and connections ----
  bool HasRipperConnections() const noexcept;
  // In joint-chain order, the component of every joint with the ripper flag
  // that is a ripper.
  void GetNetRippers(std::list<ripper*>& out) const;
  void GetConnections(std::list<connection*>& out) const;

  // ---- Labels ----
  bool HasLabel() const { return GetLabelStruct() != nullptr; }
  void SetNetLabel(const char* label);
  void AddLabelToFirstSegment(const char* label);
  void RemoveLabel() {}
  void GetSegmentTexts(const segment* s, std::list<text*>& out) const;

  // ---- Fields ----
  uint8_t GetFlagByte(int i) const noexcept { return flagBytes_[i & 1]; }
  void SetFlagByte(int i, uint8_t v) noexcept { flagBytes_[i & 1] = v; }
  // The checker's cached label (owned; null when none).
  char* GetCachedLabel() const noexcept { return cachedLabel_; }
  void SetCachedLabel(char* label) noexcept;
  // The buffer GetSignal fills (empty before the first call).
  const std::string& GetSignalName() const noexcept;
  int32_t GetReservedWord() const noexcept { return reservedWord_; }
  void SetReservedWord(int32_t v) noexcept { reservedWord_ = v; }

  // ---- Members built with the connectivity code ----
  void DisconnectJoint(joint* j, bool deleteRipper);
  void DisconnectSelectedSegments();
  void ClearNetRelations();
  bool IsOneSegmentNetFullyConnected() const;
  void CopyState(const net& other);
  bool operator==(const net& other) const;
  void RegisterUpdateBuses();
  void GetConnectedPorts(std::vector<component*>& out) const;
  segment* FindSegment(int x, int y, int direction) const;
  segment* FindExactRipperSegment(const ripper* r) const;
  void UpdateConnectedFubs() {}
  void SelectNet() {}
  void SelectNetBranch() {}
  // Reconnects every ripper at this net to the bus members of its names.
  void SignalReconnect();
  // Creates nothing: null.
  component* AddPinComponentAtJoint(block*, text*, segment*, joint*, bool) { return nullptr; }

  // ---- Global signal names (built with the global-signal code) ----
  // The GSN attribute value of the first type-4 component at a joint of type
  // exactly 2; false when there is none.
  bool CheckGSNPins(std::string& name) const;
  // One entry per pin joint whose component has a GSN, in joint-chain order.
  void GetGSNUpdateData(std::vector<GlobalSignalNameData>& out) const;
  // The label value (empty without a label) equals one of those names.
  bool HasGSNName() const;
  // Brings the label in line with the GSNs at the pins, asking the host to
  // choose between two names and to confirm replacing a label.
  void UpdateNetLabelWithGSN(bool force);
  // Exchanges the label with a port component at the net.
  void UpdatePortLabel(component* p);

 private:
  // What few nets use, made on first use: the segments being moved and
  // selected, the buffer of GetSignal and the indexes of long chains. A large
  // sheet holds many nets of a few joints each, which need none of it.
  struct ScratchData {
    std::list<segment*> moving;
    std::string signalName;
    cell* selected = nullptr;
    ChainIndex<joint> joints;
    ChainIndex<segment> segments;
  };
  ScratchData& Scratch();
  // The index to keep a chain by: the net's own when it has one, or when a
  // search must go through a long chain; else one that stays empty (a short
  // chain is linked and walked without one).
  template <class T>
  ChainIndex<T>& Chain(ChainIndex<T> ScratchData::*index, const T* head, bool search) {
    static ChainIndex<T> none;
    if (scratch_ == nullptr && (!search || ChainIndex<T>::Short(head))) return none;
    return Scratch().*index;
  }

  joint* joints_ = nullptr;
  multi_net_connection* entries_ = nullptr;
  segment* segments_ = nullptr;
  char* cachedLabel_ = nullptr;
  std::unique_ptr<ScratchData> scratch_;
  int32_t reservedWord_ = 0;
  uint8_t flagBytes_[2] = {0, 0};
};
