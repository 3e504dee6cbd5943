// The links of a copied component recorded as ids: the net joints at each of
// its pins and the texts attached to it (and to which pin).
#pragma once

#include <cstdint>
#include <list>

#include "model/relations.h"

class component;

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

  // Reconnects the recorded joints and re-attaches the texts in the target.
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
