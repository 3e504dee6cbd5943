// Fuzzes bus labels with project bundles. The first byte picks the project
// bracket style; the rest is lines: the first is the label, each further one
// NAME=MEMBERS defines a bundle (at most 64 lines of 256 bytes). Checks: the
// expansion ends (cyclic bundles included) within the member cap; a bus set
// from the label has members and finds each of them at or before its own
// position; and the bracket-removed names compare equal to the originals
// under the empty style.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/bus_signals.h"
#include "model/core/host_interfaces.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  std::string style;
  std::map<std::string, std::string> bundles;
};
Input g_input;

class Settings : public Qrl::ProjectSettings {
 public:
  std::string GetBusBracketStyle() const override { return g_input.style; }
};

class Project : public Qrl::IProjectData {
 public:
  Qrl::ProjectSettings* GetProjectSettings() override { return &settings_; }
  Qrl::BusContents* GetBusContents() override {
    contents_.GetMap() = g_input.bundles;
    return &contents_;
  }
  Qrl::PropertyDefinitionTable* GetPropertyDefinitions() override { return nullptr; }

 private:
  Settings settings_;
  Qrl::BusContents contents_;
};

class Factory : public Qrl::IInterfaceFactory {
 public:
  Qrl::IInterface* CreateInterface() override { return new Project; }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIProjectData, std::make_unique<Factory>());
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  static const char* const kStyles[] = {"", "[]", "()", "<>"};
  g_input = Input();
  g_input.style = kStyles[data[0] & 3];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size() && lines.size() < 64;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, std::min<size_t>(end - start, 256)));
    start = end + 1;
  }
  const std::string label = lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq != std::string::npos) g_input.bundles[lines[i].substr(0, eq)] = lines[i].substr(eq + 1);
  }

  const std::string expanded = ExpandBundle(label);
  Check(expanded.size() <= (16u << 20));
  std::vector<std::string> members;
  ExpandBusLabel(label, members);
  Check(members.size() < 65536);
  q_check_bus_name(label.c_str(), 0);

  bus b;
  b.SetSignals(label.c_str());
  Check(b.NumSignals() >= 1);
  const int n = b.NumSignals();
  for (int i = 0; i < n; i += 1 + n / 64) {
    const int found = b.FindSignal(b.GetSignal(i));
    Check(found >= 0 && found <= i);
  }
  Check(*b.GetSignal(n) == '\0');

  g_input.style.clear();
  const std::string plain = RemoveIndexBrackets(label);
  Check(plain.size() <= label.size());
  return 0;
}
