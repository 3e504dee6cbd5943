// Our own encoding of the structured values stored in the database file:
// little-endian, a format byte first, texts as a 32-bit length and bytes.
// Readers check every length against what is left, so damaged or hostile
// bytes give a failed decode, never an overrun.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/pellan_records.h"

namespace Pellan::detail {

class RecordWriter {
 public:
  explicit RecordWriter(uint8_t format) : bytes_(64, '\0') {  // most records fit: one allocation
    U8(format);
  }

  // Values are written in line into room made ahead: a record of many
  // points is written value by value, and a call and a size check of the
  // string per value cost more than the bytes.
  void U8(uint8_t value) { Put<1>(value); }
  void U32(uint32_t value) { Put<4>(value); }
  void I64(int64_t value) { Put<8>(uint64_t(value)); }
  void Text(std::string_view text) {
    U32(uint32_t(text.size()));
    Room(text.size());
    text.copy(bytes_.data() + size_, text.size());
    size_ += text.size();
  }
  // The bytes written, handed over (the writer is done).
  std::string Take() noexcept {
    bytes_.resize(size_);
    return std::move(bytes_);
  }

 private:
  void Room(size_t more) {
    if (bytes_.size() - size_ < more) bytes_.resize(std::max(2 * bytes_.size(), size_ + more));
  }
  template <int N>
  void Put(uint64_t value) {
    Room(N);
    char* at = bytes_.data() + size_;
    for (int i = 0; i < N; ++i) at[i] = char((value >> (8 * i)) & 0xFF);
    size_ += N;
  }

  std::string bytes_;  // sized ahead; the first size_ bytes are written
  size_t size_ = 0;
};

class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  // The format byte; false when there is none.
  bool Format(uint8_t& format);
  bool U8(uint8_t& value) { return Format(value); }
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

// The display and data records: a format byte, the record's kind byte, then
// the fields in declaration order. A decode checks the kind, every length and
// count, that each segment refers to a joint of its record, and that nothing
// follows; it fills the record only when all of that holds.
template <class R>
std::string EncodeRecord(const R& record);
template <class R>
bool DecodeRecord(std::string_view bytes, R& record);

// Kind bytes of the records, as they begin an encoding.
enum class RecordKind : uint8_t {
  kLine = 1,
  kRect,
  kCircle,
  kArc,
  kText,
  kAttr,
  kLabel,
  kComp,
  kNet,
  kBus,
  kPin,
  kCompDef,
  kBlock,
  kAliases,  // a list of lists of texts
};

// Decodes any record kind and encodes it again (the fuzz target's round trip):
// true when the bytes decode; `again` then holds the new encoding.
bool ReencodeRecord(std::string_view bytes, std::string& again);

}  // namespace Pellan::detail
