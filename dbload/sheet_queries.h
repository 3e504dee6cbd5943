// The block-list interface's own list of in-memory blocks (what the design
// store writes), its questions about the sheets of the open database's
// blocks (counts, names, ids, net labels), net renumbering from labels, and
// the bus contents the built-in project data hands to label expansion.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/export.h"

class block;

namespace Qrl {
class BusContents;
}

LINTARA_C_BEGIN

// ---- The block list (newest first) and its one cursor ----
LINTARA_API block* ygFirstBlock(void);
LINTARA_API block* ygNextBlock(void);
// Gives every listed block up the normal way (out of its kind's list, freed
// when nothing else holds it) and empties the list and the map.
LINTARA_API void ygFreeBlocks(void);
LINTARA_API void ygClearBlockContainers(void);
// The cached block of kind, name and sheet (library not part of the key),
// made empty on first request; one more reference to it.
LINTARA_API block* ygBlockLoad(int kind, const char* library, const char* name, int sheet, int unused,
                               int* unusedOut);
// Nets take their ids from "$...N<id>" labels, the others the next free ids
// above `count`; 0, or -1 when a label held a malformed id.
LINTARA_API int ygReassignNetIds(block* b, int count);
// Whether the database block of the name ("lib:cell" is "(lib)_cell", any
// letter case) has a sheet named by the number; failures are thrown.
LINTARA_API bool ygCheckBlockGroup(const char* name, int number);

LINTARA_C_END

// ---- Sheets of a database block (failures answer false, 0 or empty) ----
LINTARA_API int getSheetCount(const std::string& blockName);
LINTARA_API std::string getSheetName(const std::string& blockName, int sheetId);
LINTARA_API bool getSheetNames(const std::string& blockName, std::set<std::string>& names);
LINTARA_API bool getSheetIDs(const std::string& blockName, std::set<int>& ids);
// The same for the child block reached by a hierarchy path below a top block.
LINTARA_API int getHierBlockSheetCount(const std::string& path, const std::string& topName);
LINTARA_API bool getHierBlockSheetNames(const std::string& path, const std::string& topName,
                                        std::set<std::string>& names);
LINTARA_API bool getHierBlockSheetIDs(const std::string& path, const std::string& topName, std::set<int>& ids);
// Appends the labels of the block's nets in the database's order.
LINTARA_API void getNetNames(const std::string& blockName, std::vector<std::string>& names);

// ---- Bus contents: bus name -> member list ----
LINTARA_API void ygUpdateBusContents(const std::string& bus, const std::string& contents);
LINTARA_API void ygUpdateBusContents(const std::map<std::string, std::string>& contents);
LINTARA_API void ygClearBusContents(void);
LINTARA_API void ygCallUpdateBusContents(const std::string& bus, const std::string& contents);
LINTARA_API void ygCallUpdateBusContents(const std::map<std::string, std::string>& contents);
LINTARA_API void ygCallClearBusContents(void);
// The process-wide bus contents.
LINTARA_API Qrl::BusContents& ygBusContentsStore(void);
