// Fuzzes the typed-value parsers. The first byte picks a type and a second
// type for a conversion; the rest is the text. A value that parses must print
// to a text that parses again and prints the same, and every value is freed.
// The file and directory types probe the file system: the run works in a
// folder of its own, and the types that probe by writing get only texts that
// stay inside it; texts that are URLs are left out.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzstrbuf.h"
#include "runtime/kzvalue.h"
#include "runtime/zvstream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kBits[] = {"read", "write", "exec", "sticky"};
kzEnumData g_bitsData{4, kBits};
kzValueType g_bitsVT = {"fuzzBitsVT", &kzValueOpsBitSet, &g_bitsData, 1 << 30};

kzValueType* const kTypes[] = {
    &kzIntVT,      &kzPositiveIntVT, &kzCharVT,        &kzInt64VT,       &kzFloatVT,
    &kzPositiveFloatVT, &kzStringVT, &kzStringUpperVT, &kzStringNotEmptyVT, &kzOnOffVT,
    &kzErrSevVT,   &qvFontVT,        &g_bitsVT,        &kzStrArrayVT,    &kzByteBlockVT,
    &kzFileNameVT, &kzTypespecVT,    &kzFileReadVT,    &kzDirVT,         &kzFileWriteVT,
    &kzFileReadWriteVT, &kzDirWriteVT,
};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];

std::string Print(kzValueType* type, kzValue value) {
  kzStrBuf* buf = kzStrBufNew(16);
  kzTypePrintBuf(type, value, buf);
  std::string text = kzStrBufText(buf);
  kzStrBufFree(buf);
  return text;
}

bool Writes(const kzValueType* type) {
  return type == &kzFileWriteVT || type == &kzFileReadWriteVT || type == &kzDirWriteVT;
}

// A relative path that cannot climb out of the working folder.
bool StaysInside(const std::string& text) {
  return text.find("..") == std::string::npos && text.find_first_of(":~$%") == std::string::npos &&
         (text.empty() || (text[0] != '/' && text[0] != '\\'));
}

// Works in a folder of this process, removed at exit.
void EnterFolder() {
  static const bool entered = [] {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lintara_fuzz_values_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::current_path(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)entered;
}

// Parses; false (nothing to free) when the parse raised.
bool Parse(kzValueType* type, const char* text, kzValue* value) {
  return kzErrTrySwallow(kzErrClassFailed, [&] { *value = kzTypeParse(type, text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kzValueType* type = kTypes[data[0] % kTypeCount];
  kzValueType* target = kTypes[(data[0] / kTypeCount) % kTypeCount];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  EnterFolder();
  if ((Writes(type) || Writes(target)) && !StaysInside(text.c_str())) return 0;
  // The file types would probe a URL over the network; the URL layer has a
  // target of its own.
  if (zvIsUrl(text.c_str())) return 0;

  kzValue value = nullptr;
  if (!Parse(type, text.c_str(), &value)) return 0;
  const std::string printed = Print(type, value);
  if (type != &kzByteBlockVT) {  // a byte block prints a summary
    kzValue again = nullptr;
    Check(Parse(type, printed.c_str(), &again));
    Check(Print(type, again) == printed);
    kzTypeFreeValue(type, again);
    Check(kzTypeRoundTrip(type, &value) == 1);
  }
  kzValue copy = kzTypeCopy(type, value);
  Check(Print(type, copy) == printed);
  kzTypeFreeValue(type, copy);

  kzValue converted = nullptr;
  if (kzErrTrySwallow(kzErrClassFailed, [&] { converted = kzTypeConvert(type, target, value); })) {
    // Direct conversions hand the word on; others made a value of the target.
    const bool direct = !kzTypeAllocated(target) || converted == value;
    if (!direct) kzTypeFreeValue(target, converted);
  }
  kzTypeFreeValue(type, value);
  return 0;
}
