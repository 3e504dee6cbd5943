// The SQL of the design database file: its schema (with the format number a
// file records) and the statements a session prepares once and keeps.
#pragma once

#include <cstdint>

namespace Pellan::detail {

// Format of the files this code writes; a file of a newer format is refused.
// Format 3 counts the file's changes (meta 'content'): a build that does not
// may not write it. Format 4 keys rows container first (StoredKey).
inline constexpr int64_t kFormat = 4;
inline constexpr int64_t kContainerFirstFormat = 4;

// The key under which a file keeps an Index, in every column that holds
// one: its two 32-bit words swapped, so that the container number comes
// first and the rows drawn from one container (the objects of a sheet, the
// pins of a component) lie together in the file rather than among every
// other container's rows of the same type and serial. Files of an older
// format key rows by the Index itself until a writer converts them. The
// swap is its own inverse.
constexpr int64_t SwappedWords(uint64_t value) noexcept { return int64_t(value << 32 | value >> 32); }
constexpr int64_t StoredKey(uint64_t index, bool containerFirst) noexcept {
  return containerFirst ? SwappedWords(index) : int64_t(index);
}

// Tables and indexes, each statement idempotent (a file of an older format is
// brought up to date by running them again).
extern const char* const kSchema[];
extern const int kSchemaCount;

// Converting an older file's keys: its tables are set aside, kSchema makes
// them anew and the rows are copied with their keys swapped (the SQL
// function pellan_swap), all in the transaction that brings the file up to
// date. Rows go over in the old tables' order: no sort held in memory,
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
  kDisplayObjects,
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
  kCount
};

const char* SqlText(Sql sql) noexcept;

}  // namespace Pellan::detail
