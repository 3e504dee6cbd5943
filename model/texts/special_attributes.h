// Attributes whose values a sheet fills in itself ("@SHEETTOTAL", "@SHEET",
// "@NAME", "@XYCOORD", "@PATH") and the migration of attribute property types.
#pragma once

#include <string>

#include "runtime/export.h"

class block;
class text;

namespace Qrl::Model {

// The hierarchical name ("\" separators) of the hierarchy path of a sheet of
// the design database; false for any other block. The database loader
// installs it when the library is loaded; without it no block has a
// hierarchy path.
using HierarchyPathFn = bool (*)(const block* b, std::string& name);
LINTARA_API void SetHierarchyPathSource(HierarchyPathFn source);
LINTARA_API HierarchyPathFn GetHierarchyPathSource();

}  // namespace Qrl::Model

// Brings a special attribute of the block up to date and registers it with
// the block (then stores the block's queue when asked). False for a text that
// is no attribute beginning with "@"; true otherwise, also for an "@" name
// that is not special (then nothing is registered).
LINTARA_API bool ApplySpecialAttribute(block* b, text* t, int sheetTotal, bool store);
// The same for every attribute of the block whose own name equals the name
// ignoring case / for every attribute; one store at the end when asked.
LINTARA_API void ApplySpecialAttributesByName(block* b, const char* name, int sheetTotal, bool store);
LINTARA_API void ApplySpecialAttributes(block* b, int sheetTotal, bool store);

// Gives every attribute that has no component owner the property type the
// host's attribute migrator answers: the changed attributes are removed from
// the database under their old type and written again under the new one. A
// store that fails stops the migration with a message on standard error: after
// a failed first store nothing changed; after a failed second store the
// attributes (already of their new type) stay registered for the next store.
// False when a store failed.
LINTARA_API bool MigrateBlockAttributes(block* b);
