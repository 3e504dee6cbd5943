// The configuration service: one setting level per directory, holding values,
// lists and elements with fields, each with its read-only flag.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/config/qrl_property.h"
#include "runtime/export.h"

// One level. Entries are addressed by a section path and the setting's name;
// elements also by a tag. A value and a list of the same name are one entry.
// Entries marked read-only in the level are never changed or removed through
// this interface (a write or removal of them answers false).
class LINTARA_API IQrConfiguration {
 public:
  using FieldMap = std::map<std::string, std::string>;
  using FieldFlags = std::map<std::string, char>;

  // ---- Writing (the level's file changes at Flush or release) ----
  // Creates the element or merges the fields into it; read-only fields keep
  // their texts.
  virtual bool WriteElement(const std::string& section, const std::string& tag,
                            const Qrl::QrlProperty& setting, const FieldMap& fields) = 0;
  virtual bool WriteList(const std::string& section, const Qrl::QrlProperty& setting,
                         const std::vector<std::string>& texts) = 0;
  virtual bool WriteValue(const std::string& section, const Qrl::QrlProperty& setting,
                          const std::string& text) = 0;
  // Writes pending changes to the level's file now (atomically).
  virtual bool Flush() = 0;
  // The directory that names this level.
  virtual const std::string& GetLevelName() const = 0;

  // ---- Reading ----
  // True when the level holds the element; the outputs are then replaced.
  virtual bool ReadElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting,
                           FieldMap& fields, FieldFlags& fieldReadOnly, bool& elementReadOnly) const = 0;
  // True when the level holds the value (one text) or list; the outputs are
  // then replaced, one flag per text.
  virtual bool ReadValue(const std::string& section, const Qrl::QrlProperty& setting,
                         std::vector<std::string>& texts, std::vector<char>& readOnly) const = 0;

  // ---- Removal ----
  // Removes the element's writable fields, and the element when none is left.
  virtual bool RemoveElement(const std::string& section, const std::string& tag,
                             const Qrl::QrlProperty& setting) = 0;
  virtual bool RemoveValue(const std::string& section, const Qrl::QrlProperty& setting) = 0;

 protected:
  virtual ~IQrConfiguration() = default;
  friend class IQrConfigurationManager;
};

// The service. A level is the file LevelFileName() in its directory, an XML
// document read and written with pugixml; a missing file is an empty level,
// written when something is first stored into it.
class LINTARA_API IQrConfigurationManager {
 public:
  // The installed service (the XML one unless SetInstance replaced it).
  static IQrConfigurationManager& Instance();
  // Replaces the service (tests); null restores the XML one.
  static void SetInstance(IQrConfigurationManager* manager);
  static const char* LevelFileName() noexcept { return "lintara-settings.xml"; }

  // The level of a directory; null when the directory does not exist or its
  // file cannot be read or is not a settings document.
  virtual IQrConfiguration* GetConfiguration(const std::string& level) = 0;
  // Writes the level's pending changes and releases it; false when the write
  // failed (or for null).
  virtual bool ReleaseConfiguration(IQrConfiguration* level) = 0;

 protected:
  virtual ~IQrConfigurationManager() = default;
  static void Destroy(IQrConfiguration* level) { delete level; }
};
