// The links of a copied component recorded as ids: the net joints at each of
// its pins and the texts attached to it (and to which pin).
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "model/core/relations.h"

class component;
class ripper;

class LINTARA_API ComponentRelations : public IRelations {
 public:
  // The joints of one pin: pairs of (net id, joint id).
  struct PinLinks {
    int32_t pinId;
    std::list<std::pair<int32_t, int32_t>> joints;
    bool operator==(const PinLinks& other) const = default;
  };
  // One attached text and the pin it belongs to (-1: none).
  struct TextLink {
    int32_t textId;
    int32_t pinId;
  };

  // Pins and texts without ids get fresh ids of their blocks first.
  explicit ComponentRelations(const component& c);
  ComponentRelations(const ComponentRelations&) = default;
  ComponentRelations& operator=(const ComponentRelations&) = default;

  // Reconnects the recorded joints (of nets and wires alike) and re-attaches
  // the texts in the target; links whose objects are missing are skipped.
  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  // Equal component ids and pin links (the texts are not compared).
  bool operator==(const ComponentRelations& other) const {
    return componentId_ == other.componentId_ && pins_ == other.pins_;
  }

  int32_t GetComponentId() const noexcept { return componentId_; }
  const std::list<PinLinks>& GetPinLinks() const noexcept { return pins_; }
  const std::list<TextLink>& GetTextLinks() const noexcept { return texts_; }

 private:
  int32_t componentId_;
  std::list<PinLinks> pins_;
  std::list<TextLink> texts_;
};

// A ripper's links besides the component's: its ripped net, its bus with the
// bus segment it sits on, and its signal map.
class LINTARA_API RipperRelations : public ComponentRelations {
 public:
  explicit RipperRelations(const ripper& r);
  RipperRelations(const RipperRelations&) = default;
  RipperRelations& operator=(const RipperRelations&) = default;

  // The component's links, then the ripped net, the bus attachment (only to
  // a bus that holds the recorded segment) and the signal map.
  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  // The component part, ripper, net and bus ids and the signal map (the
  // segment id is not compared).
  bool operator==(const RipperRelations& other) const {
    return ComponentRelations::operator==(other) && ripperId_ == other.ripperId_ && netId_ == other.netId_ &&
           busId_ == other.busId_ && signalMap_ == other.signalMap_;
  }

  int32_t GetRipperId() const noexcept { return ripperId_; }
  int32_t GetNetId() const noexcept { return netId_; }
  int32_t GetBusId() const noexcept { return busId_; }
  int32_t GetBusSegmentId() const noexcept { return segmentId_; }
  const std::map<int, int>& GetSignalMap() const noexcept { return signalMap_; }

 private:
  int32_t ripperId_;
  int32_t netId_ = -1;
  int32_t busId_ = -1;
  int32_t segmentId_ = -1;
  std::map<int, int> signalMap_;
};
