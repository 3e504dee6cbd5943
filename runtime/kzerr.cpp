// Error objects, handler frames and raising.
//
// Invariants:
// - An error chain is a null-terminated list, newest first, and never holds a
//   cycle: kzErrChain and kzErrRaiseObj refuse to link a chain into itself.
// - An error lives while its reference count is above 0; every error of a
//   chain that one holds carries one of the holder's references.
// - The frame stack holds only frames whose catch site is still active. A raise
//   removes the frames it passes over and the matching one before it throws, so
//   the frames' own code never pops them on the way out.
// - Catalogue texts come through the message hooks; without catalogue code
//   linked in, every message reads as the "internal message file error" text.

#include "runtime/kzerr.h"

#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "runtime/kzfatal.h"
#include "runtime/kzformat.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"

// The catalogue functions are optional at link time: null until linked in.
extern "C" {
__attribute__((weak)) kzMsgFile* kzMsgLib(void);
__attribute__((weak)) const char* kzMsgGetFilename(kzMsgFile* catalogue);
__attribute__((weak)) const char* kzMsgFormatVa(kzMsgFile* catalogue, int number, va_list args);
}

kzErrCurrentRec kzErrCurrent = {nullptr, 0};

namespace {

constexpr const char* kTag = "errorObject";
constexpr int kLocSize = 512;
constexpr const char* kKzlib = "kzlib";
constexpr const char* kBrokenKzlibText =
    "Problem building internal Error Handling message.  Perhaps someone should not have "
    "alterned the kzlib message file.";

kzErrFrame* g_top = nullptr;
char g_loc[kLocSize];

kzErrMsgHooks g_hooks{};
bool g_hooks_set = false;

kzErrMsgHooks Hooks() {
  if (g_hooks_set) return g_hooks;
  return kzErrMsgHooks{kzMsgFormatVa, kzMsgGetFilename, kzMsgLib};
}

const char* const kSevNames[] = {"Error", "Status",         "Note",    "Warning",
                                 "Fatal", "Internal Error", "Disabled"};
const char kSevLetters[] = {'E', 'S', 'I', 'W', 'F', 'Z', 'D'};
constexpr int kSevCount = 7;

void FreeOne(errorObject* e) {
  qStringFree(e->source);
  qStringFree(e->location);
  qStringFree(e->text);
  kzMemFlFree(e, static_cast<int>(sizeof(errorObject)));
}

errorObject* Last(errorObject* e) {
  while (e->next) e = e->next;
  return e;
}

// Copies the text into the location buffer, cut at 511 characters.
const char* SetLoc(const std::string& text) {
  size_t n = text.size() < kLocSize - 1 ? text.size() : kLocSize - 1;
  std::memcpy(g_loc, text.data(), n);
  g_loc[n] = '\0';
  return g_loc;
}

bool Empty(const char* s) { return !s || !*s; }

// Builds message `number` of the catalogue. `kzlib` tells that the catalogue is
// the runtime's own (or stands for it when no catalogue code is linked in).
errorObject* BuildVa(const char* location, kzMsgFile* catalogue, bool kzlib, int number,
                     va_list args);

errorObject* BuildKzlib(const char* location, int number, ...) {
  kzErrMsgHooks hooks = Hooks();
  kzMsgFile* lib = hooks.lib ? hooks.lib() : nullptr;
  va_list args;
  va_start(args, number);
  errorObject* e = BuildVa(location, lib, true, number, args);
  va_end(args);
  return e;
}

bool IsKzlib(kzMsgFile* catalogue) {
  if (!catalogue) return false;
  kzErrMsgHooks hooks = Hooks();
  const char* name = hooks.filename ? hooks.filename(catalogue) : nullptr;
  return name && std::strcmp(name, kKzlib) == 0;
}

// A catalogue text that lacks its severity bracket: the error keeps the raw
// text and goes behind a problem error of "kzlib".
errorObject* Problem(errorObject* e, const std::string& raw, bool kzlib, int number, int problem) {
  e->text = kzStringDup(raw.c_str());
  errorObject* p;
  if (kzlib && number >= 1101 && number <= 1110) {
    p = kzErrNew(kzErrLocRoutine("kzErrBuildVa"), kKzlib, 0, kzSevError, kBrokenKzlibText);
  } else {
    p = BuildKzlib(nullptr, problem);
  }
  return kzErrChain(p, e);
}

errorObject* BuildVa(const char* location, kzMsgFile* catalogue, bool kzlib, int number,
                     va_list args) {
  // The location may lie in the shared location buffer, which formatting the
  // message can reuse: keep a copy.
  std::string loc = location ? location : "";
  kzErrMsgHooks hooks = Hooks();
  const char* formatted =
      catalogue && hooks.format ? hooks.format(catalogue, number, args) : nullptr;
  std::string text = formatted ? std::string(formatted)
                               : "*** internal message file error; message #" + std::to_string(number);
  const char* source = catalogue && hooks.filename ? hooks.filename(catalogue) : nullptr;
  if (!source && kzlib) source = kKzlib;
  errorObject* e = kzErrNew(location ? loc.c_str() : nullptr, source, number, kzSevError, nullptr);

  // "[L]text": the letter in the brackets gives the severity.
  if (text.empty() || text[0] != '[') return Problem(e, text, kzlib, number, 1101);
  size_t close = text.find(']', 1);
  if (close == std::string::npos) return Problem(e, text, kzlib, number, 1104);
  size_t letter = 1;
  while (letter < close && ascii::IsSpace(static_cast<unsigned char>(text[letter]))) ++letter;
  if (letter == close) return Problem(e, text, kzlib, number, 1106);
  if (close + 1 == text.size()) return Problem(e, text, kzlib, number, 1107);
  e->severity = kzErrSevFromLetter(static_cast<unsigned char>(text[letter]));
  e->text = kzStringDup(text.c_str() + close + 1);
  return e;
}

}  // namespace

// ---- Severities and classes ----

const char* kzErrSevName(int severity) {
  return severity >= 0 && severity < kSevCount ? kSevNames[severity] : kSevNames[0];
}

char kzErrSevLetter(int severity) {
  return severity >= 0 && severity < kSevCount ? kSevLetters[severity] : kSevLetters[0];
}

kzErrSev kzErrSevFromName(const char* name) {
  for (int i = 0; i < kSevCount; ++i) {
    if (name && kzStrCaseEqu(name, kSevNames[i])) return static_cast<kzErrSev>(i);
  }
  return kzSevError;
}

kzErrSev kzErrSevFromLetter(int letter) {
  if (letter <= 0 || letter >= 128) return kzSevError;
  char up = ascii::ToUpper(static_cast<char>(letter));
  for (int i = 0; i < kSevCount; ++i) {
    if (up == kSevLetters[i]) return static_cast<kzErrSev>(i);
  }
  return kzSevError;
}

const char* kzErrClassName(int errClass) {
  static const char* const kUser[] = {
      "user-defined exception 1", "user-defined exception 2", "user-defined exception 3",
      "user-defined exception 4", "user-defined exception 5", "user-defined exception 6",
      "user-defined exception 7", "user-defined exception 8"};
  switch (errClass) {
    case kzErrClassPrecondition: return "subroutine pre-condition not met";
    case kzErrClassFailed: return "subroutine failed to fulfill contract";
    case kzErrClassBus: return "bus error";
    case kzErrClassSegv: return "segmentation violation";
    case kzErrClassFpe: return "floating point exception";
    default: break;
  }
  for (int i = 0; i < 8; ++i) {
    if (errClass == (kzErrClassUser1 << i)) return kUser[i];
  }
  return kzFormat("unknown exception type %ld", static_cast<long>(errClass));
}

// ---- Error objects ----

errorObject* kzErrNew(const char* location, const char* source, int number, kzErrSev severity,
                      const char* text) {
  auto* e = static_cast<errorObject*>(kzMemFlAlloc(static_cast<int>(sizeof(errorObject)), kTag));
  e->source = kzStringDup(source);
  e->location = kzStringDup(location);
  e->text = kzStringDup(text);
  e->next = nullptr;
  e->number = number;
  e->severity = severity;
  e->references = 1;
  return e;
}

errorObject* kzErrNewText(const char* source, kzErrSev severity, const char* text) {
  return kzErrNew(nullptr, source, 0, severity, text);
}

errorObject* kzErrBuildVa(const char* location, kzMsgFile* catalogue, int number, va_list args) {
  return BuildVa(location, catalogue, IsKzlib(catalogue), number, args);
}

errorObject* kzErrBuild(const char* location, kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(location, catalogue, number, args);
  va_end(args);
  return e;
}

int kzErrChainHolds(const errorObject* chain, const errorObject* error) {
  for (; chain; chain = chain->next) {
    if (chain == error) return 1;
  }
  return 0;
}

errorObject* kzErrChain(errorObject* error, errorObject* chain) {
  if (!error) return chain;
  if (!chain || kzErrChainHolds(error, chain) || kzErrChainHolds(chain, error)) return error;
  Last(error)->next = chain;
  return error;
}

void kzErrAddRef(errorObject* chain) {
  for (; chain; chain = chain->next) ++chain->references;
}

void kzErrRelease(errorObject* chain) {
  errorObject** link = nullptr;  // next field of the last surviving error
  while (chain) {
    errorObject* next = chain->next;
    if (--chain->references > 0) {
      if (link) *link = chain;
      link = &chain->next;
    } else {
      FreeOne(chain);
    }
    chain = next;
  }
  if (link) *link = nullptr;
}

void kzErrPopTo(errorObject** slot, errorObject* saved) {
  if (!slot || *slot == saved) return;
  errorObject* head = *slot;
  errorObject* last = nullptr;  // the last error ahead of saved
  errorObject* e = head;
  while (e && e != saved) {
    last = e;
    e = e->next;
  }
  if (e == saved) {
    last->next = nullptr;
    *slot = saved;
  } else {
    *slot = nullptr;  // saved was released meanwhile: drop the whole chain
  }
  kzErrRelease(head);
}

void kzErrAppendText(errorObject* error, const char* text) {
  if (!error || !text) return;
  if (!error->text) {
    error->text = kzStringDup(text);
    return;
  }
  size_t old_len = std::strlen(error->text);
  size_t add_len = std::strlen(text);
  char* joined = q_alloc_string(static_cast<int>(old_len + 1 + add_len + 1));
  std::memcpy(joined, error->text, old_len);
  joined[old_len] = '\n';
  std::memcpy(joined + old_len + 1, text, add_len + 1);
  qStringFree(error->text);
  error->text = joined;
}

const char* kzErrSource(const errorObject* error) { return error ? error->source : nullptr; }
const char* kzErrLocation(const errorObject* error) { return error ? error->location : nullptr; }
const char* kzErrText(const errorObject* error) { return error ? error->text : nullptr; }
int kzErrNumber(const errorObject* error) { return error ? error->number : 0; }
kzErrSev kzErrGetSeverity(const errorObject* error) {
  return error ? error->severity : kzSevError;
}

int kzErrForEach(errorObject* chain, kzErrForEachFn routine, void* user) {
  if (!routine) return 1;
  for (errorObject* e = chain; e;) {
    errorObject* next = e->next;  // the routine may release e
    if (!routine(e, user)) return 0;
    e = next;
  }
  return 1;
}

int kzErrForEach2(errorObject* chain, kzErrForEach2Fn routine, void* a, void* b) {
  if (!routine) return 1;
  for (errorObject* e = chain; e;) {
    errorObject* next = e->next;
    if (!routine(e, a, b)) return 0;
    e = next;
  }
  return 1;
}

// ---- Location texts ----

const char* kzErrLocRoutine(const char* name) {
  if (Empty(name)) return nullptr;
  return SetLoc(std::string("in call to routine ") + name + "()");
}

const char* kzErrLocLine(const char* file, int line) {
  if (Empty(file)) return nullptr;
  if (line <= 0) return SetLoc(file);
  return SetLoc(std::string(file) + ", line " + std::to_string(line));
}

const char* kzErrLocName(const char* name) {
  if (Empty(name)) return nullptr;
  return SetLoc(name);
}

const char* kzErrLocMessage(const char* file, int line, int number) {
  std::string text;
  if (!Empty(file)) text = file;
  if (line > 0) text += (text.empty() ? "line " : ", line ") + std::to_string(line);
  text += (text.empty() ? "message " : ", message ") + std::to_string(number);
  return SetLoc(text);
}

// ---- Catalogue seam ----

void kzErrSetMsgHooks(const kzErrMsgHooks* hooks) {
  g_hooks_set = hooks != nullptr;
  g_hooks = hooks ? *hooks : kzErrMsgHooks{};
}

// ---- Handler frames ----

kzErrFrame* kzErrFrameTop(void) { return g_top; }

void kzErrFramePush(kzErrFrame* frame, int mask, const void* context) {
  frame->mask = mask;
  frame->context = context;
  frame->next = g_top;
  g_top = frame;
}

void kzErrFrameRestore(kzErrFrame* top) { g_top = top; }

int kzErrProtect(int mask, kzErrProtectedFn routine, void* user) {
  if (!routine) return 1;
  kzErrCatch frame(mask);
  return frame.Run([&] { routine(user); }) ? 1 : 0;
}

// ---- Raising ----

void kzErrRaiseObj(int errClass, errorObject* error) {
  if (!error) {
    error = kzErrNew(kzErrLocRoutine("kzErrRaiseObj"), kKzlib, 0, kzSevError,
                     "an error was raised without an error object");
  }
  errorObject* current = kzErrCurrent.error;
  if (!kzErrChainHolds(current, error)) {
    kzErrChain(error, current);  // nothing to do when error's chain holds it
    kzErrCurrent.error = error;
  }
  kzErrCurrent.errClass = errClass;

  kzErrFrame* frame = g_top;
  while (frame && (frame->mask & errClass) == 0) frame = frame->next;
  if (frame) {
    g_top = frame->next;
    throw kzErrUnwind{frame->context};
  }
  g_top = nullptr;
  kzFatalHookRun();
  kzErrReportDefault(0, kzErrCurrent.error);
  kzFatal(0);
}

void kzErrRaise(int errClass, const char* location, kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(location, catalogue, number, args);
  va_end(args);
  kzErrRaiseObj(errClass, e);
}

void kzErrRaiseText(int errClass, const char* source, kzErrSev severity, const char* text) {
  kzErrRaiseObj(errClass, kzErrNewText(source, severity, text));
}

void kzErrFail(const char* location, kzMsgFile* catalogue, int number, ...) {
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(location, catalogue, number, args);
  va_end(args);
  kzErrRaiseObj(kzErrClassFailed, e);
}

void kzErrPrecondition(const char* routine, kzMsgFile* catalogue, int number, ...) {
  // A copy: formatting the message may reuse the location buffer.
  const char* loc = kzErrLocRoutine(routine);
  std::string location = loc ? loc : "";
  va_list args;
  va_start(args, number);
  errorObject* e = kzErrBuildVa(loc ? location.c_str() : nullptr, catalogue, number, args);
  va_end(args);
  kzErrRaiseObj(kzErrClassPrecondition, e);
}

void kzErrCheck(int condition, const char* /*ignored*/, kzMsgFile* catalogue, int number, ...) {
  if (!condition) return;
  errorObject* e;
  if (catalogue) {
    va_list args;
    va_start(args, number);
    e = kzErrBuildVa(nullptr, catalogue, number, args);
    va_end(args);
  } else {
    e = BuildKzlib(nullptr, 1155, number);
  }
  kzErrRaiseObj(kzErrClassPrecondition, e);
}
