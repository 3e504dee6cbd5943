// Flat bridge functions over small general containers of the cabling code:
// named nodes with children and recorded objects, text maps and text sets.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/core/object_id.h"
#include "runtime/export.h"

class object;
class CablingNodeHandle;

// A node: name, number, parent, value, children (insertion order), objects by
// id and named numbers. Its handle owns it; children are not owned.
class LINTARA_API CablingNode {
 public:
  CablingNode() = default;
  CablingNode(const CablingNode&) = delete;
  // Name, children, parent and value are copied.
  CablingNode& operator=(const CablingNode& other);

  std::string name;
  int number = 0;
  CablingNodeHandle* parent = nullptr;
  int value = 0;
  std::vector<CablingNodeHandle*> children;
  std::map<int32_t, object*> objects;
  std::map<std::string, int> namedNumbers;
};

// Owns one node. Destroying it unlinks the node from its (live) parent's
// children and clears the parent of its (live) children, so no link made by
// cbl_node_add_child is left dangling. Live handles are tracked process-wide.
class LINTARA_API CablingNodeHandle {
 public:
  CablingNodeHandle();
  CablingNodeHandle(const CablingNodeHandle&) = delete;
  CablingNodeHandle& operator=(const CablingNodeHandle&) = delete;
  ~CablingNodeHandle();

  CablingNode node;
};

// Ordered map from text to text.
class LINTARA_API CablingStringMap {
 public:
  std::map<std::string, std::string> map;

  bool Lookup(const std::string& key, std::string& out) const;
  bool Contains(const std::string& key) const { return map.count(key) != 0; }
  size_t Erase(const std::string& key) { return map.erase(key); }
};

// Ordered set of texts.
class LINTARA_API CablingStringSet {
 public:
  std::set<std::string> set;
};

// A connector kind and count ({1, 1} by default) and its symbol name.
struct LINTARA_API CablingConnector {
  int kind = 1;
  int count = 1;
  const char* SymbolName() const;
};

// ---- Nodes ----
LINTARA_API CablingNodeHandle* cbl_node_new();
LINTARA_API void cbl_node_free(CablingNodeHandle* h);
LINTARA_API void cbl_node_set_name(CablingNodeHandle* h, const char* name);
LINTARA_API const char* cbl_node_name(const CablingNodeHandle* h);
LINTARA_API void cbl_node_set_number(CablingNodeHandle* h, int number);
LINTARA_API int cbl_node_number(const CablingNodeHandle* h);
// Answers the previous value.
LINTARA_API int cbl_node_set_value(CablingNodeHandle* h, int value);
LINTARA_API int cbl_node_value(const CablingNodeHandle* h);
LINTARA_API CablingNodeHandle* cbl_node_parent(const CablingNodeHandle* h);
// Appends the child and makes h its parent; 1.
LINTARA_API int cbl_node_add_child(CablingNodeHandle* h, CablingNodeHandle* child);
LINTARA_API CablingNodeHandle* cbl_node_find_child(const CablingNodeHandle* h, const char* name);
// Takes the first child of that name out (its parent cleared) and returns it.
LINTARA_API CablingNodeHandle* cbl_node_remove_child(CablingNodeHandle* h, const char* name);
LINTARA_API void cbl_node_set_named_number(CablingNodeHandle* h, const char* name, int number);
LINTARA_API int cbl_node_named_number(const CablingNodeHandle* h, const char* name);  // 0 when absent
// Records the object under its id unless the id is recorded.
LINTARA_API bool cbl_node_add_object(CablingNodeHandle* h, object* o);
LINTARA_API object* cbl_node_remove_object(CablingNodeHandle* h, int32_t id);

// ---- Text maps and sets ----
LINTARA_API CablingStringMap* cbl_map_new();
LINTARA_API void cbl_map_free(CablingStringMap* m);
LINTARA_API void cbl_map_clear(CablingStringMap* m);
LINTARA_API const char* cbl_map_get(const CablingStringMap* m, const char* key);
LINTARA_API int cbl_map_set(CablingStringMap* m, const char* key, const char* value);
LINTARA_API CablingStringSet* cbl_set_new();
LINTARA_API void cbl_set_free(CablingStringSet* s);
LINTARA_API bool cbl_set_contains(const CablingStringSet* s, const char* text);
LINTARA_API bool cbl_set_insert(CablingStringSet* s, const char* text);
