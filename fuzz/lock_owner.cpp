// Fuzzes the reader of lock owner records, which other processes write into
// the shared lock file. The Index asked for is the one the record names
// (bytes 4-11), so that the checks past it are reached. A record that reads
// gives names within their bounds, and it encodes into a record that reads
// back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/db/lock_owner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Pellan;
  uint64_t value = 0;
  if (size >= 12) std::memcpy(&value, data + 4, 8);  // little-endian build machines
  const Index index(value);
  LockInfo info;
  info.user = "untouched";
  if (!detail::DecodeOwnerRecord(data, size, index, info)) {
    if (info.user != "untouched") std::abort();
    return 0;
  }
  if (info.user.size() > 48 || info.host.size() > 48) std::abort();
  unsigned char again[detail::kOwnerRecordSize];
  detail::EncodeOwnerRecord(index, info, again);
  LockInfo back;
  if (!detail::DecodeOwnerRecord(again, sizeof again, index, back)) std::abort();
  if (back.user != info.user || back.host != info.host || back.pid != info.pid || back.time != info.time)
    std::abort();
  return 0;
}
