// Fuzzes the command-line readers. The first byte picks the take flag and
// whether the options go through kzPrefInit or straight to kzArgScan; the
// rest is the arguments, one per line (at most 48 of 256 bytes), after the
// program name. Every reader keeps the vector a permutation of what it was
// given (kzArgTake closes it up and ends it with null), counts what it used,
// and a bad option value raises an ordinary failure, nothing else.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzpref.h"
#include "runtime/kzpref_internal.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

kzPrefDB* NewDatabase() {
  kzPrefDB* db = kzPrefDBGet("fz");
  kzPrefAdd(db, "text", &kzStringVT, "", kzValueStr("default"));
  kzPrefAdd(db, "num", &kzIntVT, "", kzValueInt(0));
  kzPrefAdd(db, "count", &kzUnsignedIntVT, "", kzValueInt(0));
  kzPrefAdd(db, "real", &kzFloatVT, "", nullptr);
  kzPrefAdd(db, "on", &kzOnOffVT, "", kzValueInt(0));
  kzPrefAdd(db, "yes", &kzYesNoVT, "", kzValueInt(0));
  kzPrefAdd(db, "list", &kzStrArrayVT, "", nullptr);
  kzPrefAdd(db, "sev", &kzErrSevVT, "", kzValueInt(0));
  kzPrefAdd(db, "style", &kzErrStyleVT, "", kzValueInt(0));
  kzPrefAdd(db, "void", &kzVoidVT, "", nullptr);
  kzPrefAdd(db, "upper", &kzStringUpperVT, "", nullptr);
  return db;
}

// The same pointers, in any order.
bool SameSet(std::vector<char*> a, std::vector<char*> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> words{"/usr/bin/fz"};
  for (size_t start = 0; start <= text.size() && words.size() < 49;) {
    size_t end = std::min(text.find('\n', start), text.size());
    words.push_back(text.substr(start, std::min<size_t>(end - start, 256)).c_str());
    start = end + 1;
  }
  std::vector<char*> given;
  for (std::string& w : words) given.push_back(w.data());
  const int n = static_cast<int>(given.size());

  // Options through the preference layer.
  kzPrefSetProgram("/usr/bin/fz");
  kzPrefDB* db = NewDatabase();
  std::vector<char*> argv = given;
  argv.push_back(nullptr);
  int argc = n;
  if (mode & 1) {
    kzErrTrySwallow(kzErrClassFailed, [&] { kzPrefInit(nullptr, &argc, argv.data()); });
  } else {
    kzErrTrySwallow(kzErrClassFailed, [&] { kzArgScan(&argc, argv.data(), kzPrefArgOption, nullptr); });
  }
  Check(argc >= 1 && argc <= n);
  Check(SameSet(std::vector<char*>(argv.begin(), argv.begin() + n), given));
  kzPrefDBRelease(db);
  kzpref_internal::ForgetIniFiles();

  // Abbreviated names.
  static const char* const kValues[] = {"output", "outline", "level", "o"};
  static const char* const kFlags[] = {"verbose", "version", "quiet", "v"};
  char* values[4] = {};
  int flags[4] = {};
  argv = given;
  argv.push_back(nullptr);
  argc = n;
  const int used = kzArgScanAbbrev(&argc, argv.data(), kValues, 4, values, kFlags, 4, flags);
  Check(used >= 0 && argc == n - used);
  Check(SameSet(std::vector<char*>(argv.begin(), argv.begin() + n), given));
  for (char* v : values) Check(v == nullptr || std::find(given.begin(), given.end(), v) != given.end());
  for (int f : flags) Check(f == 0 || f == 1);

  // Taking one argument out.
  argv = given;
  argv.push_back(nullptr);
  argc = n;
  const char* name = n > 1 ? given[1] : "-x";
  char* taken = kzArgTake(&argc, argv.data(), name, mode >> 1 & 1);
  Check(argv[argc] == nullptr);
  if (taken) Check(std::find(given.begin(), given.end(), taken) != given.end() && argc < n);
  Check(argc >= n - 2 && argc <= n);
  return 0;
}
