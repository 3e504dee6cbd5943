// The process-wide store of the application settings: every setting with its
// type, values, defaults and read-only flags, quick-access maps and listeners.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/config/qrl_property.h"
#include "runtime/export.h"

class IQrConfiguration;

namespace Qrl {

// Kind of a setting (an int stored with it). Codes outside 1 to 9 stay in the
// store but are not loaded or saved.
enum AppPropertyType : int {
  aptFlag = 1,         // one text, "0" or "1"
  aptNumber = 2,       // one decimal text
  aptLayer = 3,        // COLOR, FILL_STYLE, LINE_STYLE
  aptObject = 4,       // VISIBLE, SELECTABLE, COLOR, FILL_STYLE, LINE_STYLE, LINE_THICKNESS
  aptList = 5,         // any number of texts
  aptString = 6,       // one text
  aptSize = 7,         // WIDTH, HEIGHT
  aptFont = 8,         // FACE, STYLE, WEIGHT, CHARSET, ITALIC, UNDERLINE, STRIKEOUT, BOLD
  aptTableObject = 9,  // COLOR, TEXTCOLOR
};

// One stored setting.
struct PropertyRecord {
  QrlProperty property;
  int type = 0;
  std::string level;  // the last level of the Load that held the setting; empty: built in
};

// Display ints of an object kind, layer or table object. The colour is BGR.
// Layers use colour, fill and line; table objects colour and, in the fill
// position, the text colour; the other ints carry no meaning for them.
struct ObjValues {
  int visible = 0;
  int selectable = 0;
  int color = 0;
  int fill = 0;
  int line = 0;
  int thickness = 0;
};

class LINTARA_API iAppConfiguration {
 public:
  // Listener of setting changes; told on the caller's thread, in registration
  // order. It must not register or unregister listeners while being told.
  class LINTARA_API iEventSink {
   public:
    virtual void OnPropertyChanged(const std::string& name, float value) = 0;
    virtual ~iEventSink();
  };

  // A position in the setting records, held in a cell of its own. Positions
  // stay meaningful until the next Load (which rebuilds the records).
  class LINTARA_API PropertyIterator {
   public:
    explicit PropertyIterator(size_t position) : cell_(std::make_unique<size_t>(position)) {}
    PropertyIterator(const PropertyIterator& other) : PropertyIterator(*other.cell_) {}
    PropertyIterator& operator=(const PropertyIterator& other) {
      *cell_ = *other.cell_;
      return *this;
    }
    size_t Position() const noexcept { return *cell_; }
    PropertyIterator& operator++() {
      ++*cell_;
      return *this;
    }
    bool operator==(const PropertyIterator& other) const noexcept { return *cell_ == *other.cell_; }

   private:
    std::unique_ptr<size_t> cell_;
  };

  // The one store, made on first use with the built-in settings.
  static iAppConfiguration& Instance();

  iAppConfiguration(const iAppConfiguration&) = delete;
  iAppConfiguration& operator=(const iAppConfiguration&) = delete;

  // ---- Records ----
  PropertyIterator Begin() const;
  PropertyIterator End() const;
  // The type of the record at a position; 0 past the end.
  int GetPropertyType(const PropertyIterator& position) const;
  // The name of the record at a position; empty past the end.
  std::string GetPropertyName(const PropertyIterator& position) const;
  // The directory of the level the setting's value came from at the last Load
  // (the nearest level holding it); empty for a built-in value or an unknown name.
  std::string GetPropertyLevel(const std::string& name) const;

  // ---- Flags and numbers (single-value map) ----
  float GetSingleValue(const std::string& name) const;
  bool SetSingleValue(const std::string& name, float value);

  // ---- Object kinds, layers and table objects (object-value map) ----
  int GetObjVisibility(const std::string& name) const;
  bool SetObjVisibility(const std::string& name, int visible);
  bool GetObj(std::string name, int& visible, int& selectable, int& color, int& fill, int& line,
              int& thickness) const;
  bool SetObj(std::string name, int visible, int selectable, int color, int fill, int line, int thickness);
  // The table object "ICT" + name: its colour and text colour.
  bool GetICTObj(const std::string& name, int& color, int& textColor) const;
  bool SetICTObj(const std::string& name, int color, int textColor);

  // ---- Whole settings ----
  // Fills p (looked up by p.name) with the setting's name, flags, values and
  // defaults, the values brought up to date from the quick-access maps.
  bool GetProperty(QrlProperty& p);
  // The named setting's first value, brought up to date as GetProperty
  // brings it; null for no setting or no value. Valid until the store
  // changes.
  const std::string* FirstValue(const std::string& name);
  // Notifies the listeners with p's first value, then takes p's values except
  // where the setting's value is read-only.
  bool SetProperty(QrlProperty& p);
  // Replaces defaults and values of the named setting.
  bool SetDefaultValue(const std::string& name, const std::vector<std::string>& texts);

  // A count that rises with every change of a value, a default or the set of
  // settings (a Load, a setter): what a reader took from the store holds
  // while the count stays.
  uint64_t Changes() const noexcept { return changes_; }

  // ---- Listeners ----
  bool RegisterSink(iEventSink* sink);
  bool UnregisterSink(iEventSink* sink);

  // ---- Built-in settings ----
  // Registers the 236 built-in settings in their order.
  void RegisterDefaults();
  // Registers one setting; the default text is cut at every ", " into the
  // default texts (none for an empty text). False when the name is taken.
  bool AddDefault(const std::string& name, int type, const std::string& defaultText);

  // ---- Setting levels ----
  // Starts again from the built-in settings and reads every level of the
  // directory search list of the current directory (or of path), the
  // installation level first. False when the search list is not usable
  // (ZRB_HOME unset, fewer than two directories): every setting then has
  // its built-in value, and the listeners are told so.
  bool Load();
  bool Load(const std::string& path);
  // Writes the settings that differ from the lower levels into the first
  // directory of the list of the last Load or Save. False when the list is not
  // usable, no Load has succeeded since the last failed one, or that level
  // cannot be opened or written.
  bool Save();

 private:
  iAppConfiguration();
  ~iAppConfiguration();

  PropertyRecord* Find(const std::string& name);
  const PropertyRecord* Find(const std::string& name) const;
  void NotifySinks(const std::string& name, float value);
  // Map entries from a record (existing entries only) and back.
  void RefreshMapsFrom(const PropertyRecord& record);
  void RefreshRecordFromMaps(PropertyRecord& record) const;
  // Sets (and adds) the map entries of every record, after a Load.
  void RebuildMaps();

  bool CheckFdirs(const std::string& path);
  void ReadLevel(const IQrConfiguration& level, bool isSaveTarget);
  void WriteLevel(IQrConfiguration& level);

  std::vector<PropertyRecord> records_;
  std::unordered_map<std::string, size_t> index_;  // name -> position in records_
  std::vector<std::string> fdirs_;
  std::string saveTarget_;
  std::string levelName_;
  std::string lastPath_;
  bool lastCheckOk_ = false;
  bool loaded_ = false;  // the records hold the levels of a successful Load
  std::map<std::string, float> singleValues_;
  std::map<std::string, ObjValues> objValues_;
  std::vector<iEventSink*> sinks_;
  uint64_t changes_ = 0;
};

}  // namespace Qrl
