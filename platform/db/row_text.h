// A text of a cached row in 8 bytes. A row has five text fields and most
// kinds use one or none, so the row cache of a large store would spend most
// of its memory on empty strings. Texts of up to 7 bytes are held in place,
// longer ones in a block of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace Pellan::detail {

class RowText {
 public:
  RowText() noexcept { Clear(); }
  RowText(std::string_view text) { Assign(text); }  // NOLINT: a text converts
  RowText(const std::string& text) : RowText(std::string_view(text)) {}
  RowText(const char* text) : RowText(std::string_view(text)) {}
  // An inline text is copied as its bytes (a cached row's texts mostly are).
  RowText(const RowText& other) {
    if (other.Inline())
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    else
      Assign(other.View());
  }
  RowText(RowText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.Clear();
  }
  RowText& operator=(const RowText& other) {
    if (this == &other) return *this;
    if (!other.Inline()) return Replace(other.View());
    Release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    return *this;
  }
  RowText& operator=(RowText&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.Clear();
    }
    return *this;
  }
  RowText& operator=(std::string_view text) { return Replace(text); }
  RowText& operator=(const std::string& text) { return Replace(text); }
  RowText& operator=(const char* text) { return Replace(text); }
  ~RowText() { Release(); }

  std::string_view View() const noexcept {
    if (Inline()) return {reinterpret_cast<const char*>(bytes_) + kFirst, size_t(bytes_[kTag] >> 1)};
    const Block* block = Heap();
    return {Chars(block), block->size};
  }
  operator std::string_view() const noexcept { return View(); }  // NOLINT: reads as a text
  std::string str() const { return std::string(View()); }
  bool empty() const noexcept { return Inline() && bytes_[kTag] == kEmptyTag; }
  size_t size() const noexcept { return View().size(); }

  friend bool operator==(const RowText& a, const RowText& b) noexcept { return a.View() == b.View(); }
  friend bool operator==(const RowText& a, std::string_view b) noexcept { return a.View() == b; }
  friend bool operator==(const RowText& a, const std::string& b) noexcept { return a.View() == b; }
  friend bool operator==(const RowText& a, const char* b) noexcept { return a.View() == b; }
  friend std::string operator+(const char* a, const RowText& b) { return a + b.str(); }

 private:
  // Long texts: their size, then their bytes. A block's address is even,
  // so the tag byte of a held block (its address's low byte) has bit 0 clear.
  struct Block {
    size_t size;
  };
  static char* Chars(const Block* block) noexcept {
    return reinterpret_cast<char*>(const_cast<Block*>(block) + 1);
  }
  static constexpr size_t kTag = std::endian::native == std::endian::little ? 0 : 7;
  static constexpr size_t kFirst = kTag == 0 ? 1 : 0;  // first byte of an inline text
  static constexpr size_t kInlineMax = 7;
  static constexpr unsigned char kEmptyTag = 1;  // inline, size 0

  bool Inline() const noexcept { return (bytes_[kTag] & 1) != 0; }
  Block* Heap() const noexcept {
    Block* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  void Clear() noexcept {
    std::memset(bytes_, 0, sizeof bytes_);
    bytes_[kTag] = kEmptyTag;
  }
  void Release() noexcept {
    if (!Inline()) std::free(Heap());
  }
  void Assign(std::string_view text) {
    Clear();
    if (text.size() <= kInlineMax) {
      bytes_[kTag] = static_cast<unsigned char>(text.size() << 1 | 1);
      if (!text.empty()) std::memcpy(bytes_ + kFirst, text.data(), text.size());
      return;
    }
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + text.size()));
    if (block == nullptr) throw std::bad_alloc();
    block->size = text.size();
    std::memcpy(Chars(block), text.data(), text.size());
    std::memcpy(bytes_, &block, sizeof block);
  }
  RowText& Replace(std::string_view text) {
    RowText fresh(text);  // text may lie in this one
    return *this = std::move(fresh);
  }

  static_assert(sizeof(void*) == 8 && alignof(std::max_align_t) >= 2);
  unsigned char bytes_[8];
};

}  // namespace Pellan::detail
