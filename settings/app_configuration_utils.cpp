// Typed settings access on top of the store.
//
// Nothing is stored twice except the default object-index table and the lock
// cache. The cache holds kinds 0-10 as read when the lock count rose from 0;
// while the count is not 0 reads by index come from it, and SetObject by
// index refreshes its entry. Unlocked, kinds 0-10 and the text defaults are
// kept as last read until the store's change count rises: every object made
// reads them. Nothing here throws or reports.
#include "settings/app_configuration_utils.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>

#include "os/os.h"
#include "settings/app_configuration.h"
#include "settings/color_convert.h"
#include "settings/legacy_styles.h"
#include "settings/settings_text.h"
#include "settings/string_convert.h"

namespace Qrl {

namespace {

iAppConfiguration& Store() { return iAppConfiguration::Instance(); }

// Indices 0-10 are the object type codes of the model.
constexpr const char* kObjectNames[] = {"LINE",      "BOX",       "TEXT",  "CIRCLE", "ARC", "NET",
                                        "ATTRIBUTE", "COMPONENT", "LABEL", "PIN",    "WIRE"};
// Position 0 answers to the indices 11 and 1036, position 5 to 16 and 1041; ObjectIndexName
// subtracts the base. Reordering the list changes what both ranges mean.
constexpr const char* kLayerNames[] = {"ANNOTATION_LAYER", "SELECTION_LAYER", "BACKGROUND_LAYER",
                                       "VALUE_LAYER",      "BORDER_LAYER",    "HIGHLIGHT_LAYER"};
constexpr const char* kSizeNames[] = {"A_SIZE_HR",  "B_SIZE_HR",  "C_SIZE_HR",  "D_SIZE_HR",
                                      "E_SIZE_HR",  "A4_SIZE_HR", "A3_SIZE_HR", "A2_SIZE_HR",
                                      "A1_SIZE_HR", "A0_SIZE_HR", "Z_SIZE_HR"};

// Print index of an object kind; 0 for a name the table lacks.
int PrintIndex(const std::string& name) {
  static const std::map<std::string, int> kTable = {
      {"LINE", 0},        {"BOX", 1},        {"TEXT", 2},         {"CIRCLE", 3},      {"ARC", 4},
      {"NET", 5},         {"PROPERTY", 6},   {"COMPONENT", 7},    {"LABEL", 8},       {"PIN", 9},
      {"WIRE", 10},       {"ANNOTATION", 11}, {"SELECTION", 12},  {"BACKGROUND", 13}, {"VALUE", 14},
      {"BORDER", 15},     {"HIGHLIGHT", 16}};
  auto it = kTable.find(name);
  return it == kTable.end() ? 0 : it->second;
}

float ToFloat(double d) {
  // Converting a double beyond the float range is undefined, so it is clamped first. A NaN fails
  // both tests and is converted as a NaN.
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(d);
}

}  // namespace

iAppConfigurationUtils::iAppConfigurationUtils() {
  // The mark makes the first unlocked GetObjectData of an index find a different count and go to
  // the store instead of returning an empty entry.
  std::fill(std::begin(objectDataRead_), std::end(objectDataRead_), kNeverRead);
}
iAppConfigurationUtils::~iAppConfigurationUtils() = default;

iAppConfigurationUtils& iAppConfigurationUtils::Instance() {
  static iAppConfigurationUtils utils;
  return utils;
}

const char* iAppConfigurationUtils::ObjectIndexName(int index) noexcept {
  if (index >= 0 && index <= 10) return kObjectNames[index];
  if (index >= 11 && index <= 16) return kLayerNames[index - 11];
  // 1037 gives kLayerNames[1], "SELECTION_LAYER", the same name as 12. Numbers between the ranges
  // and negative ones fall through to null.
  if (index >= 1036 && index <= 1041) return kLayerNames[index - 1036];
  return nullptr;
}

const char* iAppConfigurationUtils::SizeIndexName(int index) noexcept {
  return index >= 0 && index <= 10 ? kSizeNames[index] : nullptr;
}

// ---- Values ----

float iAppConfigurationUtils::GetValue(const std::string& name) { return Store().GetSingleValue(name); }

char iAppConfigurationUtils::GetMode(const std::string& name) {
  float v = GetValue(name);
  long long whole = 0;
  // A NaN or a float outside the range of long long can't be converted with a defined result, so
  // these cases are settled first. The limit 9.2e18 lies just below 2^63.
  if (std::isnan(v)) whole = 0;
  else if (v >= 9.2e18f) whole = LLONG_MAX;
  else if (v <= -9.2e18f) whole = LLONG_MIN;
  else whole = static_cast<long long>(v);
  // Only the low byte is kept: 65.0 gives 'A', 3.9 gives 3 and 257.0 gives 1.
  return static_cast<char>(static_cast<unsigned char>(whole & 0xff));
}

bool iAppConfigurationUtils::SetMode(const std::string& name, char value) {
  // Where char is signed, a byte of 0xFF is stored as -1.0; GetMode masks it with 0xff and gets
  // the same byte back.
  return Store().SetSingleValue(name, static_cast<float>(value));
}

bool iAppConfigurationUtils::SetValue(const std::string& name, float value) {
  return Store().SetSingleValue(name, value);
}

// Texts read from the first value alone: a text made takes three settings,
// and a copy of the whole setting cost more than the text.
std::string iAppConfigurationUtils::GetStringValue(const std::string& name) {
  const std::string* first = Store().FirstValue(name);
  // The text is copied out because the pointer from FirstValue holds only until the store changes.
  return first == nullptr ? std::string() : *first;
}

float iAppConfigurationUtils::GetFloatValue(const std::string& name) {
  // This goes through the setting's text and not the single-value map, so it also works for kinds
  // that have no entry there.
  return ToFloat(SettingsText::LeadingDouble(GetStringValue(name)));
}

int iAppConfigurationUtils::GetIntValue(const std::string& name) {
  return SettingsText::TruncateToInt(SettingsText::LeadingDouble(GetStringValue(name)));
}

const iAppConfigurationUtils::TextDefaults& iAppConfigurationUtils::GetTextDefaults() {
  const uint64_t now = Store().Changes();
  // Any counted change refreshes all three values, even one to an unrelated setting. The reads
  // themselves don't raise the count, so an unchanged store is read once. The returned reference
  // shows the new values after a later refresh.
  if (textDefaultsRead_ != now) {
    textDefaults_ = TextDefaults{GetIntValue("TEXTSIZE_HR"), GetMode("TEXTORIGIN"), GetMode("SCOPE")};
    textDefaultsRead_ = now;
  }
  return textDefaults_;
}

bool iAppConfigurationUtils::GetBoolValue(const std::string& name) {
  const std::string* first = Store().FirstValue(name);
  // Everything but the exact text "0" is true, including an empty text. A missing setting, or one
  // without values, is false.
  return first != nullptr && *first != "0";
}

void iAppConfigurationUtils::SetStringValue(const std::string& name, const std::string& value) {
  QrlProperty p(name);
  Store().GetProperty(p);
  // The list is cut to one text, so SetProperty also shrinks a setting that had several. An
  // unknown name is ignored without a report, since neither result is looked at.
  p.values.assign(1, value);
  Store().SetProperty(p);
}

void iAppConfigurationUtils::SetFloatValue(const std::string& name, float value) {
  char buf[400];
  // Six decimals are written with a point whatever the locale. The largest float has 39 digits
  // before the point, so 400 characters are ample.
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
  std::string text(buf, r.ptr);
  // 2.5 goes from "2.500000" to "2.5", and 3 from "3.000000" through "3." to "3". The test for a
  // point protects the end zeros of a text without one.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  SetStringValue(name, text);
}

void iAppConfigurationUtils::SetIntValue(const std::string& name, int value) { SetStringValue(name, Int2String(value)); }

void iAppConfigurationUtils::SetBoolValue(const std::string& name, bool value) { SetStringValue(name, value ? "1" : "0"); }

void iAppConfigurationUtils::SetBoolValue(const std::string& name, int value) { SetBoolValue(name, value != 0); }

bool iAppConfigurationUtils::IsValueReadonly(const std::string& name) {
  QrlProperty p(name);
  // Only the flag of the first value counts. An unknown setting, or one without flags, is reported
  // as not read-only.
  return Store().GetProperty(p) && !p.readOnly.empty() && p.readOnly[0] != 0;
}

// ---- Object kinds and layers ----

bool iAppConfigurationUtils::ReadObjectData(const std::string& name, object_info& info) {
  // The name is set before the lookup, so it is written even when the setting is missing; the
  // other fields are then left alone.
  info.name = name;
  int visible, selectable, color, fill, line, thickness;
  if (!Store().GetObj(name, visible, selectable, color, fill, line, thickness)) return false;
  info.visible = static_cast<char>(visible);
  info.selectable = static_cast<char>(selectable);
  // The masks keep the low 5 bits of the fill style and the low 3 of the line style: a stored 33
  // gives 1, and a line style of 9 gives 1.
  info.fill_style = static_cast<uint32_t>(fill) & 0x1f;
  info.line_style = static_cast<uint32_t>(line) & 0x7;
  info.line_thickness = thickness;
  // Outside printing the stored colour is used as it is. The print settings come from the same
  // store, so changing them raises the change count and the colours kept by GetObjectData are
  // worked out again.
  if (GetValue("PRINTING") != 1.0f) {
    info.color = color;
    return true;
  }
  int index = PrintIndex(name);
  // Forced black is decided before the print colours are looked up, so it overrides them.
  if (GetBoolValue("PRINTFORCEBLACK")) {
    info.color = index == 13 ? 0xffffff : 0;
    return true;
  }
  QrlProperty colors("PRINTINGCOLORS");
  // A print index beyond the print colours prints black.
  info.color = 0;
  if (Store().GetProperty(colors) && static_cast<size_t>(index) < colors.values.size()) {
    // The print colours are texts in RGB order, while object colours are held as BGR, hence the
    // swap.
    info.color = ColorConvert::RGB2BGR(SettingsText::StrToL32(colors.values[static_cast<size_t>(index)], 0));
  }
  return true;
}

bool iAppConfigurationUtils::GetObjectData(const std::string& name, object_info& info) {
  return ReadObjectData(name, info);
}

bool iAppConfigurationUtils::GetObjectData(int index, object_info& info) {
  // While locked, entries come from the snapshot, so a store change made elsewhere, such as
  // switching PRINTING, doesn't show until the lock count has gone back to 0.
  if (lockCount_ != 0 && index >= 0 && index <= 10) {
    info = lockCache_[index];
    return true;
  }
  if (index >= 0 && index <= 10) {
    const size_t i = static_cast<size_t>(index);
    const uint64_t now = Store().Changes();
    if (objectDataRead_[i] != now) {
      // Starting from a fresh entry keeps fields of an earlier successful read from surviving a
      // failed one.
      objectData_[i] = object_info();
      objectDataFound_[i] = ReadObjectData(kObjectNames[i], objectData_[i]);
      objectDataRead_[i] = now;
    }
    // As a read gives them: the fields it writes, the caller's other bits kept.
    const object_info& read = objectData_[i];
    info.name = read.name;
    // The miss is remembered as well, so a missing kind isn't looked up again until the count
    // rises. The name is already set, as ReadObjectData would have done.
    if (!objectDataFound_[i]) return false;
    info.visible = read.visible;
    info.selectable = read.selectable;
    info.color = read.color;
    info.fill_style = read.fill_style;
    info.line_style = read.line_style;
    info.line_thickness = read.line_thickness;
    return true;
  }
  // Layer indices aren't cached and go to the store on each call.
  const char* name = ObjectIndexName(index);
  return name != nullptr && ReadObjectData(name, info);
}

bool iAppConfigurationUtils::SetObject(const std::string& name, const object_info& info) {
  // The name argument decides what is written; info.name is ignored. This form doesn't touch the
  // lock cache, unlike the one taking an index.
  return Store().SetObj(name, info.visible, info.selectable, info.color, static_cast<int>(info.fill_style),
                        static_cast<int>(info.line_style), info.line_thickness);
}

bool iAppConfigurationUtils::SetObject(int index, const object_info& info) {
  const char* name = ObjectIndexName(index);
  if (name == nullptr) return false;
  // The caller may pass the cache entry itself: copy before refreshing it.
  const object_info copy = info;
  bool done = SetObject(name, copy);
  // The entry is read back after the store was written, so it holds the masked styles and, while
  // printing, the print colour. The index can't be negative here, because ObjectIndexName has
  // already refused that.
  if (lockCount_ != 0 && index <= 10) ReadObjectData(name, lockCache_[index]);
  return done;
}

int iAppConfigurationUtils::GetObjectVisibility(int index) {
  const char* name = ObjectIndexName(index);
  // The store is asked directly, even while locked, so the answer can differ from the locked
  // entry's.
  return name ? Store().GetObjVisibility(name) : 0;
}

bool iAppConfigurationUtils::GetLayer(const std::string& name, layer_info& info) {
  int visible, selectable, color, fill, line, thickness;
  if (!Store().GetObj(name, visible, selectable, color, fill, line, thickness)) return false;
  // This is the stored colour also while printing, unlike in ReadObjectData.
  info.color = color;
  info.fill_style = static_cast<uint32_t>(fill) & 0x1f;
  info.line_style = static_cast<uint32_t>(line) & 0x7;
  return true;
}

bool iAppConfigurationUtils::GetLayer(int index, layer_info& info) {
  const char* name = ObjectIndexName(index);
  return name != nullptr && GetLayer(std::string(name), info);
}

bool iAppConfigurationUtils::SetLayer(const std::string& name, const layer_info& info) {
  // Visibility, selectability and thickness are overwritten with 0. Given an object kind's name,
  // such as "LINE", this would clear those three as well.
  return Store().SetObj(name, 0, 0, info.color, static_cast<int>(info.fill_style),
                        static_cast<int>(info.line_style), 0);
}

bool iAppConfigurationUtils::SetLayer(int index, const layer_info& info) {
  const char* name = ObjectIndexName(index);
  return name != nullptr && SetLayer(std::string(name), info);
}

bool iAppConfigurationUtils::IsLayerReadonly(const std::string& name, std::vector<char>& flags) {
  QrlProperty p(name);
  if (!Store().GetProperty(p)) return false;
  flags = p.readOnly;
  return true;
}

bool iAppConfigurationUtils::IsObjectReadonly(const std::string& name, std::vector<char>& flags) {
  // The flags sit in the record whatever the setting's type is, so one lookup serves object kinds,
  // layers and sizes.
  return IsLayerReadonly(name, flags);
}

bool iAppConfigurationUtils::GetSize(int index, sizes& size) {
  const char* name = SizeIndexName(index);
  if (name == nullptr) return false;
  QrlProperty p(name);
  // Both texts must be there before anything is written, so on false the caller's size is
  // unchanged.
  if (!Store().GetProperty(p) || p.values.size() < 2) return false;
  // Metric sizes carry fractions ("29699999.02"): their whole part counts.
  size.width = SettingsText::TruncateToInt(SettingsText::LeadingDouble(p.values[0]));
  size.height = SettingsText::TruncateToInt(SettingsText::LeadingDouble(p.values[1]));
  return true;
}

bool iAppConfigurationUtils::SetSize(int index, const sizes& size) {
  const char* name = SizeIndexName(index);
  if (name == nullptr) return false;
  QrlProperty p(name);
  p.values = {Int2String(size.width), Int2String(size.height)};
  // SetProperty uses only the name and values of p, so it needn't be filled first. The result is
  // true even if read-only flags kept the old numbers.
  return Store().SetProperty(p);
}

bool iAppConfigurationUtils::IsSizeReadonly(int index, std::vector<char>& flags) {
  const char* name = SizeIndexName(index);
  return name != nullptr && IsLayerReadonly(name, flags);
}

void iAppConfigurationUtils::LockForQuickCfgAccess(bool lock) {
  if (!lock) {
    // Locks nest: after two locks, one unlock leaves the count at 1 and the snapshot in use. Extra
    // unlocks at 0 are ignored, so the count can't go negative.
    if (lockCount_ > 0) --lockCount_;
    return;
  }
  // Only the first lock reads the kinds; a nested one keeps the snapshot the outer holder is
  // working with.
  if (lockCount_ == 0) {
    for (int i = 0; i <= 10; ++i) ReadObjectData(kObjectNames[i], lockCache_[i]);
  }
  ++lockCount_;
}

object_info* iAppConfigurationUtils::GetLockedObject(int index) {
  // The pointer leads into the cache itself, so edits through it reach the store only when passed
  // to SetObject. The lock count isn't checked: at 0 the entry is what the last lock left.
  return index >= 0 && index <= 10 ? &lockCache_[index] : nullptr;
}

// ---- Legacy palette indices ----

bool iAppConfigurationUtils::GetDefaultObjectIndices(const std::string& name, layer_info& info) {
  // The table is built on first use. An empty table counts as not built, so setting one brings the
  // built-in indices back at the next read.
  if (defaultIndices_.empty()) defaultIndices_ = LegacyStyles::BuildDefaultObjectIndices();
  auto it = defaultIndices_.find(name);
  if (it == defaultIndices_.end()) return false;
  info = it->second;
  return true;
}

bool iAppConfigurationUtils::GetDefaultObjectIndices(int index, layer_info& info) {
  const char* name = ObjectIndexName(index);
  return name != nullptr && GetDefaultObjectIndices(std::string(name), info);
}

void iAppConfigurationUtils::SetDefaultObjectIndices(const std::map<std::string, layer_info>& table) {
  defaultIndices_ = table;
}

bool iAppConfigurationUtils::IsDefaultObjectIndicesChanged() {
  const std::map<std::string, layer_info> fresh = LegacyStyles::BuildDefaultObjectIndices();
  // Equal sizes are needed because the loop walks only the current table and would miss names
  // found just in the fresh one.
  if (fresh.size() != defaultIndices_.size()) return true;
  for (const auto& [name, info] : defaultIndices_) {
    auto it = fresh.find(name);
    layer_info base;
    // A name the fresh table lacks is compared with a default-made layer_info.
    if (it != fresh.end()) base = it->second;
    if (info.color != base.color || info.fill_style != base.fill_style || info.line_style != base.line_style) {
      return true;
    }
  }
  return false;
}

bool iAppConfigurationUtils::GetStylesFromLintaraIni(const std::string& path) {
  // Asking again for the path last read successfully returns at once, keeping the current table.
  // An empty path never takes this shortcut.
  if (!path.empty() && path == lastIniPath_) return true;
  std::string text;
  if (!os::ReadFile(path, text)) return false;
  // Reading into a fresh table keeps entries of an earlier file out, and a failed Read leaves the
  // current table whole.
  std::map<std::string, layer_info> table = LegacyStyles::BuildDefaultObjectIndices();
  if (!LegacyStyles::Read(text, table)) return false;
  defaultIndices_ = std::move(table);
  // The path is remembered only after success, so a file that failed is tried again on the next
  // call.
  lastIniPath_ = path;
  return true;
}

}  // namespace Qrl
