// The cabling vocabulary: two-way tables between codes and names of cabling
// attributes, object types and cable types, and the attribute defaults.
#pragma once

#include <map>
#include <string>

#include "runtime/export.h"

// Codes the model reads.
inline constexpr int kCblAttrCableType = 2;   // "CBL_CABLE_TYPE"
inline constexpr int kCblAttrObjectType = 6;  // "CBL_OBJECT_TYPE"
inline constexpr int kCblObjWire = 0;         // "WIRE"
inline constexpr int kCblObjCable = 4;        // "CABLE"

// One constant row of a table; a row without a name is not inserted.
struct CablingRow {
  int code;
  const char* name;
};

// A two-way table between int codes and names. A pair enters only when
// neither its name nor its code is present, so the first of two rows with the
// same name (or code) wins.
class LINTARA_API CablingCodeTable {
 public:
  CablingCodeTable(const CablingRow* rows, int count);

  // Null / -1 when absent.
  const char* Name(int code) const;
  int Code(const char* name) const;
  int Code(const std::string& name) const;
  // Only when neither is present; answers whether it inserted.
  bool Insert(const std::string& name, int code);
  // Both directions; false when the code is absent.
  bool EraseCode(int code);
  // 0 when the name is absent, else EraseCode of its code.
  int EraseName(const std::string& name);
  // Drops the code's old name first, then stores the pair.
  void Set(int code, const std::string& name);

 private:
  std::map<std::string, int> byName_;
  std::map<int, std::string> byCode_;
};

// Code -> default text.
class LINTARA_API CablingDefaultTable {
 public:
  CablingDefaultTable(const CablingRow* rows, int count);

  const char* Text(int code) const;  // null when absent
  bool Insert(int code, const std::string& text);  // only when the code is absent
  bool Erase(int code);
  void Set(int code, const std::string& text);

 private:
  std::map<int, std::string> texts_;
};

// ---- The process-wide tables (built on first use, destroyed at exit) ----
LINTARA_API CablingCodeTable& CablingAttributeNames();
LINTARA_API CablingCodeTable& CablingObjectTypes();
LINTARA_API CablingCodeTable& CablingCableTypes();
LINTARA_API CablingDefaultTable& CablingAttributeDefaults();

LINTARA_API int cbl_attr_code(const char* name);
LINTARA_API const char* cbl_attr_name(int code);
LINTARA_API int cbl_object_type_code(const char* name);
LINTARA_API const char* cbl_object_type_name(int code);
LINTARA_API const char* cbl_object_type_name2(int code);
LINTARA_API int cbl_cable_type_code(const char* name);
LINTARA_API const char* cbl_cable_type_name(int code);
LINTARA_API const char* cbl_attr_default(int code);
LINTARA_API const char* cbl_attr_default2(int code);
// Replaces the text of a code that has a default; false when it has none.
LINTARA_API bool cbl_set_attr_default(int code, const char* text);

// ---- Symbol names of the cabling library ----
LINTARA_API const char* cbl_splice_symbol_name();
LINTARA_API const char* cbl_fuse_symbol_name();
// By cable type code 0-3; the empty text otherwise.
LINTARA_API const char* cbl_cable_symbol_name(int cableType);
LINTARA_API const char* cbl_male_connector_symbol_name();
LINTARA_API const char* cbl_male_connector_symbol_name2();
LINTARA_API const char* cbl_female_connector_symbol_name();
LINTARA_API const char* cbl_female_connector_symbol_name2();
LINTARA_API const char* cbl_connector_symbol_name();
LINTARA_API const char* cbl_connector_symbol_name2();
LINTARA_API const char* cbl_library_name();
LINTARA_API int cbl_bridge_reserved1();
LINTARA_API int cbl_bridge_reserved2();
