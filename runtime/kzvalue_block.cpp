// String-array and byte-block value types.
//
// A string array is a null-terminated array of string copies (tag
// "kzStrArray"); a byte block is a reference-counted copy of some bytes.
// Printing a string array quotes each string where needed, so that the text
// parses back into the same strings.
#include <cstring>
#include <string>

#include "runtime/kzcvt.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/kzstrbuf.h"
#include "runtime/kzvalue.h"
#include "runtime/kzvalue_internal.h"

using namespace kzvalue_internal;

namespace {

// Separators of the strings of an array, in the text and when quoting.
constexpr const char* kArraySeparators = " \n\t";
// Bytes a byte block shows when printed.
constexpr int kBlockShown = 32;

// ---- String arrays ----

void* ArrayParse(const char* text) {
  const char* source = text ? text : "";
  kzStrBuf* token = kzStrBufNew(32);
  int count = 0;
  for (const char* p = source; (p = kzStrBufQuotedToken(p, token, kArraySeparators));) ++count;
  auto** array = static_cast<char**>(
      kzMemAlloc(static_cast<int>(sizeof(char*)) * (count + 1), "kzStrArray"));
  int i = 0;
  for (const char* p = source; i < count && (p = kzStrBufQuotedToken(p, token, kArraySeparators));) {
    array[i++] = kzStringDup(kzStrBufText(token));
  }
  array[i] = nullptr;
  kzStrBufFree(token);
  return array;
}

void ArrayPrint(const void* value, kzValueOutFn out, void* context) {
  kzStrBuf* buf = kzStrBufNew(64);
  int i = 0;
  for (char* const* s = static_cast<char* const*>(value); s && *s; ++s, ++i) {
    if (i) kzStrBufAppendChar(buf, ' ');
    kzStrBufQuote(*s, buf, 2, kArraySeparators);
  }
  out(context, kzStrBufText(buf));
  kzStrBufFree(buf);
}

void* ArrayCopy(void* value) {
  char** source = static_cast<char**>(value);
  int count = 0;
  while (source[count]) ++count;
  auto** array = static_cast<char**>(
      kzMemAlloc(static_cast<int>(sizeof(char*)) * (count + 1), "kzStrArray"));
  for (int i = 0; i < count; ++i) array[i] = kzStringDup(source[i]);
  array[count] = nullptr;
  return array;
}

void ArrayFree(void* value) {
  char** array = static_cast<char**>(value);
  for (char** s = array; *s; ++s) qStringFree(*s);
  kzMemFree(array);
}

// ---- Byte blocks ----

void* BlockParse(const char* text) {
  const char* source = text ? text : "";
  return kzByteBlockNew(source, static_cast<int>(std::strlen(source)));
}

// "<size> bytes: <up to 32 bytes, escaped>..."
void BlockPrint(const void* value, kzValueOutFn out, void* context) {
  const auto* block = static_cast<const kzByteBlock*>(value);
  const int shown = block->size < kBlockShown ? block->size : kBlockShown;
  const std::string bytes(static_cast<const char*>(block->data), shown);
  std::string text = std::to_string(block->size) + " bytes: ";
  // Escaped so that NUL and control bytes print safely.
  for (char c : bytes) {
    char item[8];
    const char one[2] = {c, '\0'};
    if (c == '\0') {
      text += "\\000";
    } else {
      text += kzEscPrint(one, item, sizeof item);
    }
  }
  out(context, (text + "...").c_str());
}

void* BlockCopy(void* value) { return kzByteBlockAddRef(static_cast<kzByteBlock*>(value)); }
void BlockFree(void* value) { kzByteBlockRelease(static_cast<kzByteBlock*>(value)); }

kzObjectRoutines g_arrayRoutines{ArrayPrint, ArrayCopy, ArrayFree, ArrayParse};
kzObjectRoutines g_blockRoutines{BlockPrint, BlockCopy, BlockFree, BlockParse};

}  // namespace

kzValueType kzStrArrayVT = {"kzStrArrayVT", &kzValueOpsObject, &g_arrayRoutines, 0x40000000};
kzValueType kzByteBlockVT = {"kzByteBlockVT", &kzValueOpsObject, &g_blockRoutines, 0x40000000};

kzByteBlock* kzByteBlockNew(const void* memory, int size) {
  if (size < 0) size = 0;
  auto* block = static_cast<kzByteBlock*>(kzMemAlloc(sizeof(kzByteBlock), "kzByteBlock"));
  block->data = kzMemAlloc(size > 0 ? size : 1, "kzByteBlock");
  if (size > 0 && memory) std::memcpy(block->data, memory, size);
  block->size = size;
  block->references = 1;
  return block;
}

kzByteBlock* kzByteBlockAddRef(kzByteBlock* block) {
  if (block) ++block->references;
  return block;
}

void kzByteBlockRelease(kzByteBlock* block) {
  if (!block || --block->references > 0) return;
  kzMemFree(block->data);
  kzMemFree(block);
}

int kzByteBlockSize(const kzByteBlock* block) { return block ? block->size : 0; }

void* kzByteBlockData(const kzByteBlock* block) { return block ? block->data : nullptr; }
