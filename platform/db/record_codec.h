// Our own encoding of the structured values stored in the database file:
// little-endian, a format byte first, texts as a 32-bit length and bytes.
// Readers check every length against what is left, so damaged or hostile
// bytes give a failed decode, never an overrun.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/pellan_records.h"

namespace Pellan::detail {

class RecordWriter {
 public:
  explicit RecordWriter(uint8_t format) {
    bytes_.reserve(64);  // most records fit: one allocation
    bytes_.push_back(char(format));
  }

  void U8(uint8_t value) { bytes_.push_back(char(value)); }
  void U32(uint32_t value);
  void I64(int64_t value);
  void Text(std::string_view text);
  // The bytes written, handed over (the writer is done).
  std::string Take() noexcept { return std::move(bytes_); }

 private:
  std::string bytes_;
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
