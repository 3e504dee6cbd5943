// Loading and saving the settings through the configuration levels of the
// directory search list.
//
// Load reads the levels from the installation level (last) to the working
// directory (first, the save target): each lower level turns its values into
// the defaults, a read-only flag set by any level protects that value from
// every later level, and the save target changes values only. Save writes
// into the save target exactly the settings that differ from the defaults.
// The search list is trusted again without a fresh look-up only after a
// successful check of the same path (no path: the current directory at the
// call); after a failed check nothing is written.
// Nor is anything written while the records hold no loaded state (before the
// first Load, or after a failed one): saving the bare built-in settings would
// remove the save target's own settings. A failed Load (no ZRB_HOME, a search
// list of one directory) still leaves every setting at its built-in value,
// in the records and the quick-access maps alike, and tells the listeners.
#include "platform/config/configuration.h"
#include "os/os.h"
#include "platform/utils/fdir_utils.h"
#include "settings/app_configuration.h"
#include "settings/string_convert.h"
#include "runtime/ascii.h"

namespace Qrl {

namespace {

constexpr const char* kRoot = "Quorlan/";

// Where a setting lives in a level.
struct Placement {
  bool element = false;
  std::string section;
  const char* tag = "";
  std::vector<const char*> fields;  // field i belongs to value i
};

bool Place(const PropertyRecord& r, Placement& p) {
  const std::string& name = r.property.name;
  switch (r.type) {
    case aptFlag:
    case aptNumber:
    case aptString:
      p.section = std::string(kRoot) + "SETTINGS";
      return true;
    case aptList:
      if (name == "SCREEN" || name == "PRINTER") p.section = std::string(kRoot) + "COLORS";
      else if (name == "PROPERTIES_TOOLTIP" || name == "MRU_PROJECTS") p.section = std::string(kRoot) + "SETTINGS";
      else p.section = kRoot;
      return true;
    case aptLayer:
      p = {true, std::string(kRoot) + "LAYERS/", "layer", {"COLOR", "FILL_STYLE", "LINE_STYLE"}};
      return true;
    case aptObject:
      p = {true,
           std::string(kRoot) + "OBJECTS/",
           "object",
           {"VISIBLE", "SELECTABLE", "COLOR", "FILL_STYLE", "LINE_STYLE", "LINE_THICKNESS"}};
      return true;
    case aptSize:
      p = {true, std::string(kRoot) + "SIZES/", "size", {"WIDTH", "HEIGHT"}};
      return true;
    case aptFont:
      p = {true,
           std::string(kRoot) + "FONT_MAP/",
           "font",
           {"FACE", "STYLE", "WEIGHT", "CHARSET", "ITALIC", "UNDERLINE", "STRIKEOUT", "BOLD"}};
      return true;
    case aptTableObject:
      p = {true, std::string(kRoot) + "ICTOBJECTS/", "object", {"COLOR", "TEXTCOLOR"}};
      return true;
    default:
      return false;
  }
}

bool Locked(const QrlProperty& q, size_t i) { return i < q.readOnly.size() && q.readOnly[i] == 1; }

// True when the level holds the setting.
bool ReadValueOrList(const IQrConfiguration& level, const std::string& section, QrlProperty& q, bool saveTarget) {
  std::vector<std::string> s;
  std::vector<char> r;
  if (!level.ReadValue(section, q, s, r)) return false;
  if (saveTarget) {
    if (q.values.empty()) {
      q.values = s;
    } else if (q.values.size() == s.size()) {
      for (size_t i = 0; i < s.size(); ++i) {
        if (!Locked(q, i)) q.values[i] = s[i];
      }
    } else {
      for (char f : q.readOnly) {
        if (f == 1) return true;  // a protected list keeps its length: the level's list is ignored
      }
      q.values = s;
      q.readOnly = r;
    }
  } else if (q.defaults.empty()) {
    q.defaults = s;
    q.values = s;
    q.readOnly.resize(s.size(), 0);
  } else {
    q.values.resize(s.size());
    q.defaults.resize(s.size());
    q.readOnly.resize(s.size(), 0);
    for (size_t i = 0; i < s.size(); ++i) {
      if (!Locked(q, i)) q.values[i] = q.defaults[i] = s[i];
    }
  }
  // Flags only ever turn from writable to read-only.
  if (q.readOnly.empty()) {
    q.readOnly = r;
  } else {
    for (size_t i = 0; i < q.readOnly.size() && i < r.size(); ++i) {
      if (q.readOnly[i] == 0) q.readOnly[i] = r[i];
    }
  }
  return true;
}

// True when the level holds the element.
bool ReadElement(const IQrConfiguration& level, const Placement& p, QrlProperty& q, bool saveTarget) {
  IQrConfiguration::FieldMap fields;
  IQrConfiguration::FieldFlags flags;
  bool elementReadOnly = false;
  if (!level.ReadElement(p.section, p.tag, q, fields, flags, elementReadOnly)) {
    q.values = q.defaults;
    return false;
  }
  for (size_t i = 0; i < p.fields.size(); ++i) {
    auto f = fields.find(p.fields[i]);
    if (f == fields.end() || i >= q.values.size()) continue;
    if (!Locked(q, i)) q.values[i] = f->second;
    if (!saveTarget) q.defaults = q.values;
  }
  if (elementReadOnly) {
    q.readOnly.resize(q.values.size(), 0);
    for (char& f : q.readOnly) f = 1;
    return true;
  }
  for (size_t i = 0; i < p.fields.size() && i < q.values.size(); ++i) {
    auto f = flags.find(p.fields[i]);
    if (f == flags.end() || f->second != 1) continue;
    if (q.readOnly.size() <= i) q.readOnly.resize(i + 1, 0);
    q.readOnly[i] = 1;
  }
  return true;
}

void WriteValueOrList(IQrConfiguration& level, const std::string& section, const PropertyRecord& r) {
  const QrlProperty& q = r.property;
  if (q.values.empty() || q.values[0].empty()) return;
  if (r.type == aptList) {
    if (q.values == q.defaults) level.RemoveValue(section, q);
    else level.WriteList(section, q, q.values);
    return;
  }
  if (Locked(q, 0)) return;
  if (!q.defaults.empty() && q.values[0] == q.defaults[0]) level.RemoveValue(section, q);
  else level.WriteValue(section, q, q.values[0]);
}

void WriteElement(IQrConfiguration& level, const Placement& p, const QrlProperty& q) {
  IQrConfiguration::FieldMap fields;
  for (size_t i = 0; i < p.fields.size() && i < q.values.size(); ++i) {
    if (i >= q.defaults.size() || q.values[i] != q.defaults[i]) fields[p.fields[i]] = q.values[i];
  }
  level.RemoveElement(p.section, p.tag, q);
  if (!fields.empty()) level.WriteElement(p.section, p.tag, q, fields);
}

}  // namespace

bool iAppConfiguration::CheckFdirs(const std::string& requested) {
  // No path means the current directory as it is now, so that a Load after a
  // change of directory looks again, and Save writes where the Load read.
  const std::string path = requested.empty() ? os::GetCwd() : requested;
  if (lastCheckOk_ && path == lastPath_ && !saveTarget_.empty() && !fdirs_.empty()) return true;
  lastPath_ = path;
  lastCheckOk_ = false;
  const char* env = os::GetEnv("ZRB_HOME");
  std::string home = env ? env : "";
  for (char& c : home) c = c == '\\' ? '/' : ascii::ToLower(c);
  bool listed = !path.empty() && FdirUtils::GetFDIRs(fdirs_, path);
  if (home.empty() || !listed || fdirs_.size() < 2 || fdirs_.back().find(home) == std::string::npos) return false;
  saveTarget_ = fdirs_.front();
  lastCheckOk_ = true;
  return true;
}

void iAppConfiguration::ReadLevel(const IQrConfiguration& level, bool isSaveTarget) {
  for (PropertyRecord& r : records_) {
    Placement p;
    if (!Place(r, p)) continue;
    bool held = p.element ? ReadElement(level, p, r.property, isSaveTarget)
                          : ReadValueOrList(level, p.section, r.property, isSaveTarget);
    if (held) r.level = level.GetLevelName();
  }
}

void iAppConfiguration::WriteLevel(IQrConfiguration& level) {
  for (const PropertyRecord& r : records_) {
    Placement p;
    if (!Place(r, p)) continue;
    if (p.element) WriteElement(level, p, r.property);
    else WriteValueOrList(level, p.section, r);
  }
}

bool iAppConfiguration::Load() { return Load(std::string()); }

bool iAppConfiguration::Load(const std::string& path) {
  records_.clear();
  index_.clear();
  RegisterDefaults();
  loaded_ = false;
  // Without a usable search list no level is read, but the settings still
  // read as their built-in values, quick-access maps included.
  const bool usable = CheckFdirs(path);
  if (usable) {
    IQrConfigurationManager& service = IQrConfigurationManager::Instance();
    for (auto dir = fdirs_.rbegin(); dir != fdirs_.rend(); ++dir) {
      levelName_ = *dir;
      IQrConfiguration* level = service.GetConfiguration(levelName_);
      if (level == nullptr) continue;
      ReadLevel(*level, levelName_ == saveTarget_);
      service.ReleaseConfiguration(level);
    }
  }
  RebuildMaps();
  loaded_ = usable;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].property.values.empty()) continue;
    // Copies: a listener may reload the store while it is told.
    std::string name = records_[i].property.name;
    float value = String2Float(records_[i].property.values[0]);
    NotifySinks(name, value);
  }
  return usable;
}

bool iAppConfiguration::Save() {
  std::string path = lastPath_;
  if (!CheckFdirs(path) || !loaded_) return false;
  for (PropertyRecord& r : records_) RefreshRecordFromMaps(r);
  levelName_ = saveTarget_;
  IQrConfigurationManager& service = IQrConfigurationManager::Instance();
  IQrConfiguration* level = service.GetConfiguration(levelName_);
  if (level == nullptr) return false;
  WriteLevel(*level);
  return service.ReleaseConfiguration(level);
}

}  // namespace Qrl
