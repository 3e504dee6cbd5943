// A configuration level kept as an XML document in its directory's settings
// file; the stand-in configuration service hands these out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/config/configuration.h"

// Document layout (texts are attributes, so blanks and line breaks survive):
//   <settings>
//     <section path="Quorlan/SETTINGS">
//       <value name="GRID_HR" value="127000" readonly="1"/>
//       <list name="MRU_PROJECTS"><item value="a"/><item value="b" readonly="1"/></list>
//     </section>
//     <section path="Quorlan/OBJECTS/">
//       <element tag="object" name="NET" readonly="0">
//         <field name="COLOR" value="0x00ff00" readonly="0"/>
//       </element>
//     </section>
//   </settings>
// A readonly attribute is "1" or "true". The first of duplicate entries is the
// one read; writes and removals clear the later ones. An element without
// fields counts as absent unless it is read-only. Comments and unknown nodes
// are kept.
class XmlLevel final : public IQrConfiguration {
 public:
  // The level of a directory: null when the directory does not exist, or its
  // file exists but cannot be read or parsed as a settings document.
  static std::unique_ptr<XmlLevel> Open(const std::string& directory);
  // A level parsed from text (empty text: an empty level); null when the text
  // is not a settings document. Flush writes into the directory's file.
  static std::unique_ptr<XmlLevel> FromText(const std::string& directory, std::string_view text);

  // The document as the file would hold it.
  std::string Serialize() const;
  bool IsDirty() const noexcept { return dirty_; }

  bool WriteElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting,
                    const FieldMap& fields) override;
  bool WriteList(const std::string& section, const Qrl::QrlProperty& setting,
                 const std::vector<std::string>& texts) override;
  bool WriteValue(const std::string& section, const Qrl::QrlProperty& setting, const std::string& text) override;
  bool Flush() override;
  const std::string& GetLevelName() const override { return directory_; }
  bool ReadElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting,
                   FieldMap& fields, FieldFlags& fieldReadOnly, bool& elementReadOnly) const override;
  bool ReadValue(const std::string& section, const Qrl::QrlProperty& setting, std::vector<std::string>& texts,
                 std::vector<char>& readOnly) const override;
  bool RemoveElement(const std::string& section, const std::string& tag, const Qrl::QrlProperty& setting) override;
  bool RemoveValue(const std::string& section, const Qrl::QrlProperty& setting) override;

  ~XmlLevel() override = default;

 private:
  explicit XmlLevel(std::string directory);
  std::string FilePath() const;
  pugi::xml_node Section(const std::string& path) const;
  pugi::xml_node EnsureSection(const std::string& path);
  // Removes emptied elements and sections.
  void Prune();
  // Replaces the writable value/list entry of a name by a new node of `kind`.
  pugi::xml_node ReplaceEntry(pugi::xml_node section, const std::string& name, const char* kind);

  std::string directory_;
  pugi::xml_document doc_;
  std::string original_;  // the file's text as read or last written
  bool dirty_ = false;
};
