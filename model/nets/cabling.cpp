// The cabling tables: constant rows turned into maps on first use, and the
// constant symbol names of the cabling library. Names match exactly.
#include "model/nets/cabling.h"

namespace {

// Translates between codes and names through four function-local static tables, each filled from
// one of the row arrays below. A flat look-up calls its accessor, which builds the table on the
// first call, and then searches a map. The accessors return the shared object itself, so an edit
// through the reference or cbl_set_attr_default shows in later look-ups across the process, and
// edits must not overlap look-ups from other threads. The symbol names come from literals and
// ignore the tables.
constexpr CablingRow kAttributeRows[] = {
    {0, "DISPLAY_COLOR"},     {1, "CORE_SIZE"},        {3, "CBL_SCHEMATIC"},    {4, "SIGNAL_ID"},
    {5, "CABLE_ID"},          {6, "CBL_OBJECT_TYPE"},  {7, "GAUGE"},            {8, "LENGTH"},
    {9, "BEND_RADIUS"},       {10, "DIAMETER"},        {11, "COLOR"},           {12, "COVER_TYPE"},
    {13, "CBL_CABLE_PARENT"}, {2, "CBL_CABLE_TYPE"},   {14, "PART_NUMBER"},     {15, "WIRE_MAX_LENGTH"},
    {16, "WIRE_MIN_LENGTH"},  {20, "SEPARATION_CODE"}, {17, "OUTER_DIAMETER"},  {21, "CLASS"},
    {18, "TEMPERATURE"},      {19, "VOLTAGE"},         {22, "CBL_CABLE_GND"},   {23, "EMBEDDED_LENGTH"},
    {24, "WIRE_NAME"},        {25, "WIRE_ID"},         {26, "CABLE_NAME"},      {27, "SPLICE_NAME"},
    {29, "MALE_SIDE"},        {30, "FEMALE_SIDE"},     {-1, nullptr},
};

constexpr CablingRow kObjectTypeRows[] = {
    {0, "WIRE"}, {1, "SPLICE"}, {2, "TERMINAL"}, {3, "CONNECTOR"}, {4, "CABLE"}, {-1, nullptr},
};

constexpr CablingRow kCableTypeRows[] = {
    {0, "UNSHIELDED"}, {1, "TWISTED"}, {2, "SHIELDED"}, {3, "TWISTED_SHIELDED"}, {-1, nullptr},
};

// Keyed by the codes of kAttributeRows: code 2, CBL_CABLE_TYPE, defaults to the text "UNSHIELDED",
// not to that type's code 0. Codes without a row, such as 0 and 6, have no default.
constexpr CablingRow kDefaultRows[] = {
    {1, "16"}, {2, "UNSHIELDED"}, {3, "CBL_SCHEMATIC"}, {4, "ID"}, {5, "CABLE"},
    {7, "16"}, {8, "0"},          {9, "0"},             {10, "16"}, {-1, nullptr},
};

// The count includes the closing {-1, nullptr} row, so kObjectTypeRows gives 6 for five names; the
// constructors skip that row.
template <size_t N>
constexpr int Count(const CablingRow (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// ---- The process-wide tables ----

CablingCodeTable& CablingAttributeNames() {
  static CablingCodeTable table(kAttributeRows, Count(kAttributeRows));
  return table;
}

CablingCodeTable& CablingObjectTypes() {
  static CablingCodeTable table(kObjectTypeRows, Count(kObjectTypeRows));
  return table;
}

CablingCodeTable& CablingCableTypes() {
  static CablingCodeTable table(kCableTypeRows, Count(kCableTypeRows));
  return table;
}

CablingDefaultTable& CablingAttributeDefaults() {
  static CablingDefaultTable table(kDefaultRows, Count(kDefaultRows));
  return table;
}

// ---- CablingCodeTable ----

CablingCodeTable::CablingCodeTable(const CablingRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    // The test must come before the call, since a std::string cannot be built from a null pointer.
    // It also keeps the closing row's -1 out of the table.
    if (rows[i].name != nullptr) Insert(rows[i].name, rows[i].code);
  }
}

const char* CablingCodeTable::Name(int code) const {
  auto it = byCode_.find(code);
  // The pointer refers to the string inside the map and dies when that code is erased or set
  // again.
  return it == byCode_.end() ? nullptr : it->second.c_str();
}

// The explicit std::string selects the other overload; passing name itself would call this one
// again without end.
int CablingCodeTable::Code(const char* name) const { return name == nullptr ? -1 : Code(std::string(name)); }

int CablingCodeTable::Code(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second;
}

bool CablingCodeTable::Insert(const std::string& name, int code) {
  // Both keys are tested before either map is written, so a refused pair changes nothing and the
  // maps stay mirror images. With the object types, Insert("WIRE", 9) is refused because WIRE
  // already holds 0.
  if (byName_.count(name) != 0 || byCode_.count(code) != 0) return false;
  byName_.emplace(name, code);
  byCode_.emplace(code, name);
  return true;
}

bool CablingCodeTable::EraseCode(int code) {
  auto it = byCode_.find(code);
  if (it == byCode_.end()) return false;
  // The name must go first: it->second lives in the byCode_ entry that the next line destroys.
  byName_.erase(it->second);
  byCode_.erase(it);
  return true;
}

int CablingCodeTable::EraseName(const std::string& name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return 0;
  return EraseCode(it->second) ? 1 : 0;
}

void CablingCodeTable::Set(int code, const std::string& name) {
  EraseCode(code);
  auto it = byName_.find(name);
  // Without this the old code would still answer with the moved name. Set(1, "CABLE") on the
  // object types first drops 1/SPLICE, then removes code 4 here, leaving CABLE and 1 paired and
  // both 4 and SPLICE absent.
  if (it != byName_.end()) byCode_.erase(it->second);  // the name moves to the new code
  byName_[name] = code;
  byCode_[code] = name;
}

// ---- CablingDefaultTable ----

CablingDefaultTable::CablingDefaultTable(const CablingRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    if (rows[i].name != nullptr) Insert(rows[i].code, rows[i].name);
  }
}

const char* CablingDefaultTable::Text(int code) const {
  auto it = texts_.find(code);
  return it == texts_.end() ? nullptr : it->second.c_str();
}

// emplace leaves an existing text untouched and reports false in second.
bool CablingDefaultTable::Insert(int code, const std::string& text) { return texts_.emplace(code, text).second; }

bool CablingDefaultTable::Erase(int code) { return texts_.erase(code) != 0; }

void CablingDefaultTable::Set(int code, const std::string& text) { texts_[code] = text; }

// ---- Flat look-ups ----

int cbl_attr_code(const char* name) { return CablingAttributeNames().Code(name); }
const char* cbl_attr_name(int code) { return CablingAttributeNames().Name(code); }
int cbl_object_type_code(const char* name) { return CablingObjectTypes().Code(name); }
const char* cbl_object_type_name(int code) { return CablingObjectTypes().Name(code); }
const char* cbl_object_type_name2(int code) { return CablingObjectTypes().Name(code); }
int cbl_cable_type_code(const char* name) { return CablingCableTypes().Code(name); }
const char* cbl_cable_type_name(int code) { return CablingCableTypes().Name(code); }
const char* cbl_attr_default(int code) { return CablingAttributeDefaults().Text(code); }
const char* cbl_attr_default2(int code) { return CablingAttributeDefaults().Text(code); }

bool cbl_set_attr_default(int code, const char* text) {
  // Limits edits to codes already in the table, whereas Set alone would add a new one.
  if (CablingAttributeDefaults().Text(code) == nullptr) return false;
  // A null text is stored as an empty string, so the code still counts as having a default and can
  // be set again later.
  CablingAttributeDefaults().Set(code, text != nullptr ? text : "");
  return true;
}

// ---- Symbol names ----

const char* cbl_splice_symbol_name() { return "cabling:splice.1"; }
const char* cbl_fuse_symbol_name() { return "cabling:fuse_ato.1"; }

const char* cbl_cable_symbol_name(int cableType) {
  switch (cableType) {
    case 0:
      return "cabling:cblunsh.1";
    case 1:
      return "cabling:cbltw.1";
    case 2:
      return "cabling:cblsh.1";
    case 3:
      return "cabling:cbltwsh.1";
    // Also reached with the -1 that cbl_cable_type_code returns for an unknown name.
    default:
      return "";
  }
}

const char* cbl_male_connector_symbol_name() { return "cabling:male_connector.1"; }
const char* cbl_male_connector_symbol_name2() { return "cabling:male_connector.1"; }
const char* cbl_female_connector_symbol_name() { return "cabling:female_connector.1"; }
const char* cbl_female_connector_symbol_name2() { return "cabling:female_connector.1"; }
const char* cbl_connector_symbol_name() { return "cabling:connector.1"; }
const char* cbl_connector_symbol_name2() { return "cabling:connector.1"; }
const char* cbl_library_name() { return "cabling"; }
int cbl_bridge_reserved1() { return 0; }
int cbl_bridge_reserved2() { return 0; }
