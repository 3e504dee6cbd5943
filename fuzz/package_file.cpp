// Fuzzes package files: the input is the file. Each of its lines either
// declares no version or a version that is a text between two double quotes
// of the line (and the line holds an "="); and the whole file read through a
// symbol bound to it gives no version or such a text of the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/library_services.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component_dates.h"
#include "model/nets/component_dates_internal.h"
#include "runtime/kzstr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// <folder>/lib/sym and <folder>/lib/pkt of this process, removed at exit.
const std::filesystem::path& Folder() {
  static const std::filesystem::path* folder = [] {
    auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("lintara_fuzz_pkt_" + std::to_string(getpid())));
    std::filesystem::create_directories(*path / "lib" / "sym");
    std::filesystem::create_directories(*path / "lib" / "pkt");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return path;
  }();
  return *folder;
}

// The symbol's file sits in lib/sym, so its package files are in lib/pkt.
class SymbolFile final : public Qrl::Model::ILibraryServices {
 public:
  bool GetObjectInfo(ozmiObject*, Qrl::Model::StorageObjectInfo& info) override {
    info.physicalPath = (Folder() / "lib" / "sym" / "fz.1").string();
    for (char& c : info.physicalPath)
      if (c == '/') c = '\\';
    return true;
  }
};

void CheckLines(const std::string& input) {
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    std::string version;
    if (PackageFileVersionOfLine(line, version)) {
      Check(version.find('"') == std::string::npos);
      Check(line.find("\"" + version + "\"") != std::string::npos && line.find('=') != std::string::npos);
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckLines(input);

  std::ofstream(Folder() / "lib" / "pkt" / "fz.xml", std::ios::binary | std::ios::trunc)
      .write(input.data(), static_cast<std::streamsize>(input.size()));
  SymbolFile services;
  Qrl::Model::ILibraryServices& before = Qrl::Model::GetLibraryServices();
  Qrl::Model::SetLibraryServices(&services);
  block* symbol = q_copy_block(q_alloc_block(KIND_SYMBOL));  // ours, ended below
  text* file = q_alloc_attribute(1);
  file->SetValue("QVBX_FILE=FZ");
  symbol->AddObject(file, false);
  int token = 0;
  symbol->SetFileObject(reinterpret_cast<ozmiObject*>(&token));
  if (char* version = q_get_package_file_version(symbol)) {
    Check(std::string(version).find('"') == std::string::npos);
    Check(input.find("\"" + std::string(version) + "\"") != std::string::npos);
    qStringFree(version);
  }
  symbol->SetFileObject(nullptr);
  q_free_block(symbol);
  Qrl::Model::SetLibraryServices(&before);
  return 0;
}
