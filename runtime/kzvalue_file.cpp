// File and directory value types: paths made full and checked against the
// file-name rules and a per-type access check.
//
// The checks only probe: a file made to test that it can be created is removed
// again, and an existing file is opened without changing its content.
#include <cstring>
#include <string>

#include "runtime/kzstr.h"
#include "runtime/kzvalue.h"
#include "runtime/kzvalue_internal.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

using namespace kzvalue_internal;

namespace {

constexpr int kMaxPath = 254;

const char* NonNull(const char* text) { return text ? text : ""; }

// Kind of an existing item (2 directory, 3 file), or 0 when missing.
int KindOf(const char* path) {
  int kind = 0;
  return zvFileInfo(path, nullptr, nullptr, &kind) == 0 ? kind : 0;
}

bool CanOpen(const char* path, const char* mode) {
  FILE* f = zvFopen(path, mode);
  if (!f) return false;
  zvFclose(f);
  return true;
}

int CheckRead(const char* path) { return KindOf(path) != 2 && CanOpen(path, "r"); }

int CheckWrite(const char* path) {
  if (!kzDirWritable(path)) return 0;
  const int kind = KindOf(path);
  if (kind == 2) return 0;
  return kind == 0 || CanOpen(path, "r+");  // opening for update changes nothing
}

int CheckReadWrite(const char* path) {
  const int kind = KindOf(path);
  if (kind == 2) return 0;
  return kind == 3 ? CanOpen(path, "r") : kzFileCreatable(path);
}

int CheckDir(const char* path) { return KindOf(path) == 2; }

int CheckDirWrite(const char* path) {
  if (KindOf(path) != 2) return 0;
  const std::string inside = std::string(path) + "\\";
  return kzDirWritable(inside.c_str());
}

kzFileCheck g_fileName{nullptr, "kzFileNameVT", 1415};
kzFileCheck g_fileRead{CheckRead, "kzFileReadVT", 1414};
kzFileCheck g_fileWrite{CheckWrite, "kzFileWriteVT", 1416};
kzFileCheck g_fileReadWrite{CheckReadWrite, "kzFileReadWriteVT", 1417};
kzFileCheck g_dir{CheckDir, "kzDirVT", 1418};
kzFileCheck g_dirWrite{CheckDirWrite, "kzDirWriteVT", 1419};

// A path the file layer made full: from the root, a drive root, or a URL.
bool IsFull(const char* path) {
  return path[0] == '\\' || (path[0] && path[1] == ':' && path[2] == '\\') || zvIsUrl(path);
}

kzValue FileParse(const char* text, void* data) {
  const auto* check = static_cast<const kzFileCheck*>(data);
  text = NonNull(text);
  const size_t length = std::strlen(text);
  if (length == 0 || length > kMaxPath) Fail(1415, text);
  char full[ZV_PATH_MAX];
  std::memcpy(full, text, length + 1);
  char base[ZV_PATH_MAX] = "", ext[ZV_PATH_MAX] = "";
  // The full path must itself be a text the type accepts (at most 254 characters).
  if (zvPathFullCached(full) != 0 || !IsFull(full) || std::strlen(full) > kMaxPath ||
      zvPathSplit(full, nullptr, nullptr, base, ext) != 0 ||
      !zvPathNameValid(base) || (*ext && !zvPathExtValid(ext))) {
    Fail(1415, text);
  }
  if (check && check->check && !check->check(full)) {
    if (check->message == -1) Fail(1408, NonNull(check->typeName), text);
    Fail(check->message, text);
  }
  return Parsed(kzStringDup(full));
}

void FilePrint(kzValue value, void*, kzValueOutFn out, void* context) {
  out(context, NonNull(static_cast<const char*>(value)));
}

void FileFree(kzValue value, void*) { qStringFree(value); }
kzValue FileCopy(kzValue value, void*) { return kzStringDup(static_cast<const char*>(value)); }

}  // namespace

const kzValueOps kzValueOpsFile = {KZ_VALUE_ALLOCATED, FileParse, FilePrint,
                                   FileFree,           FileCopy,  nullptr};

kzValueType kzFileNameVT = {"kzFileNameVT", &kzValueOpsFile, &g_fileName, 0x40000000};
kzValueType kzFileReadVT = {"kzFileReadVT", &kzValueOpsFile, &g_fileRead, 0x40000000};
kzValueType kzFileWriteVT = {"kzFileWriteVT", &kzValueOpsFile, &g_fileWrite, 0x40000000};
kzValueType kzFileReadWriteVT = {"kzFileReadWriteVT", &kzValueOpsFile, &g_fileReadWrite,
                                 0x40000000};
kzValueType kzDirVT = {"kzDirVT", &kzValueOpsFile, &g_dir, 0x40000000};
kzValueType kzDirWriteVT = {"kzDirWriteVT", &kzValueOpsFile, &g_dirWrite, 0x40000000};

int kzDirWritable(const char* path) {
  char drive[ZV_PATH_MAX] = "", dir[ZV_PATH_MAX] = "";
  if (!path || zvPathSplit(path, drive, dir, nullptr, nullptr) != 0) return 0;
  char temp[ZV_PATH_MAX];
  if (zvPathCompose(temp, drive, dir, nullptr, nullptr) != 0) return 0;
  if (!*temp) std::strcpy(temp, ".");
  if (zvTempFile(temp) != 0) return 0;
  const bool ok = CanOpen(temp, "w");
  zvFileRemove(temp, 3);
  return ok ? 1 : 0;
}

int kzFileCreatable(const char* path) {
  if (!path || !*path || !CanOpen(path, "w")) return 0;
  zvFileRemove(path, 3);
  return 1;
}
