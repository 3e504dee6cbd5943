// The owner record of an object lock: who took it (user, host, process) and
// when, as its holder leaves it in the lock file for others to read. A
// fixed-size little-endian record naming its Index, with a checksum, so that a
// slot another Index took over or a half-written one reads as no record.
#pragma once

#include <cstddef>
#include <string>

#include "platform/db/pellan_index.h"
#include "platform/db/pellan_locks.h"

namespace Pellan::detail {

constexpr size_t kOwnerRecordSize = 128;

// Names longer than the record holds are cut.
void EncodeOwnerRecord(const Index& index, const LockInfo& owner, unsigned char (&record)[kOwnerRecordSize]);
// False, with `owner` untouched, for anything but a whole record of `index`.
bool DecodeOwnerRecord(const unsigned char* record, size_t size, const Index& index, LockInfo& owner);

// The holder as error texts name it: "'user' on 'host' (process N)", or
// "another process" when it left no name.
std::string HolderName(const LockInfo& owner);

}  // namespace Pellan::detail
