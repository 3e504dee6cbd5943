// The settings store: records, quick-access maps and listeners.
//
// Invariants: record names are unique and index_ maps each to its position;
// the quick-access maps are the authority for flags, numbers, object kinds,
// layers and table objects between a Load and the next Save, so a record's
// value texts of those kinds are brought up to date from the maps whenever the
// record is read (GetProperty) or saved. Setters never add map entries; only a
// Load does. Nothing here throws or reports.
#include "settings/app_configuration.h"

#include <algorithm>

#include "settings/color_convert.h"
#include "settings/settings_text.h"
#include "settings/string_convert.h"

namespace Qrl {

namespace {

// Flags and numbers live in singleValues_, and the kinds named in UsesObjValues live in
// objValues_. Types 5 to 8 (list, string, size, font) are in neither map, so for them the record's
// texts are the only copy.
bool UsesSingleValue(int type) { return type == aptFlag || type == aptNumber; }

bool UsesObjValues(int type) { return type == aptLayer || type == aptObject || type == aptTableObject; }

// Texts to ints; a missing text leaves its int unchanged.
void TextsToObjValues(int type, const std::vector<std::string>& t, ObjValues& v) {
  // The bounds test is what keeps a short list harmless: a layer with two texts sets color and
  // fill, and line keeps the int it had.
  auto has = [&t](size_t i) { return i < t.size(); };
  switch (type) {
    case aptLayer:
      if (has(0)) v.color = ColorConvert::String2Color(t[0]);
      if (has(1)) v.fill = String2Int(t[1]);
      if (has(2)) v.line = String2Int(t[2]);
      break;
    case aptTableObject:
      if (has(0)) v.color = ColorConvert::String2Color(t[0]);
      // The second text of a table object is also a colour, its text colour, kept in the fill int.
      // The same position of a layer is a plain number, so the two cases can't be merged.
      if (has(1)) v.fill = ColorConvert::String2Color(t[1]);
      break;
    case aptObject:
      if (has(0)) v.visible = String2Int(t[0]);
      if (has(1)) v.selectable = String2Int(t[1]);
      if (has(2)) v.color = ColorConvert::String2Color(t[2]);
      if (has(3)) v.fill = String2Int(t[3]);
      if (has(4)) v.line = String2Int(t[4]);
      if (has(5)) v.thickness = String2Int(t[5]);
      break;
    default:
      break;
  }
}

std::string ColorText(int color) {
  std::string text;
  // The step through unsigned int stops sign extension where unsigned long has 64 bits: a colour
  // int of -1 becomes 0xFFFFFFFF, not 0xFFFFFFFFFFFFFFFF.
  ColorConvert::Color2String(text, static_cast<unsigned long>(static_cast<unsigned int>(color)));
  return text;
}

// Ints to texts; only positions that exist in the list get a text.
void ObjValuesToTexts(int type, const ObjValues& v, std::vector<std::string>& t) {
  // The list is never lengthened here, so a setting stored with two texts still has two after a
  // refresh.
  auto set = [&t](size_t i, std::string text) {
    if (i < t.size()) t[i] = std::move(text);
  };
  switch (type) {
    case aptObject:
      set(0, Int2String(v.visible));
      set(1, Int2String(v.selectable));
      set(2, ColorText(v.color));
      set(3, Int2String(v.fill));
      set(4, Int2String(v.line));
      set(5, Int2String(v.thickness));
      break;
    case aptTableObject:
      set(0, ColorText(v.color));
      set(1, ColorText(v.fill));
      break;
    case aptLayer:
      set(0, ColorText(v.color));
      set(1, Int2String(v.fill));
      set(2, Int2String(v.line));
      break;
    default:
      break;
  }
}

}  // namespace

iAppConfiguration::iEventSink::~iEventSink() = default;

// The built-in settings are there from the start, so that a program that
// reads a setting before any Load gets its built-in value, not 0.
iAppConfiguration::iAppConfiguration() {
  RegisterDefaults();
  // RegisterDefaults fills only the records. Without this step the maps would have no entries, so
  // getters would give 0 and setters would return false.
  RebuildMaps();
}
iAppConfiguration::~iAppConfiguration() = default;

iAppConfiguration& iAppConfiguration::Instance() {
  static iAppConfiguration store;
  return store;
}

// ---- Records ----

iAppConfiguration::PropertyIterator iAppConfiguration::Begin() const { return PropertyIterator(0); }

iAppConfiguration::PropertyIterator iAppConfiguration::End() const { return PropertyIterator(records_.size()); }

int iAppConfiguration::GetPropertyType(const PropertyIterator& position) const {
  size_t i = position.Position();
  // End() holds records_.size(), so it fails this test and gives 0, as does a position left over
  // from a longer list.
  return i < records_.size() ? records_[i].type : 0;
}

std::string iAppConfiguration::GetPropertyName(const PropertyIterator& position) const {
  size_t i = position.Position();
  return i < records_.size() ? records_[i].property.name : std::string();
}

std::string iAppConfiguration::GetPropertyLevel(const std::string& name) const {
  const PropertyRecord* r = Find(name);
  return r ? r->level : std::string();
}

PropertyRecord* iAppConfiguration::Find(const std::string& name) {
  auto it = index_.find(name);
  // The pointer goes into the records_ vector, so it is good only until a record is added or the
  // records are rebuilt. Callers that notify listeners must look the name up again afterwards.
  return it == index_.end() ? nullptr : &records_[it->second];
}

const PropertyRecord* iAppConfiguration::Find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &records_[it->second];
}

// ---- Quick-access maps ----

float iAppConfiguration::GetSingleValue(const std::string& name) const {
  auto it = singleValues_.find(name);
  // An unknown name gives 0, the same as a stored 0; only the setters tell the two apart, by
  // returning false.
  return it == singleValues_.end() ? 0.0f : it->second;
}

bool iAppConfiguration::SetSingleValue(const std::string& name, float value) {
  auto it = singleValues_.find(name);
  if (it == singleValues_.end()) return false;
  // Value and count are changed before the listeners are told, so a listener that reads the store
  // sees the new value. The iterator isn't used after the call, because a listener may change the
  // maps.
  it->second = value;
  ++changes_;
  NotifySinks(name, value);
  return true;
}

int iAppConfiguration::GetObjVisibility(const std::string& name) const {
  auto it = objValues_.find(name);
  return it == objValues_.end() ? 0 : it->second.visible;
}

bool iAppConfiguration::SetObjVisibility(const std::string& name, int visible) {
  auto it = objValues_.find(name);
  if (it == objValues_.end()) return false;
  it->second.visible = visible;
  ++changes_;
  // Only the visibility is passed on, as 0.0 or 1.0 for the ints 0 and 1. The other five ints of
  // the entry stay as they were.
  NotifySinks(name, static_cast<float>(visible));
  return true;
}

bool iAppConfiguration::GetObj(std::string name, int& visible, int& selectable, int& color, int& fill, int& line,
                               int& thickness) const {
  auto it = objValues_.find(name);
  // On a miss the six outputs are left unwritten, so the caller must test the result before using
  // them.
  if (it == objValues_.end()) return false;
  const ObjValues& v = it->second;
  visible = v.visible;
  selectable = v.selectable;
  color = v.color;
  fill = v.fill;
  line = v.line;
  thickness = v.thickness;
  return true;
}

bool iAppConfiguration::SetObj(std::string name, int visible, int selectable, int color, int fill, int line,
                               int thickness) {
  auto it = objValues_.find(name);
  if (it == objValues_.end()) return false;
  // The braces fill ObjValues in the order of its fields, so reordering that struct would silently
  // swap values here. All six ints are replaced at once.
  it->second = ObjValues{visible, selectable, color, fill, line, thickness};
  ++changes_;
  NotifySinks(name, static_cast<float>(visible));
  return true;
}

bool iAppConfiguration::GetICTObj(const std::string& name, int& color, int& textColor) const {
  int visible, selectable, line, thickness;
  // The name "NET" is looked up as "ICTNET". The text colour arrives through the fill argument,
  // and the four locals only take the ints that mean nothing for a table object.
  return GetObj("ICT" + name, visible, selectable, color, textColor, line, thickness);
}

bool iAppConfiguration::SetICTObj(const std::string& name, int color, int textColor) {
  // The unused ints are stored as 0. Listeners hear the prefixed name with the value 0, since the
  // notice carries the visibility and not a colour.
  return SetObj("ICT" + name, 0, 0, color, textColor, 0, 0);
}

void iAppConfiguration::RefreshMapsFrom(const PropertyRecord& record) {
  const std::vector<std::string>& values = record.property.values;
  if (UsesSingleValue(record.type)) {
    auto it = singleValues_.find(record.property.name);
    // An entry is updated only if it exists. Using operator[] here would let a setter add entries,
    // which is left to RebuildMaps.
    if (it != singleValues_.end() && !values.empty()) it->second = String2Float(values[0]);
  } else if (UsesObjValues(record.type)) {
    auto it = objValues_.find(record.property.name);
    if (it != objValues_.end()) TextsToObjValues(record.type, values, it->second);
  }
}

void iAppConfiguration::RefreshRecordFromMaps(PropertyRecord& record) const {
  std::vector<std::string>& values = record.property.values;
  if (UsesSingleValue(record.type)) {
    auto it = singleValues_.find(record.property.name);
    // The text is made from the float, so what a reader gets for a flag or number may be spelled
    // differently from the text last stored.
    if (it != singleValues_.end() && !values.empty()) values[0] = SettingsText::ExactFloatText(it->second);
  } else if (UsesObjValues(record.type)) {
    auto it = objValues_.find(record.property.name);
    if (it != objValues_.end()) ObjValuesToTexts(record.type, it->second, values);
  }
}

void iAppConfiguration::RebuildMaps() {
  // The count rises before the entries are written, so readers that keep values by the count read
  // again after a rebuild.
  ++changes_;
  for (const PropertyRecord& r : records_) {
    const std::vector<std::string>& values = r.property.values;
    if (UsesSingleValue(r.type) && !values.empty()) {
      singleValues_[r.property.name] = String2Float(values[0]);
    } else if (UsesObjValues(r.type)) {
      // operator[] adds an entry of zeros for a new name, and the texts then fill what they cover.
      // An entry already there keeps its ints at positions without a text.
      TextsToObjValues(r.type, values, objValues_[r.property.name]);
    }
  }
}

// ---- Whole settings ----

bool iAppConfiguration::GetProperty(QrlProperty& p) {
  PropertyRecord* r = Find(p.name);
  if (r == nullptr) return false;
  // The refresh writes into the record, which is why this method isn't const. It leaves changes_
  // alone, as no value has changed; raising it would make each read discard what others keep by
  // the count.
  RefreshRecordFromMaps(*r);
  p.name = r->property.name;
  p.readOnly = r->property.readOnly;
  p.values = r->property.values;
  p.defaults = r->property.defaults;
  return true;
}

const std::string* iAppConfiguration::FirstValue(const std::string& name) {
  PropertyRecord* r = Find(name);
  if (r == nullptr) return nullptr;
  RefreshRecordFromMaps(*r);
  // This points at the text inside the record, so no strings are copied. A caller that needs the
  // text after a change to the store must copy it.
  return r->property.values.empty() ? nullptr : &r->property.values[0];
}

bool iAppConfiguration::SetProperty(QrlProperty& p) {
  PropertyRecord* r = Find(p.name);
  if (r == nullptr) return false;
  // Listeners hear the new value before it is stored, also when it is refused.
  NotifySinks(r->property.name, p.values.empty() ? 0.0f : String2Float(p.values[0]));
  r = Find(p.name);  // a listener may have reloaded the store
  if (r == nullptr) return false;
  QrlProperty& q = r->property;
  if (q.values.size() != p.values.size()) {
    q.values.resize(p.values.size());
    // Positions added by a longer list start with flag 0, unlocked.
    q.readOnly.resize(p.values.size(), 0);
  }
  for (size_t i = 0; i < p.values.size(); ++i) {
    // SetDefaultValue replaces the values without resizing the flags, so there can be fewer flags
    // than values. A position without a flag counts as unlocked.
    bool locked = i < q.readOnly.size() && q.readOnly[i] == 1;
    if (!locked) q.values[i] = p.values[i];
  }
  // The maps must follow the new texts. Otherwise the next GetProperty would write the old map
  // value back over them.
  RefreshMapsFrom(*r);
  ++changes_;
  return true;
}

bool iAppConfiguration::SetDefaultValue(const std::string& name, const std::vector<std::string>& texts) {
  PropertyRecord* r = Find(name);
  if (r == nullptr) return false;
  r->property.defaults = texts;
  // Read-only flags aren't consulted here, unlike in SetProperty, so a locked value is replaced
  // too.
  r->property.values = texts;
  ++changes_;
  if (!texts.empty() && !texts[0].empty()) {
    RefreshMapsFrom(*r);
    // The notice comes after the store is updated, the reverse of SetProperty, and the record
    // pointer isn't used once listeners have run.
    NotifySinks(name, String2Float(texts[0]));
  }
  return true;
}

// ---- Listeners ----

bool iAppConfiguration::RegisterSink(iEventSink* sink) {
  // The store keeps the bare pointer and doesn't delete it, so a listener must be unregistered
  // before it is destroyed. Refusing duplicates means one UnregisterSink is enough.
  if (sink == nullptr || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return false;
  sinks_.push_back(sink);
  return true;
}

bool iAppConfiguration::UnregisterSink(iEventSink* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return false;
  sinks_.erase(it);
  return true;
}

void iAppConfiguration::NotifySinks(const std::string& name, float value) {
  // A copy: the name may belong to a record that a listener replaces.
  const std::string copy = name;
  // The walk goes over the listeners registered when it began; one that a
  // listener took off (and perhaps deleted) meanwhile is skipped, never called.
  const std::vector<iEventSink*> sinks = sinks_;
  for (iEventSink* sink : sinks) {
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
    sink->OnPropertyChanged(copy, value);
  }
}

// ---- Built-in settings ----

bool iAppConfiguration::AddDefault(const std::string& name, int type, const std::string& defaultText) {
  if (index_.count(name)) return false;
  PropertyRecord r;
  r.property.name = name;
  r.type = type;
  if (!defaultText.empty()) {
    size_t start = 0;
    for (;;) {
      // "12, 5" is cut at 2, giving "12"; start moves to 4 and the rest is "5". A comma without a
      // space doesn't cut, and a text ending in ", " yields a last empty text.
      size_t cut = defaultText.find(", ", start);
      if (cut == std::string::npos) {
        r.property.defaults.push_back(defaultText.substr(start));
        break;
      }
      r.property.defaults.push_back(defaultText.substr(start, cut - start));
      start = cut + 2;
    }
  }
  r.property.readOnly.assign(r.property.defaults.size(), 0);
  r.property.values = r.property.defaults;
  // The size before push_back is the position the new record is about to take, so these two lines
  // must stay in this order.
  index_.emplace(name, records_.size());
  records_.push_back(std::move(r));
  ++changes_;
  return true;
}

}  // namespace Qrl
