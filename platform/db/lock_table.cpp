// The shared lock table of a design database file (see lock_table.h).
//
// File layout (little-endian, as the machine stores it):
//   0       header: magic, version, the selector of the current table
//           descriptor, the epoch (grows with every new table), and two
//           descriptors (offset, capacity, slots in use, entries)
//   4096    1,024 holder slots of 256 bytes: the slot's generation, and at
//           byte 128 the holder's owner record (lock_owner.h) naming it
//   266240  the tables: `capacity` entries of 24 bytes (key, token, time),
//           open addressing with linear probing; key 0 is an empty slot,
//           all ones a tombstone
// Byte locks far above the data: the mutex, and one liveness byte per slot.
#include "platform/db/lock_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "os/byte_locks.h"
#include "platform/db/lock_owner.h"

namespace Pellan::detail {

namespace {

constexpr uint64_t kMagic = 0x534B434F4C524C54ULL;  // "TLRLOCKS"
constexpr uint64_t kVersion = 1;
constexpr uint64_t kSlots = 1024;
constexpr uint64_t kSlotSize = 256;
constexpr uint64_t kSlotsAt = 4096;
constexpr uint64_t kDataAt = kSlotsAt + kSlots * kSlotSize;
constexpr uint64_t kMinCapacity = 1024;
constexpr uint64_t kMaxCapacity = uint64_t(1) << 32;
constexpr uint64_t kLiveBase = uint64_t(1) << 40;
constexpr uint64_t kMutexByte = kLiveBase - 1;
constexpr uint64_t kEmpty = 0;
constexpr uint64_t kTombstone = ~uint64_t(0);
constexpr uint64_t kPage = 4096;

uint64_t Hash(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t Load(const uint64_t& word) { return std::atomic_ref<const uint64_t>(word).load(std::memory_order_acquire); }
void Store(uint64_t& word, uint64_t value) { std::atomic_ref<uint64_t>(word).store(value, std::memory_order_release); }

uint32_t SlotOf(uint64_t token) { return uint32_t(token & 0xFFFF); }
uint64_t GenerationOf(uint64_t token) { return token >> 16; }

}  // namespace

struct LockTable::Entry {
  uint64_t key;
  uint64_t token;
  int64_t time;
};

struct LockTable::Header {
  struct Table {
    uint64_t offset;
    uint64_t capacity;
    uint64_t used;     // slots not empty (entries and tombstones)
    uint64_t entries;  // slots holding a key
  };
  uint64_t magic;
  uint64_t version;
  uint64_t selector;  // 0 or 1: the current descriptor
  uint64_t epoch;
  Table tables[2];

  Table& Current() { return tables[Load(selector) & 1]; }
};

// Holds the table's mutex for one operation.
class LockTable::Guard {
 public:
  explicit Guard(LockTable& table) : table_(table), locked_(table.Lock()) {}
  ~Guard() {
    if (locked_) table_.Unlock();
  }
  const Result& Locked() const noexcept { return locked_; }

 private:
  LockTable& table_;
  Result locked_;
};

LockTable::~LockTable() {
  static_assert(sizeof(Entry) == 24 && sizeof(Header) <= kSlotsAt);
  Close();
}

bool LockTable::Forked() const noexcept { return fd_ >= 0 && fork_ != os::ForkGeneration(); }

bool LockTable::IsOpen() const noexcept { return fd_ >= 0 && !Forked(); }

Result LockTable::Failure(const char* what) const {
  return Result::Failure(eCategoryIo, eCodeIo, std::string("cannot ") + what + " in the lock file '" + path_ + "'");
}

Result LockTable::Open(const std::string& path, const LockInfo& owner, int64_t now) {
  Close();
  path_ = path;
  fd_ = os::ByteLockOpen(path);
  if (fd_ < 0) return Result::Failure(eCategoryIo, eCodeCannotOpen, "cannot open the lock file '" + path + "'");
  fork_ = os::ForkGeneration();
  os::CloseInForkedChild(fd_, true);
  Result r;
  {
    Guard guard(*this);
    r = guard.Locked();
    if (r) r = ClaimSlot(owner, now);
  }
  if (!r) Close();
  return r;
}

void LockTable::Close() noexcept {
  if (fd_ < 0) return;
  if (Forked()) {
    // The parent's file and mapping: neither is this child's (the file was
    // closed at the fork, the mapping not inherited), and neither is touched.
  } else {
    if (token_ != 0) {
      Guard guard(*this);
      if (guard.Locked()) {
        Entry* e = Entries();
        Header::Table& t = Head()->Current();
        for (uint64_t i = 0; i < t.capacity; ++i)
          if (e[i].token == token_ && Load(e[i].key) != kEmpty && Load(e[i].key) != kTombstone) {
            Store(e[i].key, kTombstone);
            --t.entries;
          }
      }
      os::ByteUnlock(fd_, kLiveBase + slot_);
    }
    os::Unmap(map_, mapSize_);
    os::CloseInForkedChild(fd_, false);
    os::ByteLockClose(fd_);
  }
  fd_ = -1;
  map_ = nullptr;
  mapSize_ = 0;
  token_ = 0;
  seenEpoch_ = 0;
}

// ---- The mutex and the mapping ----

Result LockTable::Lock() {
  if (!IsOpen()) return Result::Failure(eCategoryIo, eCodeClosed, "the lock file is closed");
  if (!os::ByteLockWait(fd_, kMutexByte)) return Failure("take the table's lock");
  Result r;
  if (map_ == nullptr || Load(Head()->epoch) != seenEpoch_ || !Valid(mapSize_)) r = Map();
  if (!r) Unlock();
  return r;
}

void LockTable::Unlock() noexcept { os::ByteUnlock(fd_, kMutexByte); }

LockTable::Header* LockTable::Head() const noexcept { return static_cast<Header*>(map_); }

LockTable::Entry* LockTable::Entries() const noexcept {
  return reinterpret_cast<Entry*>(static_cast<char*>(map_) + Head()->Current().offset);
}

uint64_t LockTable::Mask() const noexcept { return Head()->Current().capacity - 1; }

bool LockTable::Valid(uint64_t size) const noexcept {
  if (map_ == nullptr || size < kDataAt) return false;
  Header* h = Head();
  if (h->magic != kMagic || h->version != kVersion || Load(h->selector) > 1) return false;
  const Header::Table& t = h->Current();
  return t.capacity >= kMinCapacity && t.capacity <= kMaxCapacity && (t.capacity & (t.capacity - 1)) == 0 &&
         t.offset >= kDataAt && t.offset % kPage == 0 && t.offset + t.capacity * sizeof(Entry) <= size &&
         t.used <= t.capacity && t.entries <= t.used;
}

// Maps the whole file (under the mutex), making a new table of a file that
// holds none.
Result LockTable::Map() {
  uint64_t size = 0;
  if (!os::OpenFileSize(fd_, size)) return Failure("read the size of the table");
  if (size != mapSize_ || map_ == nullptr) {
    os::Unmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    if (size >= kDataAt) {
      map_ = os::MapShared(fd_, size);
      if (map_ == nullptr) return Failure("map the table");
      mapSize_ = size;
    }
  }
  if (!Valid(mapSize_)) return Initialise();
  seenEpoch_ = Load(Head()->epoch);
  return Result::Success();
}

Result LockTable::Initialise() {
  const uint64_t epoch = map_ != nullptr ? Head()->epoch + 1 : 1;
  os::Unmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  const uint64_t size = kDataAt + kMinCapacity * sizeof(Entry);
  if (!os::SetOpenFileSize(fd_, 0) || !os::SetOpenFileSize(fd_, size)) return Failure("make the table");
  map_ = os::MapShared(fd_, size);
  if (map_ == nullptr) return Failure("map the table");
  mapSize_ = size;
  Header* h = Head();
  h->version = kVersion;
  h->selector = 0;
  h->epoch = epoch;
  h->tables[0] = Header::Table{kDataAt, kMinCapacity, 0, 0};
  Store(h->magic, kMagic);
  seenEpoch_ = epoch;
  return Result::Success();
}

// ---- Holders ----

Result LockTable::ClaimSlot(const LockInfo& owner, int64_t now) {
  const uint32_t start = uint32_t(owner.pid >= 0 ? owner.pid : -owner.pid) % kSlots;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const uint32_t slot = (start + i) % kSlots;
    const int taken = os::ByteLockTry(fd_, kLiveBase + slot);
    if (taken < 0) return Failure("claim a holder slot");
    if (taken == 0) continue;
    char* at = static_cast<char*>(map_) + kSlotsAt + slot * kSlotSize;
    uint64_t generation = 0;
    std::memcpy(&generation, at, sizeof generation);
    generation = (generation + 1) & ((uint64_t(1) << 48) - 1);
    if (generation == 0) generation = 1;
    std::memcpy(at, &generation, sizeof generation);
    LockInfo named = owner;
    named.time = now;
    unsigned char record[kOwnerRecordSize];
    EncodeOwnerRecord(Index(generation), named, record);
    std::memcpy(at + 128, record, sizeof record);
    slot_ = slot;
    token_ = generation << 16 | slot;
    return Result::Success();
  }
  return Result::Failure(eCategoryIo, eCodeIo, "the lock file '" + path_ + "' has no holder slot left");
}

bool LockTable::Alive(uint64_t token) {
  if (token == token_) return true;
  const uint32_t slot = SlotOf(token);
  if (slot >= kSlots || slot == slot_) return false;  // our slot: an older generation
  uint64_t generation = 0;
  std::memcpy(&generation, static_cast<char*>(map_) + kSlotsAt + slot * kSlotSize, sizeof generation);
  if (generation != GenerationOf(token)) return false;  // the slot was claimed again since
  for (const auto& [known, alive] : alive_)
    if (known == token) return alive;
  bool held = true;  // when the system cannot tell, the holder counts as alive
  os::ByteLockHeld(fd_, kLiveBase + slot, held);
  alive_.emplace_back(token, held);
  return held;
}

// ---- Entries ----

int64_t LockTable::Find(uint64_t key, bool& found) {
  found = false;
  Entry* e = Entries();
  const uint64_t mask = Mask();
  int64_t tombstone = -1;
  for (uint64_t i = 0, at = Hash(key) & mask; i <= mask; ++i, at = (at + 1) & mask) {
    const uint64_t k = Load(e[at].key);
    if (k == kEmpty) return tombstone >= 0 ? tombstone : int64_t(at);
    if (k == kTombstone) {
      if (tombstone < 0) tombstone = int64_t(at);
    } else if (k == key) {
      found = true;
      return int64_t(at);
    }
  }
  return tombstone;
}

// A new table with room for the live entries and `adding` more, dead
// holders' entries and tombstones left behind; placed below the current one
// when it fits there (the file then shrinks), else after it.
Result LockTable::Grow(size_t adding) {
  Header::Table& current = Head()->Current();
  const Entry* old = Entries();
  uint64_t live = 0;
  for (uint64_t i = 0; i < current.capacity; ++i) {
    const uint64_t k = Load(old[i].key);
    if (k != kEmpty && k != kTombstone && Alive(old[i].token)) ++live;
  }
  uint64_t capacity = kMinCapacity;
  while (capacity < 2 * (live + adding) + 16 && capacity < kMaxCapacity) capacity *= 2;
  if (live + adding >= capacity) return Failure("make room");
  const uint64_t bytes = capacity * sizeof(Entry);
  const bool below = current.offset >= kDataAt + bytes;
  const uint64_t offset = below ? kDataAt : (current.offset + current.capacity * sizeof(Entry) + kPage - 1) / kPage * kPage;
  const uint64_t oldOffset = current.offset, oldCapacity = current.capacity;
  if (!below) {
    if (!os::SetOpenFileSize(fd_, offset + bytes)) return Failure("grow the table");
    uint64_t size = 0;
    void* bigger = os::OpenFileSize(fd_, size) ? os::MapShared(fd_, size) : nullptr;
    if (bigger == nullptr) return Failure("map the table");
    os::Unmap(map_, mapSize_);
    map_ = bigger;
    mapSize_ = size;
  }
  char* base = static_cast<char*>(map_);
  Entry* fresh = reinterpret_cast<Entry*>(base + offset);
  old = reinterpret_cast<const Entry*>(base + oldOffset);
  std::memset(static_cast<void*>(fresh), 0, bytes);
  const uint64_t mask = capacity - 1;
  for (uint64_t i = 0; i < oldCapacity; ++i) {
    const uint64_t k = Load(old[i].key);
    if (k == kEmpty || k == kTombstone || !Alive(old[i].token)) continue;
    uint64_t at = Hash(k) & mask;
    while (fresh[at].key != kEmpty) at = (at + 1) & mask;
    fresh[at] = old[i];
  }
  Header* h = Head();
  const uint64_t next = (Load(h->selector) & 1) ^ 1;
  h->tables[next] = Header::Table{offset, capacity, live, live};
  Store(h->selector, next);
  Store(h->epoch, h->epoch + 1);
  if (below && !os::SetOpenFileSize(fd_, offset + bytes)) {
    // The file keeps its old length: nothing is lost.
  }
  return Map();
}

Result LockTable::Take(const uint64_t* keys, size_t count, int64_t time, std::vector<uint64_t>& refused) {
  refused.clear();
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  alive_.clear();
  size_t adding = 0;
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (!found) {
      ++adding;
      continue;
    }
    const uint64_t token = Entries()[at].token;
    if (token != token_ && Alive(token)) refused.push_back(keys[i]);
  }
  if (!refused.empty()) return Result::Success();
  const Header::Table& t = Head()->Current();
  if ((t.used + adding) * 10 > t.capacity * 7) {
    Result r = Grow(adding);
    if (!r) return r;
  }
  Entry* e = Entries();
  Header::Table& table = Head()->Current();
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (at < 0) return Failure("find room");  // cannot be after Grow
    Entry& entry = e[at];
    if (found && entry.token == token_) continue;
    const uint64_t was = Load(entry.key);
    entry.token = token_;  // holder first, key last
    entry.time = time;
    if (!found) {
      if (was == kEmpty) ++table.used;
      ++table.entries;
      Store(entry.key, keys[i]);
    }
  }
  return Result::Success();
}

Result LockTable::Drop(const uint64_t* keys, size_t count) {
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  Entry* e = Entries();
  Header::Table& t = Head()->Current();
  for (size_t i = 0; i < count; ++i) {
    bool found = false;
    const int64_t at = Find(keys[i], found);
    if (!found || e[at].token != token_) continue;
    Store(e[at].key, kTombstone);
    e[at].token = 0;
    --t.entries;
  }
  return Result::Success();
}

Result LockTable::Holder(uint64_t key, bool& held, LockInfo& info) {
  held = false;
  info = LockInfo();
  Guard guard(*this);
  if (!guard.Locked()) return guard.Locked();
  alive_.clear();
  bool found = false;
  const int64_t at = Find(key, found);
  if (!found) return Result::Success();
  const Entry entry = Entries()[at];
  if (entry.token == token_ || !Alive(entry.token)) return Result::Success();
  held = true;
  const char* slot = static_cast<const char*>(map_) + kSlotsAt + SlotOf(entry.token) * kSlotSize;
  DecodeOwnerRecord(reinterpret_cast<const unsigned char*>(slot) + 128, kOwnerRecordSize,
                    Index(GenerationOf(entry.token)), info);
  info.time = entry.time;
  return Result::Success();
}

size_t LockTable::EntryCount() {
  Guard guard(*this);
  if (!guard.Locked()) return 0;
  size_t n = 0;
  const Entry* e = Entries();
  for (uint64_t i = 0; i <= Mask(); ++i) {
    const uint64_t k = Load(e[i].key);
    n += k != kEmpty && k != kTombstone;
  }
  return n;
}

size_t LockTable::Capacity() {
  Guard guard(*this);
  return guard.Locked() ? size_t(Head()->Current().capacity) : 0;
}

}  // namespace Pellan::detail
