// Library-qualified names and file-name composition (the composition rules of
// the path layer: trimmed parts, a colon after a drive, a backslash after a
// directory, the extension only behind a name).
#include "model/names/lib_names.h"

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/ascii.h"
#include "runtime/kzstr.h"

namespace {

// Joins and splits "LIB:NAME" texts and composes file names from their parts. Trim yields views
// into the caller's text, so those texts must outlive the composition, while Copy turns a finished
// view into a terminated q_alloc_string. Merging returns such a new string; splitting edits its
// argument and answers from one shared buffer.
std::string_view Trim(const char* s) {
  if (s == nullptr) return {};
  std::string_view v(s);
  while (!v.empty() && ascii::IsSpace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && ascii::IsSpace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  return v;
}

char* Copy(std::string_view s) {
  char* out = q_alloc_string(static_cast<int>(s.size()) + 1);
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

}  // namespace

char* q_merge_lib_comp(const char* library, const char* name) {
  std::string_view n = name != nullptr ? name : "";
  std::string_view lib = library != nullptr ? library : "";
  // A qualified name wins over the library: "L" with "A:B" stays "A:B".
  if (n.find(':') != std::string_view::npos || lib.empty()) return Copy(n);
  std::string merged;
  merged.reserve(lib.size() + 1 + n.size());
  merged.append(lib).append(":").append(n);
  return Copy(merged);
}

char* q_split_lib_comp(char* text) {
  static std::string* buffer = new std::string();  // deliberately leaked
  buffer->clear();
  if (text == nullptr) return buffer->data();
  char* colon = std::strchr(text, ':');
  if (colon == nullptr) return buffer->data();
  char* start = text;
  while (start < colon && ascii::IsSpace(static_cast<unsigned char>(*start))) ++start;
  // Taken before the move below overwrites it; white space before the colon is kept.
  buffer->assign(start, colon);
  // The ranges overlap, hence memmove; the extra byte carries the terminator.
  std::memmove(text, colon + 1, std::strlen(colon + 1) + 1);
  return buffer->data();
}

int qjMakeFileName(char* out, const char* drive, const char* directory, const char* name, const char* extension) {
  const std::string_view d = Trim(drive);
  const std::string_view dir = Trim(directory);
  const std::string_view base = Trim(name);
  const std::string_view ext = Trim(extension);
  // "C" gains a colon, "C:" does not.
  const bool colon = !d.empty() && !(d.size() >= 2 && d[1] == ':');
  const bool slash = !dir.empty() && dir.back() != '\\';
  size_t length = d.size() + (colon ? 1 : 0) + dir.size() + (slash ? 1 : 0) + base.size();
  // "C", "lib", "top", "sch" count 13, as in C:lib\top.sch. The dot counts for any non-null
  // extension, even an empty one.
  if (extension != nullptr) length += ext.size() + 1;
  if (length > 254) return 2;
  std::string composed;
  composed.append(d);
  if (colon) composed += ':';
  composed.append(dir);
  if (slash) composed += '\\';
  composed.append(base);
  if (!base.empty() && !ext.empty()) composed.append(".").append(ext);
  // With a null out the call only checks the length.
  if (out != nullptr) std::memcpy(out, composed.c_str(), composed.size() + 1);
  return 0;
}
