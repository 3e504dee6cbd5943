// Splitters used next to the parser: one component of an object reference
// text ("class:name@modifier(version)" components joined by "\"), and a file
// name at its last point.
#include <cstring>

#include "storage/core/records.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

// Cuts text into parts in two ways. The reference splitter writes terminators into the caller's
// buffer and hands back pointers into it, so its results live only as long as that buffer; each
// call moves the cursor past one component, and ozmStSUCCESS means another follows. The file name
// splitter leaves its input alone and copies into sized buffers.
int ozmiSplitRef(char** cursor, char** className, char** name, char** modifier, int* version) {
  if (className) *className = nullptr;
  if (name) *name = nullptr;
  if (modifier) *modifier = nullptr;
  if (version) *version = 0;
  if (!cursor || !*cursor) return OZMI_LAST_COMPONENT;

  char* component = *cursor;
  int result = OZMI_LAST_COMPONENT;
  if (char* slash = std::strchr(component, '\\')) {
    *slash = '\0';
    *cursor = slash + 1;
    result = ozmStSUCCESS;
  } else {
    *cursor = component + std::strlen(component);
  }

  char* rest = component;
  if (char* colon = std::strrchr(component, ':')) {
    *colon = '\0';
    if (className) *className = component;
    rest = colon + 1;
  }
  char* open = std::strrchr(rest, '(');
  char* close = std::strrchr(rest, ')');
  // One parenthesis without the other, or ")" before "(", ends here; the cursor has already moved
  // on and name is still null.
  if ((open == nullptr) != (close == nullptr) || (open && close < open)) return ozmStPARENTHESES;
  if (open) {
    *open = '\0';
    *close = '\0';
    const char* v = open + 1;
    // "(*)" gives -1 and "(12)" gives 12, while "()" gives 0, the same as no version at all.
    if (version) *version = std::strcmp(v, "*") == 0 ? -1 : bnf::LeadingInt(v);
  }
  if (char* at = std::strrchr(rest, '@')) {
    *at = '\0';
    if (modifier) *modifier = at + 1;
  }
  if (name) *name = rest;
  return result;
}

int bnfSplitExt(const char* fileName, char* stem, int stemSize, char* extension, int extSize) {
  if (!fileName || !stem || !extension || stemSize < 1 || extSize < 1) return -1;
  const char* dot = std::strrchr(fileName, '.');
  const size_t stemLen = dot ? static_cast<size_t>(dot - fileName) : std::strlen(fileName);
  const char* ext = dot ? dot + 1 : "";
  const size_t extLen = std::strlen(ext);
  // Both lengths are tested before anything is written, so a failure leaves both buffers
  // untouched. The terminator needs a byte too: an 8-character stem needs stemSize 9.
  if (stemLen >= static_cast<size_t>(stemSize) || extLen >= static_cast<size_t>(extSize)) return -1;
  std::memcpy(stem, fileName, stemLen);
  stem[stemLen] = '\0';
  std::memcpy(extension, ext, extLen + 1);
  return 0;
}
