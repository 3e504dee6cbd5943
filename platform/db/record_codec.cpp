// The little-endian record encoding and the text-list record.
#include "platform/db/record_codec.h"

namespace Pellan::detail {

namespace {

constexpr uint8_t kTextListFormat = 1;

}  // namespace

void RecordWriter::U32(uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(char((value >> (8 * i)) & 0xFF));
}

void RecordWriter::I64(int64_t value) {
  const auto u = uint64_t(value);
  for (int i = 0; i < 8; ++i) bytes_.push_back(char((u >> (8 * i)) & 0xFF));
}

void RecordWriter::Text(std::string_view text) {
  U32(uint32_t(text.size()));
  bytes_.append(text);
}

bool RecordReader::Format(uint8_t& format) {
  if (Left() < 1) return false;
  format = uint8_t(bytes_[pos_++]);
  return true;
}

bool RecordReader::U32(uint32_t& value) {
  if (Left() < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return true;
}

bool RecordReader::I64(int64_t& value) {
  if (Left() < 8) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(uint8_t(bytes_[pos_ + i])) << (8 * i);
  value = int64_t(u);
  pos_ += 8;
  return true;
}

bool RecordReader::Text(std::string& text) {
  uint32_t size = 0;
  if (!U32(size) || size > Left()) return false;
  text.assign(bytes_.substr(pos_, size));
  pos_ += size;
  return true;
}

std::string EncodeTextList(const std::vector<std::string>& texts) {
  if (texts.empty()) return std::string();
  RecordWriter w(kTextListFormat);
  w.U32(uint32_t(texts.size()));
  for (const std::string& t : texts) w.Text(t);
  return w.Bytes();
}

bool DecodeTextList(std::string_view bytes, std::vector<std::string>& texts) {
  texts.clear();
  if (bytes.empty()) return true;
  RecordReader r(bytes);
  uint8_t format = 0;
  uint32_t count = 0;
  // Each text takes at least its 4-byte length, which bounds the count.
  // The empty list is written as no bytes, so a count of 0 is not ours either.
  bool ok = r.Format(format) && format == kTextListFormat && r.U32(count) && count > 0 && count <= r.Left() / 4;
  if (ok) texts.resize(count);
  for (size_t i = 0; ok && i < texts.size(); ++i) ok = r.Text(texts[i]);
  if (ok && r.AtEnd()) return true;
  texts.clear();
  return false;
}

}  // namespace Pellan::detail
