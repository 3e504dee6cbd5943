// The links of a copied object recorded as ids: renumbered through the
// generator of the target block and re-applied there as pointers.
#pragma once

#include <cstdint>
#include <list>

#include "runtime/export.h"

class block;
class pin;
class text;
class IIndexGenerator;

class LINTARA_API IRelations {
 public:
  // Finds the objects by their new ids in the target block and re-links them.
  virtual void Apply(block* target) const = 0;
  // Translates every recorded id through the generator's lookups.
  virtual void RegenerateIndices(const IIndexGenerator& generator) = 0;
  virtual ~IRelations();
};

// A pin and the texts of its chain.
class LINTARA_API PinRelations : public IRelations {
 public:
  // Texts without an id get the next object id of the pin's owner block.
  explicit PinRelations(const pin& p);

  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  int32_t GetPinId() const noexcept { return pinId_; }
  const std::list<int32_t>& GetTextIds() const noexcept { return textIds_; }

 private:
  int32_t pinId_;
  std::list<int32_t> textIds_;
  std::list<int32_t> unused_;
};

// A text, its owner and its sub-object (a net's segment or a component's pin).
class LINTARA_API TextRelations : public IRelations {
 public:
  explicit TextRelations(const text& t);

  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  int32_t GetTextType() const noexcept { return textType_; }
  int32_t GetTextId() const noexcept { return textId_; }
  int32_t GetOwnerId() const noexcept { return ownerId_; }
  int32_t GetSubObjectId() const noexcept { return subId_; }
  int32_t GetOwnerType() const noexcept { return ownerType_; }

 private:
  int32_t textType_;
  int32_t textId_;
  int32_t ownerId_ = -1;
  int32_t subId_ = -1;
  int32_t ownerType_ = -1;
};
