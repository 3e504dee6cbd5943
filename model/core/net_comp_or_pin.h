// Common base of nets, components and pins: the chain of attached texts
// (attributes and labels), a word for the subclasses and the owner block.
#pragma once

#include <string>

#include "model/core/object.h"

class text;

class LINTARA_API net_comp_or_pin : public object {
 public:
  net_comp_or_pin& operator=(const net_comp_or_pin&) = delete;
  // The texts of the chain stay (they belong to the block list) with a null
  // owner and sub-object.
  ~net_comp_or_pin() override;

  // ---- Virtual operations ----
  // Every text of the chain loses its owner and sub-object; the chain empties.
  void ClearRelations() override;
  // id := the generator's new object id for (type code, id).
  void RegenerateIndices(IIndexGenerator& generator) override;
  // The first attached label (type 8), or null.
  virtual text* GetLabelStruct() const;
  // The object's name as the naming rules give it.
  virtual void GetLabel(std::string& label) const = 0;

  // ---- Text chain ----
  text* GetFirstText() noexcept { return firstText_; }
  const text* GetFirstText() const noexcept { return firstText_; }
  int GetNumTexts() const noexcept;
  // Pushes the text at the front of the chain, makes this object its owner
  // and, when this object has an owner block that does not yet list the text,
  // adds it there (no update registration). A text still in a chain leaves
  // that chain first (its block list is not touched).
  void AddText(text* t);
  // Unlinks the text when it is in the chain (its owner becomes null) and
  // takes it out of the owner block's list; the text is not released.
  // Nothing when not in the chain.
  void RemoveText(text* t);
  // Destroys every text of the chain (callers first take them out of their
  // block list) and empties the chain.
  void ClearTexts();
  // The first attribute (type 6) of the chain whose name equals exactly.
  text* FindAttribute(const char* name);
  const text* FindAttribute(const char* name) const;
  bool IsContained(const text* t) const noexcept;
  // Every text gets a null owner and sub-object; the chain becomes empty.
  void ClearNCPRelations();

  // ---- Label ----
  // The string GetLabel fills.
  std::string Label() const;
  // Visibility of the label: 1 for true, 0 for false; nothing without label.
  void SetLabelVisibility(bool visible);

  // ---- Owner block and subclass word ----
  block* GetBlock() const noexcept { return block_; }
  void SetBlock(block* b) noexcept { block_ = b; }
  void* GetSubclassWord() const noexcept { return word_; }
  void SetSubclassWord(void* word) noexcept { word_ = word; }

  // Links the text in front of the chain and makes this object its owner
  // (no block list is touched).
  void LinkText(text* t) noexcept;
  // Unlinks the text from the chain when it is there; true when it was.
  bool UnlinkText(text* t) noexcept;

  // ---- Copying and comparison ----
  // ClearNCPRelations, then object::CopyState (the source's texts stay).
  void CopyState(const net_comp_or_pin& other);
  // Equal object parts and chain lengths, and every text of this chain equal
  // to some text of the other.
  bool operator==(const net_comp_or_pin& other) const;

 protected:
  explicit net_comp_or_pin(int8_t type);
  // The object part and the subclass word; the copy has no texts and no block.
  net_comp_or_pin(const net_comp_or_pin& other);

 private:
  text* firstText_ = nullptr;
  void* word_ = nullptr;
  block* block_ = nullptr;
};
