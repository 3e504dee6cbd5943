// The SQL of the design database file: its schema (with the format number a
// file records) and the statements a session prepares once and keeps.
#pragma once

#include <cstdint>

namespace Pellan::detail {

// Format of the files this code writes; a file of a newer format is refused.
// Format 3 counts the file's changes (meta 'content'): a build that does not
// may not write it.
inline constexpr int64_t kFormat = 3;

// Tables and indexes, each statement idempotent (a file of an older format is
// brought up to date by running them again).
extern const char* const kSchema[];
extern const int kSchemaCount;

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
  kCount
};

const char* SqlText(Sql sql) noexcept;

}  // namespace Pellan::detail
