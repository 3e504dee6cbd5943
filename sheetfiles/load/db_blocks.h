// Sheets of the design database as loaded blocks, owned as sheets read from
// their files are: the sheet of the name, sheet and instances loaded
// already from the snapshot is answered, else a database-backed block is
// made with the host's contents filter (kept alive as long as the block
// lives) and entered in the loaded sheet list; either comes with one more
// reference for the caller, given back with q_free_block.
#pragma once

#include <string>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;

namespace Qrl {
class IPartitionPathSolver;
}

// Snapshot, path, block name, sheet text, read-only; null when the block
// cannot be made.
LINTARA_API block* qjBlockLoadPELLAN(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                     const ::Pellan::ContainerT<::Pellan::IPath const>& path, const char* name,
                                     const char* sheet, bool readOnly);

// The same for a sheet reached through instances from a top block (none: the
// block itself when it is top-level); null when the block or its path cannot
// be had.
LINTARA_API block* qjBlockLoadPELLAN(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                     const char* name, const char* sheet,
                                     const ::Pellan::ListT<::Pellan::Index>& hierarchy, bool readOnly);

// Nothing to load by default: 1 (the snapshot is released by the caller's
// copy going out of scope).
LINTARA_API int load_default_sheet(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                                   const Qrl::IPartitionPathSolver* solver, block* b);
