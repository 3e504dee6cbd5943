// Error objects of the older layer, handler frames and raising: reference-
// counted error chains, a stack of frames, raises that unwind to a frame.
#pragma once

#include <cstdarg>
#include <utility>

#include "runtime/export.h"

LINTARA_C_BEGIN

typedef struct kzMsgFile kzMsgFile;  // an open message catalogue (runtime/kzmsg.h)

// ---- Severities ----
enum kzErrSev : int {
  kzSevError = 0,     // "Error", E
  kzSevStatus = 1,    // "Status", S
  kzSevNote = 2,      // "Note", I
  kzSevWarning = 3,   // "Warning", W
  kzSevFatal = 4,     // "Fatal", F
  kzSevInternal = 5,  // "Internal Error", Z
  kzSevDisabled = 6,  // "Disabled", D
};

// Name and letter of a severity; a value outside 0-6 gives "Error" / 'E'.
LINTARA_API const char* kzErrSevName(int severity);
LINTARA_API char kzErrSevLetter(int severity);
// Case-insensitive inverse conversions; anything else (null included) is Error.
LINTARA_API kzErrSev kzErrSevFromName(const char* name);
LINTARA_API kzErrSev kzErrSevFromLetter(int letter);

// ---- Classes (bits of an int) ----
enum kzErrClass : int {
  kzErrClassPrecondition = 1,  // pre-condition checks
  kzErrClassFailed = 2,        // ordinary failures
  kzErrClassBus = 64,
  kzErrClassSegv = 128,
  kzErrClassFpe = 256,
  kzErrClassUser1 = 0x10000,   // user-defined exceptions 1 to 8: 0x10000 << (n - 1)
  kzErrClassUser8 = 0x800000,
};
// Frame mask that catches every class.
#define KZ_ERR_ALL (-1)

// Text of a class; other values give "unknown exception type %ld" formatted
// with kzFormat (valid until its next call).
LINTARA_API const char* kzErrClassName(int errClass);

// ---- Error objects ----
// Allocated from the size classes (tag "errorObject"). Strings are owned
// kzStringDup copies. An error is created with one reference, held by its
// creator; `next` is the older error it was raised on top of.
typedef struct errorObject {
  char* source;    // catalogue or module name; "USER_FORMATTED" prints text alone
  char* location;  // where the error arose, or null
  char* text;      // message text, arguments filled in
  struct errorObject* next;
  int number;      // message number in its catalogue; 0 for texts
  kzErrSev severity;
  int references;
} errorObject;

LINTARA_API errorObject* kzErrNew(const char* location, const char* source, int number,
                                  kzErrSev severity, const char* text);
LINTARA_API errorObject* kzErrNewText(const char* source, kzErrSev severity, const char* text);

// A new error from message `number` of the catalogue. The catalogue text begins
// with a bracketed severity letter ("[W]disk full"); a text without it yields a
// problem error of "kzlib" (1101, 1104, 1106 or 1107) with the raw-text error
// chained behind it.
LINTARA_API errorObject* kzErrBuildVa(const char* location, kzMsgFile* catalogue, int number,
                                      va_list args);
LINTARA_API errorObject* kzErrBuild(const char* location, kzMsgFile* catalogue, int number, ...);

// Where catalogue texts come from: by default the catalogue functions of
// runtime/kzmsg.h when they are linked in. A missing format routine (or a null
// result) gives "*** internal message file error; message #<number>"; a
// missing library routine leaves "kzlib" messages without a catalogue.
typedef struct kzErrMsgHooks {
  const char* (*format)(kzMsgFile* catalogue, int number, va_list args);
  const char* (*filename)(kzMsgFile* catalogue);
  kzMsgFile* (*lib)(void);
} kzErrMsgHooks;
// Replaces the hooks (copied); null restores the catalogue functions.
LINTARA_API void kzErrSetMsgHooks(const kzErrMsgHooks* hooks);

// Appends `chain` behind the last error of error's chain and returns error. A
// null chain leaves error unchanged (a null error gives chain). When one chain
// already holds the other nothing is appended, so chains never form cycles.
LINTARA_API errorObject* kzErrChain(errorObject* error, errorObject* chain);
// 1 when `error` is one of the errors of `chain`.
LINTARA_API int kzErrChainHolds(const errorObject* chain, const errorObject* error);
// One reference more / less on every error of the chain. An error whose count
// reaches 0 is freed with its strings; survivors skip over freed errors.
LINTARA_API void kzErrAddRef(errorObject* chain);
LINTARA_API void kzErrRelease(errorObject* chain);
// Releases the errors chained ahead of `saved` in *slot and puts saved back in
// the slot. When saved is not in the chain (it was released meanwhile) the
// whole chain is released and the slot gets null.
LINTARA_API void kzErrPopTo(errorObject** slot, errorObject* saved);
// The text becomes old text, "\n" and the new text (old null: the new text);
// a null text does nothing.
LINTARA_API void kzErrAppendText(errorObject* error, const char* text);

// Fields; a null error gives null / 0 / Error.
LINTARA_API const char* kzErrSource(const errorObject* error);
LINTARA_API const char* kzErrLocation(const errorObject* error);
LINTARA_API const char* kzErrText(const errorObject* error);
LINTARA_API int kzErrNumber(const errorObject* error);
LINTARA_API kzErrSev kzErrGetSeverity(const errorObject* error);

// Calls the routine per error, newest first, while it returns non-zero; 0 when
// it stopped the walk, else 1.
typedef int (*kzErrForEachFn)(errorObject* error, void* user);
typedef int (*kzErrForEach2Fn)(errorObject* error, void* a, void* b);
LINTARA_API int kzErrForEach(errorObject* chain, kzErrForEachFn routine, void* user);
LINTARA_API int kzErrForEach2(errorObject* chain, kzErrForEach2Fn routine, void* a, void* b);

// ---- Location texts ----
// All four share one static buffer of 512 characters (longer texts are cut),
// valid until the next of them. The first three give null for a null or empty
// name or file.
LINTARA_API const char* kzErrLocRoutine(const char* name);           // "in call to routine %s()"
LINTARA_API const char* kzErrLocLine(const char* file, int line);    // "%s, line %d"
LINTARA_API const char* kzErrLocName(const char* name);              // the name alone
LINTARA_API const char* kzErrLocMessage(const char* file, int line, int number);

// ---- Current error ----
// The process-wide current chain (newest first) and the class it was raised
// with. A raise hands the raiser's reference to it.
typedef struct kzErrCurrentRec {
  errorObject* error;
  int errClass;
} kzErrCurrentRec;
LINTARA_API extern kzErrCurrentRec kzErrCurrent;

// ---- Handler frames ----
// A frame lives in the protected caller's activation; frames form a process-
// wide stack. `context` identifies the catch site that a raise unwinds to.
typedef struct kzErrFrame {
  int mask;                 // classes the frame catches (KZ_ERR_ALL: every one)
  const void* context;      // the catch site (see kzErrCatch)
  struct kzErrFrame* next;  // the frame below
} kzErrFrame;

LINTARA_API kzErrFrame* kzErrFrameTop(void);
// Pushes the frame (mask and context given, next = the current top).
LINTARA_API void kzErrFramePush(kzErrFrame* frame, int mask, const void* context);
// Makes `top` the stack top again: what a protected call does when it ends.
LINTARA_API void kzErrFrameRestore(kzErrFrame* top);

// ---- Raising (none of these return) ----
// Chains the previous current error behind the error, makes it current with
// the class, and unwinds to the innermost frame whose mask shares a bit with
// the class; frames passed over are removed. With no such frame the error is
// reported by the default reporter and the process ends (kzFatal, status 3).
// A null error raises a fresh error of "kzlib". An error that is already in the
// current chain leaves the chain as it is (no cycle) and raises it unchanged.
[[noreturn]] LINTARA_API void kzErrRaiseObj(int errClass, errorObject* error);
[[noreturn]] LINTARA_API void kzErrRaise(int errClass, const char* location, kzMsgFile* catalogue,
                                         int number, ...);
[[noreturn]] LINTARA_API void kzErrRaiseText(int errClass, const char* source, kzErrSev severity,
                                             const char* text);
// Class 2, an ordinary failure.
[[noreturn]] LINTARA_API void kzErrFail(const char* location, kzMsgFile* catalogue, int number, ...);
// Class 1 with the location "in call to routine <routine>()".
[[noreturn]] LINTARA_API void kzErrPrecondition(const char* routine, kzMsgFile* catalogue,
                                                int number, ...);
// Raises (class 1, no location) only when the condition is non-zero; a null
// catalogue raises message 1155 of "kzlib" with the number as its argument.
LINTARA_API void kzErrCheck(int condition, const char* ignored, kzMsgFile* catalogue, int number,
                            ...);

// Flat protected call: runs routine(user) inside a frame of the mask. Returns 1
// when it completed; 0 when a raise of the mask's classes abandoned it, with
// kzErrCurrent holding the chain (the caller's saved error behind it) and the
// class. The caller then swallows (kzErrPopTo) or raises again.
typedef void (*kzErrProtectedFn)(void* user);
LINTARA_API int kzErrProtect(int mask, kzErrProtectedFn routine, void* user);

LINTARA_C_END

// ---- C++ protected calls ----
// What a raise throws: the context of the frame it unwinds to. Not derived from
// std::exception, so that ordinary handlers leave it alone; code between a raise
// and its frame must not swallow it (catch (...) must rethrow). Raising from a
// destructor during unwinding, or across noexcept, ends the process.
struct kzErrUnwind {
  const void* context;
};

// A handler frame in the caller's activation:
//
//   kzErrCatch frame(kzErrClassFailed);
//   if (!frame.Run([&] { ... })) {   // a raise of class 2 came back here
//     frame.Swallow();               // or: clean up, then frame.Reraise()
//     return -1;
//   }
class kzErrCatch {
 public:
  explicit kzErrCatch(int mask) noexcept : mask_(mask) {}
  kzErrCatch(const kzErrCatch&) = delete;
  kzErrCatch& operator=(const kzErrCatch&) = delete;

  // Remembers the current error, pushes the frame and runs body. True when body
  // completed (frame popped). False when a raise matched this frame: the frame
  // is off the stack and kzErrCurrent holds the new chain, Saved() behind it.
  // Other exceptions pass through with the frame popped.
  template <typename Body>
  bool Run(Body&& body) {
    saved_ = kzErrCurrent.error;
    kzErrFramePush(&frame_, mask_, this);
    try {
      std::forward<Body>(body)();
    } catch (const kzErrUnwind& u) {
      if (u.context != this) throw;  // bound for an outer frame
      return false;
    } catch (...) {
      kzErrFrameRestore(frame_.next);
      throw;
    }
    kzErrFrameRestore(frame_.next);
    return true;
  }

  // The current error when Run began.
  errorObject* Saved() const noexcept { return saved_; }
  // Swallow: releases the errors raised since Run began; the saved error is
  // current again and the current class 0.
  void Swallow() noexcept {
    kzErrPopTo(&kzErrCurrent.error, saved_);
    kzErrCurrent.errClass = 0;
  }
  // Raises the current chain again with the current class.
  [[noreturn]] void Reraise() const { kzErrRaiseObj(kzErrCurrent.errClass, kzErrCurrent.error); }

 private:
  int mask_;
  errorObject* saved_ = nullptr;
  kzErrFrame frame_{};
};

// Runs body; a raise of the mask's classes is swallowed. True when body completed.
template <typename Body>
bool kzErrTrySwallow(int mask, Body&& body) {
  kzErrCatch frame(mask);
  if (frame.Run(std::forward<Body>(body))) return true;
  frame.Swallow();
  return false;
}
