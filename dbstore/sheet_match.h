// Matching a sheet read from elsewhere (a file) with the copy of it that a
// database sheet holds, so that storing it again writes only what differs:
// each object of the sheet that the stored copy has gets the stored object's
// Index (components and rippers by their id and symbol, nets and buses by
// their id and name, graphics by what they are), and what the stored copy
// holds beyond the sheet becomes removal keys of the same store. Stored
// Indexes, and what hangs on them, survive a store of an unchanged sheet.
#pragma once

#include <vector>

#include "dbstore/update_queue.h"
#include "runtime/export.h"

class block;

namespace Qrl::Pellan {

// Gives the objects of `sheet` the Indexes of their counterparts in
// `stored` (the sheet's database copy, loaded; null when the file holds no
// copy) and returns the removal keys of the stored objects and texts that
// `sheet` does not hold, with the stored ids of its attribute texts (what a
// store matches, writes and removes: the head of sheet_match.cpp). An
// object that already carries the Index of a stored object of its kind and
// id keeps it; any other Index it carries (an earlier store into another
// file) is dropped, and the object is matched by its identity. Texts of `stored` that the keys name
// must live until the store that uses them has run.
LINTARA_API StoredMatch MatchStoredSheet(block* sheet, block* stored);

}  // namespace Qrl::Pellan
