// A tiny loadable module for the shared-library tests: "init", "fini", an
// entry that hands back its own name, and a hook through which a test watches
// (and may make fail) "fini".
#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {
int* g_fini_count = nullptr;
void (*g_fini_action)() = nullptr;
}  // namespace

MODULE_API void* init(void* library) { return library; }

MODULE_API void fini() {
  if (g_fini_count) ++*g_fini_count;
  if (g_fini_action) g_fini_action();
}

MODULE_API void* echo(void*, const char* name) { return const_cast<char*>(name); }

MODULE_API void watch(int* fini_count, void (*fini_action)()) {
  g_fini_count = fini_count;
  g_fini_action = fini_action;
}
