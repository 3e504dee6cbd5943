// A bus: a net whose segments carry several member signals, with the rippers
// attached to each segment, a ripper cursor and per-signal database records.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/buses/rip_context.h"
#include "model/nets/net.h"
#include "platform/db/pellan_index.h"

class component;

// One ripper mapping recorded before a bus is re-signalled.
struct signal_info {
  int netSignal;              // the signal of the ripped object
  int busSignal;
  std::string netSignalName;  // empty when beyond the ripped object's signals
  std::string busSignalName;  // empty when beyond the bus's members
  ripper* rip;
};

class LINTARA_API bus : public net {
 public:
  // The database record of one member signal.
  class LINTARA_API pellanSignal {
   public:
    const Pellan::Index& GetIndex() const noexcept { return index_; }
    void SetIndex(const Pellan::Index& index) noexcept { index_ = index; }
    std::list<Pellan::Index>& GetList() noexcept { return list_; }
    const std::list<Pellan::Index>& GetList() const noexcept { return list_; }

   private:
    std::list<Pellan::Index> list_;
    Pellan::Index index_;
  };

  using RipperMap = std::map<segment*, std::list<ripper*>>;
  using SignalInfoMap = std::map<int, std::list<signal_info>>;

  // Every ripper of the map, entry by entry, each list in order; empty lists
  // are skipped. Editing the map invalidates it.
  class LINTARA_API RipperIterator {
   public:
    explicit RipperIterator(bus& b);
    RipperIterator& operator++();
    ripper* operator*() const { return *pos_; }
    bool IsValid() const noexcept { return entry_ != bus_->rippers_.end(); }

   private:
    void SkipEmpty();

    bus* bus_;
    RipperMap::iterator entry_;
    std::list<ripper*>::iterator pos_;
  };

  // ---- Construction ----
  bus();
  bus(const bus&) = delete;
  bus& operator=(const bus&) = delete;
  // FreeRippers, then the members; then the net.
  ~bus() override;

  // ---- Virtual operations ----
  // Every member's database record gets an empty index (missing records are
  // created), then object::ClearIndices.
  void ClearIndices() override;
  // A new bus carrying this one's state (CopyState).
  object* CloneObject() const override;
  std::unique_ptr<IRelations> GetRelations() override;
  // ClearNCPRelations, ClearNetRelations, ClearBusRelations.
  void ClearRelations() override;
  net* Clone() const override { return nullptr; }
  int Move(int dx, int dy, CTransformation& t) override;
  int MBB(point* box) override;
  bool IsBus() const override { return true; }
  // Capped at INT_MAX (a bus named in the notation has fewer than 65536).
  int NumSignals() const override {
    return members_.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(members_.size());
  }
  // Member i; the empty text when i is out of range.
  const char* GetSignal(int index) override;
  void GetSignalsNames(std::list<std::string>& names) override;
  // Re-signalling with a fresh set of handled nets.
  void AfterLabelChange() override;
  // Members recomputed from the label, rippers reconnected to the members of
  // their names, recursively through ripped nets; each net once per set.
  virtual void AfterLabelChange(std::set<net*>& done);

  // ---- Members and database signals ----
  const std::vector<std::string>& GetMembers() const noexcept { return members_; }
  void GetSignals(std::vector<std::string>& out) const { out = members_; }
  void ClearSignals();
  pellanSignal& GetPellanSignal(const std::string& name) { return pellanSignals_[name]; }
  // The record of member i's name (of the empty name when out of range).
  pellanSignal& GetPellanSignal(int index);
  std::map<std::string, pellanSignal>& GetPellanSignals() noexcept { return pellanSignals_; }
  void SetPellanSignals(const std::map<std::string, pellanSignal>& signals);
  void ClearPellanSignals() { pellanSignals_.clear(); }
  // Drops records that name no member (exact) or have an empty index.
  void CleanPellanSignals();
  CRipContext& GetRipContext() noexcept { return ripContext_; }
  CRipContext& getRipContext() noexcept { return ripContext_; }

  // ---- Signal usage (ascending member indexes) ----
  // Used: some attached ripper maps a net signal to it.
  void GetUsedSignals(std::list<int>& out);
  void GetUnusedSignals(std::list<int>& out);
  void GetUsedSignalsNames(std::list<std::string>& out);
  void GetUnusedSignalsNames(std::list<std::string>& out);

  // ---- Labels and re-signalling ----
  // Whether the members the label gives now differ from the members.
  bool NeedSignalUpdate() const;
  // The bundle expansion of the label.
  std::string GetBundle() const;
  // Labelled ripped nets take the name of the bus member their signal 0
  // rides on (empty when none); with reg the labels and the bus register.
  void RenameRippedNets(bool reg);
  // Every ripper mapping, grouped by bus signal.
  void BuildSignalInfo(SignalInfoMap& out);
  // Rippers moved to the members of their recorded names.
  void SignalReconnect(const SignalInfoMap& recorded, std::set<net*>& done);
  using net::SignalReconnect;

  // ---- Copying and comparison ----
  // net::CopyState, then members, database signals and ripper context; this
  // bus lets go of its own rippers first.
  void CopyState(const bus& other);
  using net::CopyState;
  // Ripper map, members and database signals become copies of the other's.
  void SetBusData(const bus& other);
  bool operator==(const bus& other) const;
  using net::operator==;

  // ---- Rippers per segment ----
  RipperMap& GetRipperMap() noexcept { return rippers_; }
  const RipperMap& GetRipperMap() const noexcept { return rippers_; }
  // The list of a segment (an empty entry is created when missing).
  std::list<ripper*>& GetRippers(segment* s) { return rippers_[s]; }
  const std::list<ripper*>* GetConstRippers(segment* s) const;
  // Appends the ripper to the segment's list only.
  void AttachRipper(segment* s, ripper* r) { rippers_[s].push_back(r); }
  // Inserts the list, in order, at the front of the segment's list only.
  void AttachRippers(segment* s, const std::list<ripper*>& list);
  // All three links: the segment's list and set, and the ripper's bus.
  void ReattachRipper(segment* s, ripper* r);
  // Removes the ripper from the segment's list and set; an emptied entry is
  // erased (entryErased). False when the list does not hold it.
  bool RemoveRipper(segment* s, ripper* r, bool& entryErased);
  bool RemoveRipper(ripper* r, bool& entryErased);
  // Without keep the segment's rippers move to the front of the null
  // segment's entry; the entry is erased and the segment's set emptied.
  void RemoveSegment(segment* s, bool keep);
  void RemoveSegmentRippers(segment* s) { rippers_.erase(s); }
  // The map emptied; every ripper in a segment set of this bus that names this
  // bus loses it, and the sets are emptied.
  void FreeRippers();
  void RemoveAllRippers();
  // The segment of the first entry holding the ripper, or null.
  segment* FindRipperSegment(const ripper* r) const;
  segment* GetRipperSegemnt(const ripper* r) const { return FindRipperSegment(r); }
  RipperIterator GetRipperIterator() { return RipperIterator(*this); }
  // Rippers that map some net signal to the member of that name.
  void GetRippersForSignal(const char* name, std::list<ripper*>& out);
  // Rippers whose first pair with that bus signal has a key other than -1.
  void GetRippersForSignal(int busSignal, std::list<ripper*>& out) const;
  // A new ripper of this bus at (x, y) on s (the nearest segment when null),
  // ripping m, added to the bus's block; null when no segment fits or the
  // bus belongs to no block.
  component* ConnectNet(net* m, int x, int y, int direction, segment* s, bool rippedIsBus);
  // Detaches the ripper (its map emptied, no ripped net); false when it is
  // attached to no segment of this bus.
  bool DisconnectNet(net* unused, ripper* r, bool deleteRipper);

  // ---- Members built with the bus and ripper code ----
  // The first member equal by SignalNamesEqual, or -1.
  int FindSignal(const char* name) const;
  int FindSignal(const std::string& name) const;
  void SetSignals(const char* label);
  void SetSignals(const std::list<std::string>& names);
  void MoveRippers(segment* to, segment* from);
  void FixRippers();
  void FixRippers(segment* s);
  void CheckRipperPos(ripper* r);
  void ClearBusRelations();
  void CleanRippers();

 private:
  friend class RipperIterator;

  // Database records follow the members by position (old name -> new name).
  void CompileSignals(const std::vector<std::string>& old);
  void MembersChanged() noexcept { signalIndexValid_ = false; }
  void GetSignalUsage(std::list<int>& out, bool used);
  void RegisterWithBlock();

  CRipContext ripContext_;
  RipperMap rippers_;
  std::vector<std::string> members_;
  std::map<std::string, pellanSignal> pellanSignals_;
  // FindSignal's index: comparison key -> first member, for one style.
  mutable std::unordered_map<std::string, int> signalIndex_;
  mutable std::string signalIndexStyle_;
  mutable bool signalIndexValid_ = false;
};
