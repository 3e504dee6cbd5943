// Fuzzes the ini reader and writer on arbitrary text: the text is read
// straight into a database of several option types, the file is rewritten
// with the database's values, and read into a second database, which must
// end with the same values. The text is then read as the pending entries of
// a process that starts (kzPrefReadIni and kzPrefApply, and kzPrefInit with a
// command-line option, which the file must not override); bad lines and
// values raise ordinary failures only.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzpref.h"
#include "runtime/kzpref_internal.h"
#include "runtime/kzstrbuf.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A folder of this process for the two files, made once and removed at exit
// (kept on the heap so that it outlives the static destructors).
const std::string& Folder() {
  static const std::string* folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("lintara_fuzz_ini_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return new std::string(path.string());
  }();
  return *folder;
}

kzPrefDB* NewDatabase() {
  kzPrefDB* db = kzPrefDBGet("fz");
  kzPrefAdd(db, "text", &kzStringVT, "", kzValueStr("default"));
  kzPrefAdd(db, "num", &kzIntVT, "", kzValueInt(0));
  kzPrefAdd(db, "real", &kzFloatVT, "", nullptr);
  kzPrefAdd(db, "on", &kzOnOffVT, "", kzValueInt(0));
  kzPrefAdd(db, "list", &kzStrArrayVT, "", nullptr);
  kzPrefAdd(db, "sev", &kzErrSevVT, "", kzValueInt(0));
  kzPrefAdd(db, "void", &kzVoidVT, "", nullptr);
  return db;
}

std::string Values(kzPrefDB* db) {
  std::string all;
  kzPrefWalkAll(
      db,
      [](void* user, kzPrefDB*, const char*, const char* key, const char*, kzValueType* type,
         kzValue current, kzValue, int) {
        kzStrBuf* buf = kzStrBufNew(16);
        kzTypePrintBuf(type, current, buf);
        // Keys the file added are compared in lower case, as the writer writes them.
        std::string name = key;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        *static_cast<std::string*>(user) += name + "=" + kzStrBufText(buf) + "\n";
        kzStrBufFree(buf);
        return 1;
      },
      &all);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Folder() + "/in.ini";
  const std::string out = Folder() + "/out.ini";
  for (const std::string& path : {in, out}) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  kzPrefDB* first = NewDatabase();
  const bool read = kzErrTrySwallow(kzErrClassFailed, [&] {
    kzPrefReadIniFor(first, in.c_str(), nullptr, nullptr);
  });
  if (read) {
    Check(kzPrefWriteIni(first, out.c_str(), 1) == 1);
    const std::string before = Values(first);
    kzPrefDBRelease(first);
    kzPrefDB* second = NewDatabase();
    Check(kzErrTrySwallow(kzErrClassFailed, [&] {
      kzPrefReadIniFor(second, out.c_str(), nullptr, nullptr);
    }));
    Check(Values(second) == before);
    kzPrefDBRelease(second);
  } else {
    kzPrefDBRelease(first);
  }

  // Pending entries, applied.
  kzpref_internal::ForgetIniFiles();
  kzPrefDB* applied = NewDatabase();
  if (kzErrTrySwallow(kzErrClassFailed, [&] { Check(kzPrefReadIni(in.c_str()) == 1); })) {
    kzErrTrySwallow(kzErrClassFailed, [&] { kzPrefApply(); });
    Values(applied);
  }
  kzPrefDBRelease(applied);
  kzpref_internal::ForgetIniFiles();

  // Start-up: the command line beats the file.
  kzPrefSetProgram("/usr/bin/fz");
  kzPrefDB* started = NewDatabase();
  std::string words[] = {"/usr/bin/fz", "-num", "5", "+fz.on"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
  int argc = 4;
  if (kzErrTrySwallow(kzErrClassFailed, [&] { Check(kzPrefInit(in.c_str(), &argc, argv) == 1); })) {
    Check(argc == 1);
    Check(kzPrefGet(started, "num") == kzValueInt(5) && kzPrefGet(started, "on") == kzValueInt(1));
  }
  kzPrefDBRelease(started);
  kzpref_internal::ForgetIniFiles();
  return 0;
}
