// Fuzzes the settings' text readers: number and colour texts, resolution and
// unit names, mangled property names and legacy style lines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/metrics/resolution.h"
#include "platform/metrics/unit.h"
#include "platform/utils/property_mangler.h"
#include "settings/color_convert.h"
#include "settings/legacy_styles.h"
#include "settings/settings_text.h"
#include "settings/string_convert.h"

// Only the float and the mangled name are checked by value. The other readers pass by returning on
// any bytes, so their results are dropped. The text may hold NULs, and the Resolution alone gets
// it cut at the first one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  String2Int(text);
  float f = String2Float(text);
  // NaN is left out because it never equals itself and would abort here.
  if (!std::isnan(f) && String2Float(Qrl::SettingsText::ExactFloatText(f)) != f) std::abort();
  Qrl::SettingsText::TruncateToInt(Qrl::SettingsText::LeadingDouble(text));
  Qrl::SettingsText::StrToL32(text, 0);
  std::string color;
  Qrl::ColorConvert::Color2String(color, static_cast<unsigned long>(Qrl::ColorConvert::String2Color(text)));
  Qrl::Metrics::Resolution r(text.c_str());
  Qrl::Metrics::RConvert(String2Int(text), r).To(Qrl::Metrics::Resolution(2));
  Qrl::Metrics::FindUnitByAbbreviation(text);
  Qrl::DataModel::PropertyType type;
  std::string plain = NQrlUtils::CPropertyMangler::Unmangle(text, type);
  // Compares with the first unmangled name, not the input, since arbitrary text need not be in the
  // form Mangle writes.
  if (NQrlUtils::CPropertyMangler::Unmangle(NQrlUtils::CPropertyMangler::Mangle(plain, type), type) != plain) {
    std::abort();
  }
  auto table = Qrl::LegacyStyles::BuildDefaultObjectIndices();
  Qrl::LegacyStyles::Read(text, table);
  return 0;
}
