// Exit clean-ups and the process exit path.
//
// Invariants: clean-ups are recorded only when KZ_MEMDBG or KZ_PURIFY was set
// at the first registration call; a registration is identified by (callback,
// user data), registering it again replaces it; the tables exist from the first
// kept registration until kzRunExitHandlers. While the clean-ups run, the ones
// not yet called can still be cancelled, and registrations made meanwhile are
// kept for a later run.
#include "runtime/kzexit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzdlist.h"
#include "runtime/kzfatal.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kznoop.h"
#include "runtime/kzstr.h"

namespace {

enum class Mode { kUndecided, kOff, kOn };
Mode g_mode = Mode::kUndecided;

bool Enabled() {
  if (g_mode == Mode::kUndecided)
    g_mode = (os::GetEnv("KZ_MEMDBG") || os::GetEnv("KZ_PURIFY")) ? Mode::kOn : Mode::kOff;
  return g_mode == Mode::kOn;
}

// Registrations: key and value are the same kzExitHandler record.
uint32_t HandlerHash(const void* key) {
  auto h = static_cast<const kzExitHandler*>(key);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h->callback) +
                               reinterpret_cast<uintptr_t>(h->data));
}
int HandlerEqu(const void* stored, const void* key) {
  auto a = static_cast<const kzExitHandler*>(stored);
  auto b = static_cast<const kzExitHandler*>(key);
  return a->callback == b->callback && a->data == b->data;
}

// Orders: key an allocated copy of the callback pointer, value the order.
uint32_t OrderHash(const void* key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<const kzExitFn*>(key)));
}
int OrderEqu(const void* stored, const void* key) {
  return *static_cast<const kzExitFn*>(stored) == *static_cast<const kzExitFn*>(key);
}
void* OrderKeyCopy(const void* key) {
  auto copy = static_cast<kzExitFn*>(kzMemAlloc(sizeof(kzExitFn), "kzOnExitSetOrder"));
  *copy = *static_cast<const kzExitFn*>(key);
  return copy;
}

kzHashTable* g_handlers = nullptr;
kzHashTable* g_orders = nullptr;

// Clean-ups being run: the ones not called yet may still be cancelled.
struct Pending {
  kzExitHandler handler;
  int order;
  bool done;
};
std::vector<Pending>* g_running = nullptr;

void Register(kzExitFn callback, void* data, uint32_t flags) {
  if (!callback || !Enabled()) return;
  if (!g_handlers) {
    g_handlers = kzHashCreate(401, HandlerHash, HandlerEqu, kzHashKeepKey, kzHashNoFree);
    kzHashSetDynamic(g_handlers, 1.0, 2.0);
  }
  auto rec = static_cast<kzExitHandler*>(kzMemAlloc(sizeof(kzExitHandler), "kzExitHandler"));
  *rec = kzExitHandler{callback, data, flags};
  // An equal registration is replaced.
  if (void* old = kzHashInsert(g_handlers, rec, rec)) kzMemFree(old);
}

void Cancel(kzExitFn callback, void* data) {
  if (!Enabled()) return;
  kzExitHandler key{callback, data, 0};
  if (g_handlers)
    if (void* old = kzHashRemove(g_handlers, &key)) kzMemFree(old);
  if (g_running)
    for (Pending& p : *g_running)
      if (p.handler.callback == callback && p.handler.data == data) p.done = true;
}

int Collect(void* value, void*, void* list, void* orders) {
  auto h = static_cast<kzExitHandler*>(value);
  int order = 0;
  if (orders)
    order = static_cast<int>(
        reinterpret_cast<intptr_t>(kzHashLookup(static_cast<kzHashTable*>(orders), &h->callback)));
  static_cast<std::vector<Pending>*>(list)->push_back(Pending{*h, order, false});
  return 1;
}

void FreeRecord(void* value) { kzMemFree(value); }

void Call(const kzExitHandler& h) {
  if (h.flags & 1u)
    h.callback(h.data);
  else
    reinterpret_cast<kzExitNoArgFn>(h.callback)();
}

}  // namespace

void kzOnExit(kzExitFn callback, void* data) { Register(callback, data, 1u); }

void kzOnExitNoArg(kzExitNoArgFn callback) {
  Register(reinterpret_cast<kzExitFn>(callback), nullptr, 0u);
}

void kzOnExitCancel(kzExitFn callback, void* data) { Cancel(callback, data); }

void kzOnExitCancelNoArg(kzExitNoArgFn callback) {
  Cancel(reinterpret_cast<kzExitFn>(callback), nullptr);
}

void kzOnExitSetOrder(kzExitFn callback, int order) {
  if (!callback || !Enabled()) return;
  if (!g_orders) g_orders = kzHashCreate(29, OrderHash, OrderEqu, OrderKeyCopy, kzMemFree);
  kzHashInsert(g_orders, &callback, reinterpret_cast<void*>(static_cast<intptr_t>(order)));
}

void kzRunExitHandlers(void) {
  if (g_running) return;            // called from a clean-up: the outer run goes on
  kzOnExitSetOrder(kzMemFree, 90);  // plain memory is released last
  // The tables are taken out first: clean-ups may register or cancel meanwhile.
  kzHashTable* handlers = g_handlers;
  kzHashTable* orders = g_orders;
  g_handlers = nullptr;
  g_orders = nullptr;

  std::vector<Pending> pending;
  if (handlers) {
    pending.reserve(static_cast<size_t>(kzHashCount(handlers)));
    kzHashForEach(handlers, Collect, &pending, orders);
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Pending& a, const Pending& b) { return a.order < b.order; });

  // Also when a clean-up raises: the run ends there and its tables are freed.
  struct RunGuard {
    kzHashTable* handlers;
    kzHashTable* orders;
    ~RunGuard() {
      g_running = nullptr;
      kzHashFree(handlers, FreeRecord);
      kzHashFree(orders, nullptr);
    }
  } guard{handlers, orders};
  g_running = &pending;
  for (Pending& p : pending) {
    if (p.done) continue;
    p.done = true;
    Call(p.handler);
  }
}

void kzExit(int status) {
  kzRunExitHandlers();
  kzStrPoolShutdown();
  kzDlistPoolFree();
  // The reports of memory debugging (they print nothing otherwise).
  kzMemDbgStats(reinterpret_cast<kzMemLineFn>(kzNoOp));
  kzMemDbgUnfreedStrings();
  kzMemDbgCheckAll();
  kzExitNow(status);
}

void kzExitQuiet(void) { kzExit(0); }

// ---- Banner and version line ----

namespace {

// Build date "Mmm dd yyyy" as ddMmmyy, a leading blank of the day made "0".
void BuildDate(char out[8]) {
  static const char kDate[] = __DATE__;
  out[0] = kDate[4] == ' ' ? '0' : kDate[4];
  out[1] = kDate[5];
  out[2] = kDate[0];
  out[3] = kDate[1];
  out[4] = kDate[2];
  out[5] = kDate[9];
  out[6] = kDate[10];
  out[7] = '\0';
}

}  // namespace

void kzBanner(char* out, size_t size) {
  if (!out || size == 0) return;
  char date[8];
  BuildDate(date);
  std::snprintf(out, size, "%s %s.%s%s (%s)", "Quorlan", "2007", "2", "", date);
}

namespace {

// The kept program name and version line, replaced at each call and released
// by an exit clean-up (which clears them, so a later call starts afresh).
char* g_program = nullptr;
char* g_version_line = nullptr;

void ForgetVersionCopies() {
  qStringFree(g_program);
  qStringFree(g_version_line);
  g_program = nullptr;
  g_version_line = nullptr;
}

// The copy is made before the old one goes: the text may be the old copy.
void Keep(char*& slot, const char* text) {
  char* copy = kzStringDup(text);
  qStringFree(slot);
  slot = copy;
}

}  // namespace

const char* kzVersionLine(char* out, size_t size, const char* program, const char* version) {
  if (!program) program = "";
  if (!version) version = "";
  char banner[KZ_BANNER_MAX];
  kzBanner(banner, sizeof banner);
  std::string line = std::string(program) + " - V" + version + "; " + banner;
  if (out && size > 0) {
    size_t n = std::min(line.size(), size - 1);
    std::memcpy(out, line.data(), n);
    out[n] = '\0';
  }
  Keep(g_program, program);
  Keep(g_version_line, line.c_str());
  kzOnExitNoArg(ForgetVersionCopies);
  return g_program;
}

void kzVersionPrint(const char* program, const char* version) {
  char line[KZ_BANNER_MAX];
  kzVersionLine(line, sizeof line, program, version);
  if (os::HasConsole()) {
    std::fputs(g_version_line, stdout);  // the kept copy is never truncated
    std::fputc('\n', stdout);
  }
}
