// Linux implementation of the user and computer names.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "os/os.h"

namespace os {

namespace {

// The name of the effective user from the password database, else the
// login record of the terminal; asked once for each effective user (every
// lock a process writes names its owner).
bool LookUpLoginName(std::string& name);

bool SystemLoginName(std::string& name) {
  static std::mutex guard;
  // No real user has the id -1, and the empty cached name forces the first lookup in any case.
  static uid_t known = static_cast<uid_t>(-1);
  static std::string cached;
  const std::lock_guard<std::mutex> hold(guard);
  const uid_t me = ::geteuid();
  if (me != known || cached.empty()) {
    if (!LookUpLoginName(cached)) return false;
    // Set only after a successful lookup, which alone writes the cached name: a failure leaves the
    // old id and name paired, and the next call asks again.
    known = me;
  }
  name = cached;
  return true;
}

bool LookUpLoginName(std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // A user without an entry gives 0 with found null, so both are tested. The strings lie in buffer
  // and must be copied out before it goes.
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name && found->pw_name[0]) {
    name = found->pw_name;
    return true;
  }
  char login[256];
  if (::getlogin_r(login, sizeof login) == 0 && login[0]) {
    name = login;
    return true;
  }
  return false;
}

bool SystemHostName(std::string& name) {
  // The last byte is never handed out, so a name cut to fit still ends in zero.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return false;
  name = host;
  return true;
}

NameFn g_login = SystemLoginName;
NameFn g_host = SystemHostName;

}  // namespace

bool LoginName(std::string& name) { return g_login(name); }
bool HostName(std::string& name) { return g_host(name); }

void SetIdentity(NameFn login_name, NameFn host_name) {
  // Null puts the system function back, so LoginName can call the pointer untested.
  g_login = login_name ? login_name : SystemLoginName;
  g_host = host_name ? host_name : SystemHostName;
}

int64_t EffectiveUserId() { return static_cast<int64_t>(::geteuid()); }

bool StreamOwner(std::FILE* stream, int64_t& uid) {
  struct stat st {};
  if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0) return false;
  uid = static_cast<int64_t>(st.st_uid);
  return true;
}

bool PathOwner(const std::string& path, int64_t& uid) {
  struct stat st {};
  // Does not follow a symbolic link: the owner is that of the link itself.
  if (::lstat(path.c_str(), &st) != 0) return false;
  uid = static_cast<int64_t>(st.st_uid);
  return true;
}

bool ProcessOwner(int pid, int64_t& uid) {
  // For pid 1234 this asks who owns /proc/1234; once the process is gone, the lookup fails.
  return pid > 0 && PathOwner("/proc/" + std::to_string(pid), uid);
}

bool UserName(int64_t uid, std::string& name) {
  // Tested before the cast, which would turn -1 into 4294967295.
  if (uid < 0) return false;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || found->pw_name[0] == '\0')
    return false;
  name = found->pw_name;
  return true;
}

}  // namespace os
