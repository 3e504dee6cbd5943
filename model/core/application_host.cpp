// The host holder and the built-in host. The holder, the installed host and
// the built-in host live until the process ends: hosts belong to whoever
// made them, and a host saved with GetApplicationHost may be installed again
// later, so a replaced host is never deleted here.
#include "model/core/application_host.h"

#include <cstdio>

#include "model/core/globals.h"

namespace {
ApplicationHostHolder* g_holder = nullptr;
IApplicationHost* g_built_in = nullptr;  // made by the first start-up, deliberately leaked
int g_status_word = 0;
int g_host_word = 0;
int g_host_word2 = 0;
}  // namespace

IApplicationHost::~IApplicationHost() = default;

DefaultApplicationHost::DefaultApplicationHost() = default;
DefaultApplicationHost::~DefaultApplicationHost() = default;

void DefaultApplicationHost::PrintLine(const char* text) {
  if (text != nullptr) std::fputs(text, stdout);
}

int* DefaultApplicationHost::GetOption(const char*, int* value) {
  if (value != nullptr) *value = 0;
  return value;
}

int* DefaultApplicationHost::GetStatusWord() { return &g_status_word; }
int* DefaultApplicationHost::GetHostWord() { return &g_host_word; }
int* DefaultApplicationHost::GetHostWord2() { return &g_host_word2; }

ApplicationHostHolder::~ApplicationHostHolder() = default;

ApplicationHostHolder* GetApplicationHostHolder(void) { return g_holder; }

IApplicationHost* GetApplicationHost(void) { return g_holder != nullptr ? g_holder->GetHost() : nullptr; }

int SetApplicationHost(IApplicationHost* host) {
  if (g_holder == nullptr) {
    g_holder = new ApplicationHostHolder(host);  // deliberately leaked
    return q_lintara_init(false);
  }
  g_holder->SetHost(host);
  return 0;
}

int SetApplicationHostOnly(IApplicationHost* host) {
  if (g_holder == nullptr) {
    g_holder = new ApplicationHostHolder(host);
  } else {
    g_holder->SetHost(host);
  }
  return 0;
}

int InstallBuiltInApplicationHost() {
  // One built-in host per process: every start-up installs the same one.
  if (g_built_in == nullptr) g_built_in = new DefaultApplicationHost();
  return SetApplicationHost(g_built_in);
}
