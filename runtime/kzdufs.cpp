// Portable binary files.
//
// Invariants: a handle is valid from kzDufsBSetup until kzDufsBClose (tag set,
// stream open, sizes decoded from a checked header: pointer 4, double 8).
// Memory holds every element in the engine's layout: little-endian, short 2,
// int, long and pointer 4, double 8. Writing never converts. Narrowing a wider
// file element keeps only values the memory size can hold: the dropped bytes
// must equal the fill, and with the sign flag the kept top bit must too.
#include "runtime/kzdufs.h"
#include "runtime/kzdufs_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/kzerr.h"
#include "runtime/kzformat.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"

// Reads and writes binary data behind a two-byte header that tells byte order and element sizes.
// Both ways of opening go through Open, which moves the header bytes itself and leaves decoding to
// kzDufsBSetup; the sizes stored there steer each later kzDufsBRead. Calls on a handle pass
// Require first, which raises rather than returns when the tag is wrong. A handle ends in
// kzDufsBClose, which also closes the stream, or in kzDufsBRelease, which only flushes it.
static_assert(std::endian::native == std::endian::little, "memory layout is little-endian");

namespace {

enum : int {
  kMsgVersion = 1300,
  kMsgLayout = 1301,
  kMsgSizes = 1302,
  kMsgMode = 1306,
  kMsgHandle = 1310,
  kMsgNull = 1311,
  kMsgLongString = 1312,
  kMsgNoFit = 1320,
  // Not looked up in a catalogue: it numbers the fixed text that Raise builds itself.
  kMsgCatalogue = 1008,
};

kzMsgFile* Lib() { return kzMsgLib(); }

// A handle made from a caller's stream has no path, so messages get an empty string instead of
// null.
const char* Text(const char* s) { return s ? s : ""; }

// Whether the file is the runtime catalogue "kzlib.kmb" (case ignored), whose
// own failures cannot be explained by its messages.
bool IsRuntimeCatalogue(const char* path) {
  if (!path) return false;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  // Only a is lowered, so b must be given in lower case. The length is passed in because the stem
  // ends at the dot, not at a NUL.
  auto same = [](const char* a, size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (ascii::ToLower(a[i]) != b[i]) return false;
    }
    return true;
  };
  return same(name, static_cast<size_t>(dot - name), "kzlib") && same(dot + 1, std::strlen(dot + 1), "kmb");
}

// Raises message `number` of "kzlib" at the routine; for the runtime catalogue
// itself a Fatal error with a fixed text instead.
template <typename... Args>
[[noreturn]] void Raise(int number, int errClass, const char* routine, const char* path,
                        Args... args) {
  if (IsRuntimeCatalogue(path)) {
    char text[160];
    kzSnprintf(text, sizeof text,
               "KZLIB Error %d: Error %d occured while trying to open or read the binary "
               "message file %s.%s!\n",
               kMsgCatalogue, number, "kzlib", "kmb");
    kzErrRaiseObj(errClass, kzErrNew(kzErrLocRoutine(routine), "kzlib", kMsgCatalogue, kzSevFatal, text));
  }
  kzErrRaise(errClass, kzErrLocRoutine(routine), Lib(), number, args...);
}

void Require(const kzDufsBID* file) { kzDufsBIDIsValid(file); }

void RemoveFile(const char* path) { zvFileRemove(path, 3); }

// Memory size of an element type, 0 for types that read nothing.
int MemorySize(int type) {
  switch (type) {
    case kzDufsByte: return 1;
    case kzDufsShort: return 2;
    case kzDufsDouble: return 8;
    case kzDufsString: return 1;
    // The 0 for negative types and those above 7 makes kzDufsBRead return before it asks for a
    // file size.
    default: return type >= 0 && type <= 7 ? 4 : 0;  // int, pointer, long and the rest
  }
}

// Bytes and strings are handled before this is called; long and type 3 take the default.
int FileSize(const kzDufsBID* f, int type) {
  switch (type) {
    case kzDufsShort: return f->shortSize;
    case kzDufsInt: return f->intSize;
    case kzDufsPointer: return f->pointerSize;
    case kzDufsDouble: return f->doubleSize;
    default: return f->longSize;
  }
}

// Reads, after the header check, the handle of an open stream; on a raise the
// stream is closed (and a written file removed) when it is ours.
kzDufsBID* Open(FILE* stream, const char* mode, const char* path, bool own) {
  // These are the bytes a writer puts out; a reader overwrites them, so the setup below checks the
  // same array either way.
  unsigned char header[2] = {KZ_DUFS_VERSION, KZ_DUFS_LAYOUT};
  if (std::strchr(mode, 'r')) {
    if (zvFseek(stream, 0, SEEK_SET) != 0 || zvFread(header, 1, 2, stream) != 2) {
      // Closing or removing may change the system error number, so it is saved first and put back
      // for the caller.
      int error = os::ErrorNumber();
      if (own) zvFclose(stream);
      os::SetErrorNumber(error);
      return nullptr;
    }
  } else if (zvFwrite(header, 1, 2, stream) != 2) {
    int error = os::ErrorNumber();
    if (own) {
      zvFclose(stream);
      RemoveFile(path);
    }
    os::SetErrorNumber(error);
    return nullptr;
  }
  kzDufsBID* file = nullptr;
  // The setup reports a bad header or mode by raising, so a frame is needed here to clean up the
  // stream before the error travels on.
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run([&] { file = kzDufsBSetup(header[0], header[1], stream, mode, path); })) {
    if (own) {
      zvFclose(stream);
      // A file opened for reading must survive a bad header, hence the test for w.
      if (std::strchr(mode, 'w')) RemoveFile(path);
    }
    frame.Reraise();
  }
  return file;
}

}  // namespace

kzDufsBID* kzDufsBFopen(const char* path, const char* mode) {
  if (!path || !mode) kzErrRaise(kzErrClassPrecondition, kzErrLocRoutine("kzDufsBFopen"), Lib(), kMsgNull);
  // Only the stream gets the added b ("w+" becomes "w+b"); Open needs the plain mode, because the
  // setup compares whole strings.
  std::string binary = std::string(mode) + "b";
  FILE* stream = zvFopen(path, binary.c_str());
  if (!stream) return nullptr;
  return Open(stream, mode, path, true);
}

kzDufsBID* kzDufsBOpenStream(FILE* stream, const char* mode) {
  if (!stream || !mode)
    kzErrRaise(kzErrClassPrecondition, kzErrLocRoutine("kzDufsBOpenStream"), Lib(), kMsgNull);
  return Open(stream, mode, nullptr, false);
}

kzDufsBID* kzDufsBSetup(int version, int layout, FILE* stream, const char* mode, const char* path) {
  if (!stream || !mode) kzErrRaise(kzErrClassPrecondition, kzErrLocRoutine("kzDufsBSetup"), Lib(), kMsgNull);
  if (version != KZ_DUFS_VERSION) Raise(kMsgVersion, kzErrClassFailed, "kzDufsBSetup", path, version, Text(path));
  if (!(layout & 0x80)) Raise(kMsgLayout, kzErrClassFailed, "kzDufsBSetup", path);
  // Bits 5 and 6 together: refusing both is what allows the fixed pointer size 4 and double size 8
  // below.
  if (layout & 0x60) Raise(kMsgSizes, kzErrClassFailed, "kzDufsBSetup", path, Text(path));
  int open_mode = std::strcmp(mode, "r") == 0    ? 1
                  : std::strcmp(mode, "w") == 0  ? 2
                  : std::strcmp(mode, "w+") == 0 ? 3
                                                 : 0;
  // The last check that can refuse the arguments comes before the allocation, so no half-built
  // handle is left behind.
  if (!open_mode) Raise(kMsgMode, kzErrClassPrecondition, "kzDufsBSetup", path, Text(path), mode);

  auto file = static_cast<kzDufsBID*>(kzMemAlloc(sizeof(kzDufsBID), "kzdufsb"));
  static constexpr int kLongSizes[4] = {2, 4, 8, 16};
  file->stream = stream;
  file->path = path ? kzStringDup(path) : nullptr;
  file->reverse = layout & 0x01;
  file->intSize = layout & 0x02 ? 8 : 4;
  file->intDiffers = file->intSize != 4;
  // Bits 2-3 index the table: 0x84 >> 2 is 0x21, and its low two bits give 1, a long of 4 bytes.
  file->longSize = kLongSizes[(layout >> 2) & 3];
  file->longDiffers = file->longSize != 4;
  file->shortSize = layout & 0x10 ? 4 : 2;
  file->shortDiffers = file->shortSize != 2;
  file->pointerSize = 4;
  file->pointerDiffers = 0;
  file->doubleSize = 8;
  file->doubleDiffers = 0;
  file->bit7 = 1;
  file->convert = file->reverse || file->intDiffers || file->longDiffers || file->shortDiffers;
  file->mode = open_mode;
  file->tag = KZ_DUFS_TAG;
  return file;
}

int kzDufsBRead(kzDufsBID* file, void* dest, int count, int type, int sign) {
  Require(file);
  auto out = static_cast<unsigned char*>(dest);
  if (!out) return 0;
  // count is not used here. dest needs room for up to 256 bytes: a length byte of 255 plus the
  // NUL.
  if (type == kzDufsString) {
    unsigned char length = 0;
    size_t got = 0;
    bool ok = zvFread(&length, 1, 1, file->stream) == 1;
    if (ok && length > 0) {
      got = zvFread(out, 1, length, file->stream);
      ok = got == length;
    }
    // Terminated even after a short read: with length 5 and only 3 bytes left, the NUL goes to
    // out[3] and the result is 0.
    out[got] = '\0';
    return ok ? 1 : 0;
  }
  int memory = MemorySize(type);
  if (memory == 0 || count <= 0) return 0;
  if (type == kzDufsByte) return static_cast<int>(zvFread(out, 1, static_cast<size_t>(count), file->stream));

  int size = FileSize(file, type);
  if (size == memory) {
    size_t n = zvFread(out, static_cast<size_t>(size), static_cast<size_t>(count), file->stream);
    if (file->reverse) {
      // Only the n whole elements are reversed; bytes of a partly read last one stay in file
      // order.
      for (size_t i = 0; i < n; ++i) std::reverse(out + i * size, out + (i + 1) * size);
    }
    return static_cast<int>(n);
  }
  // Holds the widest file element, a long of 16.
  unsigned char scratch[16];
  for (int i = 0; i < count; ++i) {
    if (zvFread(scratch, static_cast<size_t>(size), 1, file->stream) != 1) return i;
    if (file->reverse) std::reverse(scratch, scratch + size);
    // After the reversal the least significant byte is first, so the sign sits in byte size - 1. A
    // 2-byte long FE FF widens with sign to FE FF FF FF (-2), without it to FE FF 00 00 (65534).
    unsigned char fill = sign && (scratch[size - 1] & 0x80) ? 0xFF : 0x00;
    unsigned char* element = out + static_cast<size_t>(i) * memory;
    if (size < memory) {
      std::memcpy(element, scratch, static_cast<size_t>(size));
      std::memset(element + size, fill, static_cast<size_t>(memory - size));
      continue;
    }
    bool fits = std::all_of(scratch + memory, scratch + size, [fill](unsigned char b) { return b == fill; });
    // An 8-byte 0x80000000 has zero upper bytes and fits unsigned; signed, its kept top bit would
    // turn it negative, so it is refused. Elements before it are already in dest when the raise
    // happens.
    if (sign) fits = fits && (scratch[memory - 1] & 0x80) == (fill & 0x80);
    if (!fits) Raise(kMsgNoFit, kzErrClassFailed, "kzDufsBRead", file->path, Text(file->path), size, memory);
    std::memcpy(element, scratch, static_cast<size_t>(memory));
  }
  return count;
}

// The size is not compared with the header, so callers must pass the sizes it announces, or
// readers will split the data wrongly.
int kzDufsBWrite(kzDufsBID* file, const void* data, int count, int size) {
  Require(file);
  if (!data || count <= 0 || size <= 0) return 0;
  return static_cast<int>(zvFwrite(data, static_cast<size_t>(size), static_cast<size_t>(count), file->stream));
}

int kzDufsBWriteString(kzDufsBID* file, const char* text) {
  Require(file);
  size_t length = text ? std::strlen(text) : 0;
  // Checked before the length byte goes out, so a refused string leaves the stream unmoved.
  if (length > 255)
    Raise(kMsgLongString, kzErrClassPrecondition, "kzDufsBWriteString", file->path, static_cast<int>(length), 255);
  unsigned char byte = static_cast<unsigned char>(length);
  if (zvFwrite(&byte, 1, 1, file->stream) != 1) return 0;
  return length == 0 || zvFwrite(text, 1, length, file->stream) == length ? 1 : 0;
}

long kzDufsBTell(kzDufsBID* file) {
  Require(file);
  long position = zvFtell(file->stream);
  // A failed tell stays -1 instead of becoming -3.
  return position < 0 ? -1 : position - 2;
}

int kzDufsBSeek(kzDufsBID* file, long offset, int origin) {
  Require(file);
  // Only offsets from the start must skip the header; distances from the current position or the
  // end are the same with it. Data offset 10 is stream byte 12.
  return zvFseek(file->stream, origin == SEEK_SET ? offset + 2 : offset, origin);
}

int kzDufsBRewind(kzDufsBID* file) {
  Require(file);
  return zvFseek(file->stream, 2, SEEK_SET);
}

FILE* kzDufsBStream(kzDufsBID* file) {
  Require(file);
  return file->stream;
}

int kzDufsBClose(kzDufsBID* file) {
  Require(file);
  // Path and handle are freed even when the close fails, so the result is the only trace of the
  // failure and the call cannot be repeated.
  int result = zvFclose(file->stream);
  qStringFree(file->path);
  file->tag = 0;
  kzMemFree(file);
  return result;
}

int kzDufsBRelease(kzDufsBID* file) {
  Require(file);
  // The stream stays open, so buffered data is pushed out here, while a write failure can still be
  // reported to the caller.
  const int result = zvFflush(file->stream) == 0 ? 0 : EOF;
  qStringFree(file->path);
  file->tag = 0;
  kzMemFree(file);
  return result;
}

// Never answers 0: it returns 1 or raises, so Require can ignore the result.
int kzDufsBIDIsValid(const kzDufsBID* file) {
  if (!file || file->tag != KZ_DUFS_TAG)
    kzErrRaise(kzErrClassPrecondition, kzErrLocRoutine("kzDufsBIDIsValid"), Lib(), kMsgHandle);
  return 1;
}
