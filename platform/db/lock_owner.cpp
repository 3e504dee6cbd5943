/*
 * Turns a lock holder's details into a flat byte record and back, and words them for error texts.
 * The encoder writes each field at a fixed offset and computes the checksum last; the decoder
 * tests size, magic, Index and checksum before it reads the other fields. The lock table passes a
 * slot's generation as the Index, so a record from an earlier claim does not match.
 */
#include "platform/db/lock_owner.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Pellan::detail {

namespace {

constexpr size_t kNameSize = 48;
constexpr uint32_t kRecordMagic = 0x314B4C50;  // "PLK1"

// Layout: magic 4, Index 8, pid 4, time 8, user (length byte + 48), host
// (length byte + 48), checksum 4 of everything before it.
constexpr size_t kUserAt = 24;
constexpr size_t kHostAt = kUserAt + 1 + kNameSize;
// The host starts at 24 + 49 = 73 and the checksum at 73 + 49 = 122, ending at 126 of the 128
// bytes.
constexpr size_t kSumAt = kHostAt + 1 + kNameSize;
static_assert(kSumAt + 4 <= kOwnerRecordSize);

uint32_t Checksum(const unsigned char* bytes, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

void PutWord(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint64_t GetWord(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  // Widened before the shift, since a promoted int cannot be shifted by 32 or more.
  for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}

void PutName(unsigned char* at, const std::string& name) {
  const size_t n = std::min(name.size(), kNameSize);
  at[0] = static_cast<unsigned char>(n);
  std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), at + 1);
}

bool GetName(const unsigned char* at, std::string& name) {
  // A larger length would read past the 48 bytes of the field.
  if (at[0] > kNameSize) return false;
  name.assign(reinterpret_cast<const char*>(at + 1), at[0]);
  return true;
}

}  // namespace

void EncodeOwnerRecord(const Index& index, const LockInfo& owner, unsigned char (&record)[kOwnerRecordSize]) {
  // Clears what no field writes: the tails of short names and the last two bytes.
  std::fill(std::begin(record), std::end(record), 0);
  PutWord(record, kRecordMagic, 4);
  PutWord(record + 4, index.ToUInt64(), 8);
  PutWord(record + 12, uint32_t(owner.pid), 4);
  PutWord(record + 16, uint64_t(owner.time), 8);
  PutName(record + kUserAt, owner.user);
  PutName(record + kHostAt, owner.host);
  PutWord(record + kSumAt, Checksum(record, kSumAt), 4);
}

bool DecodeOwnerRecord(const unsigned char* record, size_t size, const Index& index, LockInfo& owner) {
  if (record == nullptr || size < kOwnerRecordSize) return false;
  if (GetWord(record, 4) != kRecordMagic || GetWord(record + 4, 8) != index.ToUInt64() ||
      GetWord(record + kSumAt, 4) != Checksum(record, kSumAt))
    return false;
  LockInfo found;
  // A pid of -1 is stored as 0xFFFFFFFF and comes back as -1.
  found.pid = int32_t(GetWord(record + 12, 4));
  found.time = int64_t(GetWord(record + 16, 8));
  if (!GetName(record + kUserAt, found.user) || !GetName(record + kHostAt, found.host)) return false;
  owner = std::move(found);
  return true;
}

std::string HolderName(const LockInfo& owner) {
  // One name is enough for the full form; the missing one shows as ''.
  if (owner.user.empty() && owner.host.empty()) return "another process";
  return "'" + owner.user + "' on '" + owner.host + "' (process " + std::to_string(owner.pid) + ")";
}

}  // namespace Pellan::detail
