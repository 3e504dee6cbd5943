// Typed access to the settings: values as float, char, int, bool and text;
// display data of object kinds and layers; sheet sizes; legacy palette indices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/export.h"

namespace Qrl {

// Display data of an object kind. The colour is BGR (red in the low byte).
struct LINTARA_API object_info {
  std::string name;
  char visible = 0;
  char selectable = 0;
  int color = 0;
  uint32_t fill_style : 5 = 0;   // bits 0-4
  uint32_t line_style : 3 = 0;   // bits 5-7
  uint32_t other_bits : 24 = 0;  // not touched by the settings
  int line_thickness = 0;

  // Fill and line style as one byte (fill in bits 0-4, line in bits 5-7).
  uint8_t StyleByte() const noexcept { return static_cast<uint8_t>(fill_style | (line_style << 5)); }
};

// Colour (a BGR colour, or a legacy palette index in the default object-index
// table) and styles of a layer or object kind.
struct LINTARA_API layer_info {
  int color = 0;
  uint32_t fill_style : 5 = 0;
  uint32_t line_style : 3 = 0;
  uint32_t other_bits : 24 = 0;

  uint8_t StyleByte() const noexcept { return static_cast<uint8_t>(fill_style | (line_style << 5)); }
};

// A sheet size in the configuration resolution; the first int is not used by
// the settings.
struct LINTARA_API sizes {
  int code = 0;
  int width = 0;
  int height = 0;
};

class LINTARA_API iAppConfigurationUtils {
 public:
  static iAppConfigurationUtils& Instance();

  iAppConfigurationUtils(const iAppConfigurationUtils&) = delete;
  iAppConfigurationUtils& operator=(const iAppConfigurationUtils&) = delete;

  // Object kind or layer of an index: 0-10 the object type codes ("LINE" ..
  // "WIRE"), 11-16 or 1036-1041 the layers; null for any other index.
  static const char* ObjectIndexName(int index) noexcept;
  // Sheet size setting of an index 0-10 ("A_SIZE_HR" .. "Z_SIZE_HR"); else null.
  static const char* SizeIndexName(int index) noexcept;

  // ---- Values (a name without the setting gives 0, false or empty) ----
  float GetValue(const std::string& name);
  // GetValue truncated toward zero, its low 8 bits.
  char GetMode(const std::string& name);
  bool SetMode(const std::string& name, char value);
  bool SetValue(const std::string& name, float value);
  // The first value text read as a number (fixed or exponent notation).
  float GetFloatValue(const std::string& name);
  // The first value text read as a number and truncated toward zero, so that
  // an exponent text ("1.016e+006") gives its whole value.
  int GetIntValue(const std::string& name);
  // True when the first value is not the text "0".
  bool GetBoolValue(const std::string& name);
  std::string GetStringValue(const std::string& name);
  // The setters replace the value list by one text and hand it to
  // SetProperty: listeners are told first and read-only values stay.
  void SetFloatValue(const std::string& name, float value);
  void SetIntValue(const std::string& name, int value);
  void SetBoolValue(const std::string& name, bool value);
  void SetBoolValue(const std::string& name, int value);
  void SetStringValue(const std::string& name, const std::string& value);
  bool IsValueReadonly(const std::string& name);

  // The settings every text made reads: "TEXTSIZE_HR" as GetIntValue gives
  // it, "TEXTORIGIN" and "SCOPE" as GetMode does.
  struct TextDefaults {
    int size = 0;
    char origin = 0;
    char scope = 0;
  };
  // Read again only once the store changed (its change count rose).
  const TextDefaults& GetTextDefaults();

  // ---- Object kinds, layers and sizes ----
  // In printing mode ("PRINTING" 1) the colour is the print colour.
  bool GetObjectData(const std::string& name, object_info& info);
  // While locked (LockForQuickCfgAccess), kinds 0-10 come from the lock cache;
  // else they are read again only once the store changed.
  bool GetObjectData(int index, object_info& info);
  bool SetObject(const std::string& name, const object_info& info);
  bool SetObject(int index, const object_info& info);
  int GetObjectVisibility(int index);
  bool GetLayer(const std::string& name, layer_info& info);
  bool GetLayer(int index, layer_info& info);
  bool SetLayer(const std::string& name, const layer_info& info);
  bool SetLayer(int index, const layer_info& info);
  bool IsLayerReadonly(const std::string& name, std::vector<char>& flags);
  bool IsObjectReadonly(const std::string& name, std::vector<char>& flags);
  // False for an index without a size or a size setting with fewer than two
  // values (the record is then untouched).
  bool GetSize(int index, sizes& size);
  bool SetSize(int index, const sizes& size);
  bool IsSizeReadonly(int index, std::vector<char>& flags);

  // Counted lock: the lock that raises the count from 0 fills the cache of
  // kinds 0-10; an unlock at count 0 is ignored.
  void LockForQuickCfgAccess(bool lock);
  object_info* GetLockedObject(int index);

  // ---- Legacy palette indices of the object kinds ----
  bool GetDefaultObjectIndices(const std::string& name, layer_info& info);
  bool GetDefaultObjectIndices(int index, layer_info& info);
  void SetDefaultObjectIndices(const std::map<std::string, layer_info>& table);
  bool IsDefaultObjectIndicesChanged();
  // Takes palette index, fill and line style of the ten kinds from the lines
  // of a legacy settings file ("NET 12 1 0"); true once all ten are matched.
  bool GetStylesFromLintaraIni(const std::string& path);

 private:
  iAppConfigurationUtils();
  ~iAppConfigurationUtils();

  bool ReadObjectData(const std::string& name, object_info& info);

  std::string lastIniPath_;
  std::map<std::string, layer_info> defaultIndices_;
  int lockCount_ = 0;
  object_info lockCache_[11];
  // What was read at a change count of the store (kNeverRead: nothing yet).
  static constexpr uint64_t kNeverRead = UINT64_MAX;
  TextDefaults textDefaults_;
  uint64_t textDefaultsRead_ = kNeverRead;
  object_info objectData_[11];
  bool objectDataFound_[11] = {};
  uint64_t objectDataRead_[11];
};

}  // namespace Qrl
