// Fuzzes the merged-name labels of nets: the main name is the text up to the
// first "|", and the merged names joined with "," give back the rest (up to
// a trailing ",").
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "model/nets/net_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string label(reinterpret_cast<const char*>(data), size);
  const std::string main = GetLabelMainName(label);
  std::list<std::string> names;
  GetLabelMergedNames(label, names);
  const size_t bar = label.find('|');
  if (LabelHasMergedNames(label) != (bar != std::string::npos)) std::abort();
  if (bar == std::string::npos) {
    if (main != label || !names.empty()) std::abort();
    return 0;
  }
  if (main != label.substr(0, bar)) std::abort();
  std::string joined;
  bool first = true;
  for (const std::string& n : names) {
    if (n.find(',') != std::string::npos) std::abort();
    if (!first) joined += ",";
    joined += n;
    first = false;
  }
  // An empty piece after the last "," is not listed.
  const std::string rest = label.substr(bar + 1);
  if (joined != rest && joined + "," != rest) std::abort();
  return 0;
}
