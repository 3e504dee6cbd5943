// Ending the process: the fatal exit, the pre-fatal hook and fatal handlers.
//
// Invariants:
// - Every path that ends the process reaches kzEndProcess, which ends it
//   through os::ExitProcess after flushing the standard streams.
// - The pre-fatal hook runs at most once per process; kzFatal runs the fatal
//   handlers at most once too (a handler that ends up in kzFatal again goes
//   straight to the abort).

#include "runtime/kzfatal.h"

#include <cstdio>

#include "os/os.h"
#include "runtime/kzmem.h"

namespace {

struct FatalHandler {  // tag "Fatal Handler", newest first
  FatalHandler* next;
  kzFatalHandlerFn routine;
};

bool g_hook_ran = false;
bool g_in_fatal = false;
FatalHandler* g_handlers = nullptr;

// The pre-fatal hook: a fixed routine with nothing to do.
void PreFatalHook() {}

}  // namespace

void kzEndProcess(int status) {
  std::fflush(nullptr);
  os::ExitProcess(status);
}

void kzExitNow(int status) { kzEndProcess(status); }

void kzAbortProcess(int status) {
  if (kzHasConsole()) {
    static const char kText[] = "Abnormal program termination\n";
    std::fwrite(kText, 1, sizeof kText - 1, stderr);
    std::fflush(stderr);
  } else {
    os::MessageBox("Abnormal program termination", nullptr, false);
  }
  kzEndProcess(status);
}

void kzFatalHookRun(void) {
  if (g_hook_ran) return;
  g_hook_ran = true;
  PreFatalHook();
}

void kzFatalAddHandler(kzFatalHandlerFn routine) {
  if (!routine) return;
  auto* h = static_cast<FatalHandler*>(kzMemAlloc(static_cast<int>(sizeof(FatalHandler)),
                                                  "Fatal Handler"));
  h->next = g_handlers;
  h->routine = routine;
  g_handlers = h;
}

void kzFatal(int /*internalFlag*/) {
  if (!g_in_fatal) {
    g_in_fatal = true;
    kzFatalHookRun();
    for (FatalHandler* h = g_handlers; h; h = h->next) h->routine();
  }
  kzAbortProcess(3);
}
