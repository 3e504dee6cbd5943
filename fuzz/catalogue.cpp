// Fuzzes the catalogue reader: the input is the whole file of a catalogue
// (portable header included). Opening, checking and text lookups must either
// work or raise; a raise is swallowed and every handle closed again. Every
// text the reader hands out is formatted: it fits its argument list, so it
// must format without a raise, and it stores no count (a count target here
// is read-only memory).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"

namespace {

// A folder of this process, removed when the process ends.
struct Folder {
  std::filesystem::path dir;
  Folder() : dir(std::filesystem::temp_directory_path() / ("kzcatfuzz" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The catalogue's name (without extension) in that folder.
const std::string& Name() {
  static const Folder folder;
  static const std::string name = (folder.dir / "fz").string();
  return name;
}

// Answers every kind of argument; texts are a constant (read-only) string.
class AnyArgs final : public kzFmtArgs {
 public:
  int Int() override { return 7; }
  long Long() override { return -7; }
  double Double() override { return 2.5; }
  int64_t Int64() override { return 7; }
  void* Pointer() override { return const_cast<char*>("text"); }
};

void* Touch(void*, const char* text) {
  volatile size_t n = 0;
  while (text[n]) n = n + 1;  // the whole text must be readable
  char out[512];
  AnyArgs args;
  if (!kzErrTrySwallow(kzErrClassFailed, [&] { kzSprintfArgs(out, sizeof out, nullptr, text, args); })) {
    std::abort();  // a text the reader kept is a well-formed format
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(Name() + ".kmb", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kzMsgFile* cat = nullptr;
  // Version checks of every kind, then the plain open that the lookups use.
  const char* checks[][4] = {{"kzlib", nullptr, nullptr, nullptr},
                             {nullptr, "5.0", nullptr, nullptr},
                             {nullptr, nullptr, "1.2.3", "9"},
                             {nullptr, nullptr, nullptr, nullptr}};
  for (const auto& c : checks) {
    kzErrTrySwallow(kzErrClassFailed, [&] {
      kzMsgFile* f = kzMsgFileOpen(Name().c_str(), c[0], c[1], c[2], c[3]);
      if (cat) {
        kzMsgFileClose(f);
      } else {
        cat = f;
      }
    });
  }
  if (!cat) return 0;
  // Numbers that small catalogues use, and a few taken from the input.
  for (int number = -2; number < 40; ++number) {
    kzErrTrySwallow(kzErrClassFailed, [&] { kzMsgText(cat, number, Touch, nullptr); });
  }
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    int number = static_cast<int>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                  uint32_t{data[i + 3]} << 24);
    kzErrTrySwallow(kzErrClassFailed, [&] { kzMsgText(cat, number, Touch, nullptr); });
  }
  kzMsgFileClose(cat);
  if (kzMsgFileRefs(cat) != 0) std::abort();  // every reference was given back
  return 0;
}
