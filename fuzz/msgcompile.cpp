// Fuzzes the catalogue source compiler and the version-line tools. The first
// byte picks when reports stop the compiler; the rest is the source. A source
// that compiles gives a catalogue that opens, finds every message it reported
// written, and whose every text formats (the compiler writes only
// well-formed formats); a stopped or failed
// compilation leaves no catalogue that opens. Each line is also read as a
// version line, and a version set into it reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/kzdufs.h"
#include "runtime/kzerr.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmsg.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The catalogue's name (without extension) in a folder of this process.
const std::string& Name() {
  static const std::string* name = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("kzmsgcfuzz" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(Name()).parent_path(), ec);
    });
    return new std::string((dir / "fz").string());
  }();
  return *name;
}

struct Reports {
  int stop_mask;  // bit n: a report of code -n stops
  std::vector<int> written;  // numbers of the messages written
};

int Report(int code, int, int number, const char* text, void* user) {
  auto* r = static_cast<Reports*>(user);
  Check(text != nullptr);
  if (code == 0 && number > 0 && r->written.size() < 512) r->written.push_back(number);
  return code < 0 && (r->stop_mask >> -code & 1) != 0;
}

class AnyArgs final : public kzFmtArgs {
 public:
  int Int() override { return 7; }
  long Long() override { return -7; }
  double Double() override { return 2.5; }
  int64_t Int64() override { return 7; }
  void* Pointer() override { return const_cast<char*>("text"); }
};

void* Touch(void*, const char* text) {
  char out[512];
  AnyArgs args;
  if (!kzErrTrySwallow(kzErrClassFailed, [&] { kzSprintfArgs(out, sizeof out, nullptr, text, args); }))
    std::abort();
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reports reports{data[0], {}};
  std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string kmb = Name() + ".kmb";
  std::remove(kmb.c_str());

  int result = -2;
  if (!source.empty()) {
    FILE* in = fmemopen(source.data(), source.size(), "rb");
    if (!in) return 0;
    kzDufsBID* out = kzDufsBFopen(kmb.c_str(), "w");
    Check(out != nullptr);
    result = kzMsgCompile(in, out, Report, &reports);
    kzDufsBClose(out);
    std::fclose(in);
  }

  kzMsgFile* cat = nullptr;
  const bool opened = kzErrTrySwallow(kzErrClassFailed, [&] { cat = kzMsgFileOpen(Name().c_str(), nullptr, nullptr, nullptr, nullptr); });
  if (result != 0) Check(!opened || cat == nullptr);
  if (result == 0) Check(opened && cat != nullptr);
  if (cat) {
    // Every message written, and a few numbers around the small ones.
    for (int number = -9; number < 16; ++number)
      kzErrTrySwallow(kzErrClassFailed, [&] { kzMsgText(cat, number, Touch, nullptr); });
    for (int number : reports.written)
      Check(kzErrTrySwallow(kzErrClassFailed, [&] { kzMsgText(cat, number, Touch, nullptr); }));
    kzMsgFileClose(cat);
  }

  // Version lines.
  FILE* in = source.empty() ? nullptr : fmemopen(source.data(), source.size(), "rb");
  for (int lines = 0; in && lines < 64; ++lines) {
    int a = -2, b = -2, c = -2;
    const char* line = kzMsgReadVersionLine(in, &a, &b, &c);
    if (!line) break;
    const std::string copy = line;
    if (a >= 0 && b >= 0 && c >= 0) {
      const char* set = kzMsgSetVersionLine(copy.c_str(), 1, 22, 333);
      int x = -2, y = -2, z = -2;
      Check(set != nullptr && kzMsgParseVersion(set, &x, &y, &z) == 1);
      Check(x == 1 && y == 22 && z == 333);
    }
  }
  if (in) std::fclose(in);
  return 0;
}
