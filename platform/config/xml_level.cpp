// The XML configuration level and the stand-in configuration service.
//
// A level owns its parsed document; every operation works on the document and
// marks it dirty when it changed something. Removals leave emptied elements
// and sections in place so that a rewrite keeps the document's order; Flush
// prunes them, and writes only when the text differs from the file: to a
// temporary file next to the level's file, renamed over it, so a reader sees
// the old file or the new one, never a part. Read-only entries are never
// changed or removed.
#include "platform/config/xml_level.h"

#include <cstring>

#include "os/os.h"
#include "runtime/ascii.h"

namespace {

// Reads and edits one level's pugixml tree through small predicates and lookups. Open takes the
// file's text to FromText, which parses it; the read, write and remove operations go through
// Section and then FindEntry or FindElement, and Flush turns the tree back into text. A failed
// lookup gives a null node, which matches no name, so callers can test it or pass it on. The
// manager at the end opens a level per request and flushes and deletes it on release. Attribute
// whitespace conversion is off so that line breaks in texts survive parsing; comments and the
// declaration are kept for rewriting.
constexpr unsigned kParseFlags =
    (pugi::parse_default & ~pugi::parse_wconv_attribute) | pugi::parse_comments | pugi::parse_declaration;

// A null node has another type, so it answers false here and needs no check by the caller. Names
// are compared case-sensitively.
bool Is(pugi::xml_node n, const char* name) {
  return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

// A missing attribute reads as an empty text and so is false. "TRUE" passes because each character
// is lowered first; "tru" and "true " fail because both texts must end together.
bool IsTrue(pugi::xml_attribute a) {
  const char* v = a.value();
  if (std::strcmp(v, "1") == 0) return true;
  const char* t = "true";
  for (; *v && *t; ++v, ++t) {
    if (ascii::ToLower(*v) != *t) return false;
  }
  return *v == '\0' && *t == '\0';
}

// A missing attribute equals an empty text: a section without a path is found under the path "".
bool AttrIs(pugi::xml_node n, const char* attr, const std::string& text) {
  return text == n.attribute(attr).value();
}

// Both kinds share one name space, which is why lookups by name ask for either.
bool IsEntry(pugi::xml_node n) { return Is(n, "value") || Is(n, "list"); }

bool IsEntryNamed(pugi::xml_node n, const std::string& name) { return IsEntry(n) && AttrIs(n, "name", name); }

bool IsElementNamed(pugi::xml_node n, const std::string& tag, const std::string& name) {
  return Is(n, "element") && AttrIs(n, "tag", tag) && AttrIs(n, "name", name);
}

// One read-only item locks the whole list, because WriteList rebuilds the list node rather than
// single items.
bool EntryLocked(pugi::xml_node e) {
  if (IsTrue(e.attribute("readonly"))) return true;
  for (pugi::xml_node item : e.children("item")) {
    if (IsTrue(item.attribute("readonly"))) return true;
  }
  return false;
}

// The first match in document order wins, so later duplicates stay hidden while it exists. A null
// section has no children and gives a null node.
pugi::xml_node FindEntry(pugi::xml_node section, const std::string& name) {
  for (pugi::xml_node n : section.children()) {
    if (IsEntryNamed(n, name)) return n;
  }
  return {};
}

// An element without fields that is not read-only counts as absent: removal
// leaves such husks in place (so that rewriting keeps the order) until Flush.
bool IsHusk(pugi::xml_node element) {
  return !element.child("field") && !IsTrue(element.attribute("readonly"));
}

// WriteElement includes husks so that it refills an emptied element in its old place; ReadElement
// leaves them out and sees the element as absent.
pugi::xml_node FindElement(pugi::xml_node section, const std::string& tag, const std::string& name,
                           bool includeHusks = false) {
  for (pugi::xml_node n : section.children()) {
    if (IsElementNamed(n, tag, name) && (includeHusks || !IsHusk(n))) return n;
  }
  return {};
}

// The first field of a name is the one written, which agrees with ReadElement keeping the first.
pugi::xml_node FindField(pugi::xml_node element, const std::string& name) {
  for (pugi::xml_node f : element.children("field")) {
    if (AttrIs(f, "name", name)) return f;
  }
  return {};
}

// Sets an attribute, creating it when missing; true when the text changed.
bool SetAttr(pugi::xml_node n, const char* attr, const std::string& text) {
  pugi::xml_attribute a = n.attribute(attr);
  // A newly created attribute counts as a change even for an empty text: setting "" answers true
  // when the attribute was missing and false when it already held "".
  if (!a) a = n.append_attribute(attr);
  else if (text == a.value()) return false;
  a.set_value(text.c_str());
  return true;
}

// pugixml delivers its output in pieces, so each call appends.
struct StringWriter final : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

XmlLevel::XmlLevel(std::string directory) : directory_(std::move(directory)) {}

std::unique_ptr<XmlLevel> XmlLevel::FromText(const std::string& directory, std::string_view text) {
  std::unique_ptr<XmlLevel> level(new XmlLevel(directory));
  // Kept exactly as read, so that Flush can tell whether the serialized document differs from the
  // file.
  level->original_.assign(text.data(), text.size());
  bool blank = true;
  for (char c : text) blank = blank && ascii::IsSpace(static_cast<unsigned char>(c));
  // pugixml reports a text without a root element as an error, so a blank text gets its root here.
  // The level is not marked dirty: opening a missing file and releasing it unchanged writes
  // nothing.
  if (blank) {
    level->doc_.append_child("settings");
    return level;
  }
  // load_buffer parses its own copy, so the level does not depend on the caller's text. The
  // encoding is detected on reading, while Serialize writes UTF-8.
  if (!level->doc_.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto)) return nullptr;
  pugi::xml_node root = level->doc_.document_element();
  // The root is looked up as the document's element because the kept declaration and comments can
  // stand before it.
  if (!root || std::strcmp(root.name(), "settings") != 0) return nullptr;
  return level;
}

std::unique_ptr<XmlLevel> XmlLevel::Open(const std::string& directory) {
  if (!os::IsDirectory(directory)) return nullptr;
  // Made only to build the path; the level that is returned comes from FromText.
  std::unique_ptr<XmlLevel> probe(new XmlLevel(directory));
  std::string path = probe->FilePath();
  std::string text;
  // When nothing exists at the path, the text stays empty and FromText yields an empty level.
  if (os::IsFile(path)) {
    if (!os::ReadFile(path, text)) return nullptr;
  } else if (os::IsDirectory(path)) {
    // A directory under the file's name is refused instead of being taken for a missing file.
    return nullptr;
  }
  return FromText(directory, text);
}

std::string XmlLevel::FilePath() const {
  std::string path = directory_;
  // "C:\proj" becomes "C:\proj\lintara-settings.xml"; a directory that already ends in either
  // slash gets no second one, and an empty directory gives the bare file name.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + IQrConfigurationManager::LevelFileName();
}

std::string XmlLevel::Serialize() const {
  StringWriter w;
  // pugixml puts an XML declaration in front when the document has none of its own, so a new
  // level's text starts with one.
  doc_.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
  return w.out;
}

void XmlLevel::Prune() {
  pugi::xml_node root = doc_.document_element();
  for (pugi::xml_node s = root.child("section"); s;) {
    // The next section is taken first, since removing a node invalidates its handle; the inner
    // loop does the same.
    pugi::xml_node next = s.next_sibling("section");
    bool empty = true;
    for (pugi::xml_node n = s.first_child(); n;) {
      pugi::xml_node after = n.next_sibling();
      // Only elements keep a section alive. A section left with nothing but comments is removed
      // together with them, while an unknown element keeps it.
      if (Is(n, "element") && IsHusk(n)) s.remove_child(n);
      else if (n.type() == pugi::node_element) empty = false;
      n = after;
    }
    if (empty) root.remove_child(s);
    s = next;
  }
}

bool XmlLevel::Flush() {
  if (!dirty_) return true;
  Prune();
  std::string text = Serialize();
  // A change that was undone before the flush leaves the file alone if it already had this layout;
  // a file formatted differently is rewritten.
  if (text == original_) {
    dirty_ = false;
    return true;
  }
  // On failure dirty_ and original_ stay as they were, so a later Flush tries again.
  if (os::ReplaceFile(FilePath(), text) != os::ReplaceResult::kOk) return false;
  original_ = std::move(text);
  dirty_ = false;
  return true;
}

// Returns the first section of the path. The method is const, yet the node it returns can be
// edited, because a pugixml node is only a handle into the document.
pugi::xml_node XmlLevel::Section(const std::string& path) const {
  for (pugi::xml_node s : doc_.document_element().children("section")) {
    if (AttrIs(s, "path", path)) return s;
  }
  return {};
}

pugi::xml_node XmlLevel::EnsureSection(const std::string& path) {
  pugi::xml_node s = Section(path);
  if (s) return s;
  s = doc_.document_element().append_child("section");
  s.append_attribute("path").set_value(path.c_str());
  dirty_ = true;
  return s;
}

pugi::xml_node XmlLevel::ReplaceEntry(pugi::xml_node section, const std::string& name, const char* kind) {
  pugi::xml_node old = FindEntry(section, name);
  // The new node goes in front of the old one, so it takes over its position and the loop below
  // meets the old node among the following siblings.
  pugi::xml_node fresh = old ? section.insert_child_before(kind, old) : section.append_child(kind);
  fresh.append_attribute("name").set_value(name.c_str());
  for (pugi::xml_node n = fresh.next_sibling(); n;) {
    pugi::xml_node next = n.next_sibling();
    // Removes the old entry and its writable duplicates. Callers have already refused a locked
    // first entry; a locked later one stays, hidden behind the new node.
    if (IsEntryNamed(n, name) && !EntryLocked(n)) section.remove_child(n);
    n = next;
  }
  dirty_ = true;
  return fresh;
}

bool XmlLevel::WriteValue(const std::string& section, const Qrl::QrlProperty& setting, const std::string& text) {
  pugi::xml_node s = EnsureSection(section);
  pugi::xml_node e = FindEntry(s, setting.name);
  if (e && EntryLocked(e)) return false;
  // An existing value is edited in place and keeps its position and other attributes. An equal
  // text leaves dirty_ as it was, and the |= preserves earlier pending changes.
  if (Is(e, "value")) {
    dirty_ |= SetAttr(e, "value", text);
    return true;
  }
  // Reached when there is no entry or when a list has the name; the list then gives way to the
  // value.
  ReplaceEntry(s, setting.name, "value").append_attribute("value").set_value(text.c_str());
  return true;
}

bool XmlLevel::WriteList(const std::string& section, const Qrl::QrlProperty& setting,
                         const std::vector<std::string>& texts) {
  pugi::xml_node s = EnsureSection(section);
  pugi::xml_node e = FindEntry(s, setting.name);
  if (e && EntryLocked(e)) return false;
  if (Is(e, "list")) {
    size_t i = 0;
    bool same = true;
    // Compares the stored items with the new texts. With a, b stored, writing a, b, c ends with i
    // = 2 against 3 and rebuilds; writing only a fails at the second item, where i = 1 is out of
    // range.
    for (pugi::xml_node item : e.children()) {
      if (item.type() != pugi::node_element) continue;
      same = same && Is(item, "item") && i < texts.size() && texts[i] == item.attribute("value").value();
      ++i;
    }
    if (same && i == texts.size()) return true;
  }
  pugi::xml_node list = ReplaceEntry(s, setting.name, "list");
  for (const std::string& t : texts) list.append_child("item").append_attribute("value").set_value(t.c_str());
  return true;
}

bool XmlLevel::WriteElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting,
                            const FieldMap& fields) {
  // Looks the section up without creating it, so a refused or empty write leaves the document
  // unchanged.
  pugi::xml_node s = Section(section);
  pugi::xml_node el = s ? FindElement(s, tag, setting.name, true) : pugi::xml_node();
  if (el && IsTrue(el.attribute("readonly"))) return false;
  // Tested after the lock: writing no fields answers false for a read-only element, and otherwise
  // true without creating anything.
  if (fields.empty()) return true;
  if (!el) {
    s = EnsureSection(section);
    el = s.append_child("element");
    el.append_attribute("tag").set_value(tag.c_str());
    el.append_attribute("name").set_value(setting.name.c_str());
    dirty_ = true;
  }
  for (const auto& [name, text] : fields) {
    pugi::xml_node f = FindField(el, name);
    // A read-only field is passed over silently; the other fields are still written and the answer
    // is true.
    if (f && IsTrue(f.attribute("readonly"))) continue;
    if (!f) {
      f = el.append_child("field");
      f.append_attribute("name").set_value(name.c_str());
      dirty_ = true;
    }
    dirty_ |= SetAttr(f, "value", text);
  }
  return true;
}

bool XmlLevel::ReadValue(const std::string& section, const Qrl::QrlProperty& setting,
                         std::vector<std::string>& texts, std::vector<char>& readOnly) const {
  pugi::xml_node s = Section(section);
  pugi::xml_node e = s ? FindEntry(s, setting.name) : pugi::xml_node();
  if (!e) return false;
  // Cleared only once the entry is found, so a false answer leaves the caller's outputs untouched.
  texts.clear();
  readOnly.clear();
  bool all = IsTrue(e.attribute("readonly"));
  if (Is(e, "value")) {
    texts.emplace_back(e.attribute("value").value());
    readOnly.push_back(all ? 1 : 0);
    return true;
  }
  for (pugi::xml_node item : e.children("item")) {
    texts.emplace_back(item.attribute("value").value());
    // The list's own flag covers each item. If only b of a, b is marked, the flags are 0, 1; if
    // the list is marked, they are 1, 1.
    readOnly.push_back(all || IsTrue(item.attribute("readonly")) ? 1 : 0);
  }
  return true;
}

bool XmlLevel::ReadElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting,
                           FieldMap& fields, FieldFlags& fieldReadOnly, bool& elementReadOnly) const {
  pugi::xml_node s = Section(section);
  pugi::xml_node el = s ? FindElement(s, tag, setting.name) : pugi::xml_node();
  if (!el) return false;
  fields.clear();
  fieldReadOnly.clear();
  // Reported apart from the field flags: a writable field of a read-only element still gets 0, so
  // callers must look at both.
  elementReadOnly = IsTrue(el.attribute("readonly"));
  for (pugi::xml_node f : el.children("field")) {
    std::string name = f.attribute("name").value();
    if (fields.count(name)) continue;
    fields[name] = f.attribute("value").value();
    fieldReadOnly[name] = IsTrue(f.attribute("readonly")) ? 1 : 0;
  }
  return true;
}

bool XmlLevel::RemoveValue(const std::string& section, const Qrl::QrlProperty& setting) {
  pugi::xml_node s = Section(section);
  if (!s) return false;
  bool removed = false;
  for (pugi::xml_node n = s.first_child(); n;) {
    pugi::xml_node next = n.next_sibling();
    // Each writable duplicate goes, since removing just the first would bring the next one into
    // view. Locked ones stay, and the answer is false if nothing was removed.
    if (IsEntryNamed(n, setting.name) && !EntryLocked(n)) {
      s.remove_child(n);
      removed = dirty_ = true;
    }
    n = next;
  }
  return removed;
}

bool XmlLevel::RemoveElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting) {
  pugi::xml_node s = Section(section);
  if (!s) return false;
  bool removed = false;
  for (pugi::xml_node el = s.first_child(); el;) {
    pugi::xml_node next = el.next_sibling();
    if (IsElementNamed(el, tag, setting.name) && !IsTrue(el.attribute("readonly"))) {
      for (pugi::xml_node f = el.first_child(); f;) {
        pugi::xml_node after = f.next_sibling();
        // With a writable COLOR and a read-only NAME, COLOR goes, NAME stays and the answer is
        // true; a second call finds nothing to remove and answers false.
        if (Is(f, "field") && !IsTrue(f.attribute("readonly"))) {
          el.remove_child(f);
          removed = dirty_ = true;
        }
        f = after;
      }
    }
    el = next;
  }
  return removed;
}

// ---- The service ----

namespace {

class XmlConfigurationManager final : public IQrConfigurationManager {
 public:
  // Each call parses the file anew and passes ownership to the caller, who gives it back through
  // ReleaseConfiguration. Two open levels of one directory do not see each other's unflushed
  // changes.
  IQrConfiguration* GetConfiguration(const std::string& level) override { return XmlLevel::Open(level).release(); }

  bool ReleaseConfiguration(IQrConfiguration* level) override {
    if (level == nullptr) return false;
    bool ok = level->Flush();
    // The level is deleted even when the flush failed, so the pointer is invalid after either
    // answer.
    Destroy(level);
    return ok;
  }
};

// Not owned: whoever installs a manager keeps it alive until it is replaced.
IQrConfigurationManager* g_installed = nullptr;

}  // namespace

IQrConfigurationManager& IQrConfigurationManager::Instance() {
  // Never destroyed: levels may be released from other objects' destructors.
  static XmlConfigurationManager* xml = new XmlConfigurationManager;
  return g_installed ? *g_installed : *xml;
}

void IQrConfigurationManager::SetInstance(IQrConfigurationManager* manager) { g_installed = manager; }
