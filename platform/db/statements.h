// The SQL of the design database file: its schema (with the format number a
// file records) and the statements a session prepares once and keeps.
#pragma once

#include <cstdint>

namespace Pellan::detail {

// Format of the files this code writes; a file of a newer format is refused.
// Format 3 counts the file's changes (meta 'content'): a build that does not
// may not write it. Format 4 keys rows container first, format 5 container
// and serial first (StoredKey).
inline constexpr int64_t kFormat = 5;
inline constexpr int64_t kContainerFirstFormat = 4;
inline constexpr int64_t kCreationOrderFormat = 5;

// How a file keys an Index, in every column that holds one.
// - kIndex (formats 1 to 3): the Index itself.
// - kContainerFirst (format 4): its two 32-bit words swapped, so that the
//   rows drawn from one container (the objects of a sheet, the pins of a
//   component) lie together in the file.
// - kCreationOrder (format 5 on): the container, then the serial, then the
//   type. Serials of a container grow with every creation whatever the
//   type, so the rows of a container lie in the order they were made and a
//   store's new rows arrive at the end of their container's keys, as rows
//   inserted in key order do: SQLite then fills each page and moves on,
//   where rows arriving among other keys (a sheet's components, pins and
//   nets in turn, each kind at the end of its own stretch) split pages and
//   cost twice as much. The rows of one parent and kind (one container, one
//   type) still order by their Indexes.
// Every scheme maps Indexes onto keys one to one.
enum class KeyScheme { kIndex, kContainerFirst, kCreationOrder };

constexpr KeyScheme KeySchemeOf(int64_t format) noexcept {
  return format >= kCreationOrderFormat   ? KeyScheme::kCreationOrder
         : format >= kContainerFirstFormat ? KeyScheme::kContainerFirst
                                           : KeyScheme::kIndex;
}

constexpr int64_t SwappedWords(uint64_t value) noexcept { return int64_t(value << 32 | value >> 32); }

constexpr int64_t StoredKey(uint64_t index, KeyScheme scheme) noexcept {
  switch (scheme) {
    case KeyScheme::kIndex: return int64_t(index);
    case KeyScheme::kContainerFirst: return SwappedWords(index);
    case KeyScheme::kCreationOrder: break;
  }
  // container (32 bits) | serial (24) | type (8)
  return int64_t((index << 32) | ((index >> 24) & 0xFFFFFF00u) | (index >> 56));
}

constexpr uint64_t IndexOfKey(int64_t key, KeyScheme scheme) noexcept {
  const uint64_t k = uint64_t(key);
  switch (scheme) {
    case KeyScheme::kIndex: return k;
    case KeyScheme::kContainerFirst: return uint64_t(SwappedWords(k));
    case KeyScheme::kCreationOrder: break;
  }
  return (k << 56) | ((k & 0xFFFFFF00u) << 24) | (k >> 32);
}

static_assert(IndexOfKey(StoredKey(0x0712345600000009u, KeyScheme::kCreationOrder), KeyScheme::kCreationOrder) ==
              0x0712345600000009u);
static_assert(StoredKey(0x0712345600000009u, KeyScheme::kCreationOrder) == 0x0000000912345607);

// Tables and indexes, each statement idempotent (a file of an older format is
// brought up to date by running them again).
extern const char* const kSchema[];
extern const int kSchemaCount;

// Converting an older file's keys: its tables are set aside, kSchema makes
// them anew and the rows are copied with their keys mapped (the SQL
// function pellan_rekey, from the file's scheme to this format's), all in
// the transaction that brings the file up to date. Rows go over in the old tables' order: no sort held in memory,
// however large the file.
extern const char* const kKeysSetAside[];
extern const int kKeysSetAsideCount;
extern const char* const kKeysCopied[];
extern const int kKeysCopiedCount;

enum class Sql : int {
  kDataVersion,
  kBegin,
  kCommit,
  kRollback,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kPartBegin,
  kPartRelease,
  kPartRollback,
  kContainerRead,
  kContainerWrite,
  kContainerMax,
  kContainerInsert,
  kRowRead,
  kRowInsert,
  kRowUpdate,
  kRowDelete,
  kReferrers,
  kByLabel,
  kByLabelExact,
  kCompsOfBlock,
  kDefinitions,
  kAttrRead,
  kAttrInsert,
  kAttrUpdate,
  kAttrDelete,
  kAttrDeleteAll,
  kBusNets,
  kNetBuses,
  kBusNetInsert,
  kBusNetDeleteBus,
  kBusNetDeleteNet,
  kDisplayRead,
  kDisplayWrite,
  kDisplayDeleteObject,
  kDisplayDeleteView,
  kDisplayViews,
  kDisplayDeleteRecord,
  kPinNets,
  kNetPins,
  kPinNetInsert,
  kPinNetDeletePin,
  kPinNetDeleteNet,
  kBeginRead,
  kChildRows,
  kChildAttrs,
  kGrandchildRows,
  kGrandchildAttrs,
  kChildIndexes,
  kViewDisplays,
  kContentRead,
  kContentBump,
  kMarkRead,
  kMarkWrite,
  kFormatRead,
  kRowsFrom,
  kPinNetsBetween,
  kChildRefs,
  kGrandchildIndexes,
  kCount
};

const char* SqlText(Sql sql) noexcept;

}  // namespace Pellan::detail
