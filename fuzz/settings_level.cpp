// Fuzzes the configuration level reader: any bytes are parsed as a level; a
// level that parses is read, changed, written and must parse again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/config/xml_level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto level = XmlLevel::FromText("fuzz", text);
  if (!level) return 0;
  const Qrl::QrlProperty names[] = {Qrl::QrlProperty("A"), Qrl::QrlProperty("NET"), Qrl::QrlProperty("")};
  const char* sections[] = {"S", "Quorlan/SETTINGS", "E/", ""};
  for (const auto& p : names) {
    for (const char* s : sections) {
      std::vector<std::string> texts;
      std::vector<char> flags;
      IQrConfiguration::FieldMap fields;
      IQrConfiguration::FieldFlags fieldFlags;
      bool whole = false;
      if (level->ReadValue(s, p, texts, flags) && texts.size() != flags.size()) std::abort();
      level->ReadElement(s, "object", p, fields, fieldFlags, whole);
    }
  }
  level->WriteValue("S", names[0], std::string(text.substr(0, 16)));
  level->WriteList("S", names[1], {"x", std::string(text.substr(0, 8))});
  level->WriteElement("E/", "object", names[1], {{"COLOR", "1"}});
  level->RemoveValue("Quorlan/SETTINGS", names[0]);
  level->RemoveElement("E/", "object", names[0]);
  if (!XmlLevel::FromText("fuzz", level->Serialize())) std::abort();
  return 0;
}
