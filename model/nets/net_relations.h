// The links of a copied net recorded as ids: its pin joints with their
// components and pins, and its texts with their segments.
#pragma once

#include <cstdint>
#include <list>

#include "model/core/relations.h"

class net;

class LINTARA_API NetRelations : public IRelations {
 public:
  struct PinLink {
    int32_t jointId;
    int32_t componentId;
    int32_t pinId;
  };
  struct TextLink {
    int32_t textId;
    int32_t segmentId;
  };

  // Texts without an id get the next object id of the net's block first.
  explicit NetRelations(const net& n);

  // In the target: the net of the recorded id gets its texts back (on their
  // segments) and its pin joints reconnected; missing pieces are skipped.
  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  int32_t GetNetId() const noexcept { return netId_; }
  const std::list<PinLink>& GetPinLinks() const noexcept { return pins_; }
  const std::list<TextLink>& GetTextLinks() const noexcept { return texts_; }

 private:
  int32_t netId_;
  std::list<PinLink> pins_;
  std::list<TextLink> texts_;
};
