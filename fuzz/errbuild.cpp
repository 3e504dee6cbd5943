// Fuzzes building errors from catalogue texts: the input is the text of the
// message (severity bracket and all). The built chain must hold the text
// exactly once as its own or its raw text, and lay out without trouble.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzfatal.h"

namespace {

kzMsgFile* const kApp = reinterpret_cast<kzMsgFile*>(0x1000);
std::string g_text;

const char* Format(kzMsgFile* cat, int, va_list) { return cat == kApp ? g_text.c_str() : nullptr; }
const char* Name(kzMsgFile*) { return "app"; }

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_text.assign(reinterpret_cast<const char*>(data), size);
  g_text.resize(std::strlen(g_text.c_str()));  // a catalogue text ends at its NUL
  kzErrMsgHooks hooks{Format, Name, nullptr};
  kzErrSetMsgHooks(&hooks);

  errorObject* e = kzErrBuild("loc", kApp, 1);
  Check(e != nullptr);
  int count = 0;
  for (const errorObject* p = e; p; p = p->next) ++count;
  if (count == 1) {
    // Accepted: the text follows the first "]".
    Check(g_text[0] == '[' && e->text && std::strlen(e->text) > 0);
    Check(std::strcmp(e->text, g_text.c_str() + g_text.find(']') + 1) == 0);
  } else {
    // Problem error of "kzlib" in front, the raw text behind it.
    const errorObject* raw = e;
    while (raw->next) raw = raw->next;
    Check(raw->text && g_text == raw->text && raw->number == 1);
  }
  Check(kzErrFormat(e, kzErrStyleTerse) != nullptr);
  Check(kzErrFormat(e, kzErrStyleVerbose) != nullptr);
  kzErrRelease(e);
  kzErrSetMsgHooks(nullptr);
  return 0;
}
