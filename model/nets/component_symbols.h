// Symbol blocks the library builds at run time (the ripper symbols): each is
// cached in a static slot that its destruction clears.
#pragma once

#include "model/core/block.h"

// A symbol block (kind SYMBOL) that knows the slot caching it.
class LINTARA_API GeneratedSymbolBlock : public block {
 public:
  GeneratedSymbolBlock() : block(KIND_SYMBOL) {}
  // Clears the slot (when it still holds this block) before the block goes.
  ~GeneratedSymbolBlock() override;

  void SetSlot(GeneratedSymbolBlock** slot) noexcept { slot_ = slot; }
  GeneratedSymbolBlock** GetSlot() const noexcept { return slot_; }

 private:
  GeneratedSymbolBlock** slot_ = nullptr;
};

using GeneratedSymbolBuilder = GeneratedSymbolBlock* (*)();

// The block of the slot, built with the builder on first use (null when it
// fails); one reference is added to the block returned.
LINTARA_API block* q_get_generated_block(GeneratedSymbolBlock** slot, GeneratedSymbolBuilder builder);
