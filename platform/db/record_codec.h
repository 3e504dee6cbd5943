// Our own encoding of the structured values stored in the database file:
// little-endian, a format byte first, texts as a 32-bit length and bytes.
// Readers check every length against what is left, so damaged or hostile
// bytes give a failed decode, never an overrun.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pellan::detail {

class RecordWriter {
 public:
  explicit RecordWriter(uint8_t format) { bytes_.push_back(char(format)); }

  void U32(uint32_t value);
  void I64(int64_t value);
  void Text(std::string_view text);
  const std::string& Bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  // The format byte; false when there is none.
  bool Format(uint8_t& format);
  bool U32(uint32_t& value);
  bool I64(int64_t& value);
  bool Text(std::string& text);
  bool AtEnd() const noexcept { return pos_ == bytes_.size(); }
  size_t Left() const noexcept { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// A list of texts (an instance's array members); the empty list is no bytes.
std::string EncodeTextList(const std::vector<std::string>& texts);
bool DecodeTextList(std::string_view bytes, std::vector<std::string>& texts);

}  // namespace Pellan::detail
