// Fuzzes the configuration levels. The input is up to three level files
// separated by lines "--level--": the working directory's, a middle level's
// and the installation's. Each text is parsed as a level; a level that parses
// is read, changed, written and must parse again. Then the files are stacked
// as the settings store loads them: after a Load, a Save and a second Load
// give every setting the same values, defaults and read-only flags.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "platform/config/xml_level.h"
#include "settings/app_configuration.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) std::abort();
}

void OneLevel(std::string_view text) {
  auto level = XmlLevel::FromText("fuzz", text);
  if (!level) return;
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
  Check(XmlLevel::FromText("fuzz", level->Serialize()) != nullptr);
}

// The three level directories of this process, removed at exit.
const std::string& Root() {
  static const std::string* root = [] {
    auto* path = new std::string((fs::temp_directory_path() / ("lintara_fuzz_levels_" + std::to_string(getpid()))).string());
    for (const char* dir : {"/work", "/middle", "/home"}) fs::create_directories(*path + dir);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return path;
  }();
  return *root;
}

// Every setting's name, values, defaults and read-only flags.
std::string Snapshot() {
  Qrl::iAppConfiguration& store = Qrl::iAppConfiguration::Instance();
  std::string all;
  for (auto it = store.Begin(); !(it == store.End()); ++it) {
    Qrl::QrlProperty p(store.GetPropertyName(it));
    store.GetProperty(p);
    all += p.name + ":";
    for (const std::string& v : p.values) all += v + "|";
    all += ":";
    for (const std::string& v : p.defaults) all += v + "|";
    all += ":";
    for (char r : p.readOnly) all += static_cast<char>('0' + r);
    all += "\n";
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  for (size_t start = 0; texts.size() < 3;) {
    const size_t cut = input.find("\n--level--\n", start);
    texts.push_back(input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 11;
  }
  for (std::string_view text : texts) OneLevel(text);

  static const char* const kDirs[] = {"/work", "/middle", "/home"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string file = Root() + kDirs[i] + "/" + IQrConfigurationManager::LevelFileName();
    if (i < texts.size()) {
      std::ofstream(file, std::ios::binary | std::ios::trunc).write(texts[i].data(), static_cast<std::streamsize>(texts[i].size()));
    } else {
      std::remove(file.c_str());
    }
  }
  os::SetEnv("ZRB_HOME", (Root() + "/home").c_str());
  os::SetEnv("FDIR", (Root() + "/middle").c_str());
  Qrl::iAppConfiguration& store = Qrl::iAppConfiguration::Instance();
  if (!store.Load(Root() + "/work")) return 0;
  const std::string first = Snapshot();
  if (!store.Save()) return 0;
  Check(store.Load(Root() + "/work"));
  Check(Snapshot() == first);
  return 0;
}
