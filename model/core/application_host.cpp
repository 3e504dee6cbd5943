// The host holder and the built-in host. The holder and the installed host
// live until the process ends; hosts belong to whoever made them, so only a
// built-in host that start-up made is deleted, when another host replaces it.
#include "model/core/application_host.h"

#include <cstdio>

#include "model/core/globals.h"

namespace {
ApplicationHostHolder* g_holder = nullptr;
IApplicationHost* g_built_in = nullptr;  // the built-in host start-up made, owned here

// Installs the host; a built-in host of ours that it replaces is deleted.
void Replace(IApplicationHost* host) {
  IApplicationHost* old = g_holder->GetHost();
  g_holder->SetHost(host);
  if (old != host && old == g_built_in) {
    g_built_in = nullptr;
    delete old;
  }
}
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
  Replace(host);
  return 0;
}

int SetApplicationHostOnly(IApplicationHost* host) {
  if (g_holder == nullptr) {
    g_holder = new ApplicationHostHolder(host);
  } else {
    Replace(host);
  }
  return 0;
}

int InstallBuiltInApplicationHost() {
  auto* host = new DefaultApplicationHost();
  const int result = SetApplicationHost(host);
  g_built_in = host;
  return result;
}
