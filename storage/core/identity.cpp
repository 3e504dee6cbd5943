// User id text, host name and host number of the running process.
#include "storage/core/identity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "os/os.h"
#include "runtime/kzstr.h"
#include "runtime/zvos.h"
#include "storage/core/records.h"

namespace {

// A set, non-empty environment value, or null.
const char* Env(const char* name) {
  const char* value = os::GetEnv(name);
  return value && value[0] ? value : nullptr;
}

// USERID when it is a whole decimal number that fits an int, else 65535.
int UserIdFromEnvironment() {
  const char* text = Env("USERID");
  if (text == nullptr) return 65535;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  const bool digits = end != text && (end[-1] >= '0' && end[-1] <= '9');
  // Leading blanks pass, because strtol skips them, but anything after the digits does not: " 42"
  // gives 42 and "42a" gives 65535.
  if (!digits || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return 65535;
  return static_cast<int>(value);
}

}  // namespace

int zvUserId(void) {
  std::string login;
  if (zvOsNoVersionEx() || !os::LoginName(login)) return UserIdFromEnvironment();
  int sum = 0;
  // Adds up the bytes as signed values: "bob" gives 98 + 111 + 98 = 307. Names with the same
  // letters in another order share a number, and bytes above 0x7f count as negative.
  for (const char c : login) sum += static_cast<signed char>(c);
  return sum;
}

// The caller owns the returned copy; ozmHostText releases its own with qStringFree.
char* zvHostName(void) {
  if (zvOsNoVersionEx()) {
    const char* host = Env("HOSTNAME");
    return kzStringDup(host ? host : "LocalHost");
  }
  std::string host;
  return kzStringDup(os::HostName(host) ? host.c_str() : "LocalHost");
}

const char* ozmUserIdText(void) {
  static std::string text;
  if (zvOsNoVersionEx()) {
    const char* value = Env("USERID");
    text = value ? value : "65535";
  } else {
    text = std::to_string(zvUserId());
  }
  return text.c_str();
}

const char* ozmOwnerNameText(void) {
  static std::string text;
  std::string name;
  // USERID comes first here on every system, whereas zvUserId prefers the login name where it can
  // get one.
  if (const char* named = Env("USERID")) {
    name = named;
  } else if (!os::LoginName(name) || name.empty()) {
    name = ozmUserIdText();
  }
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  // Runs after control characters became blanks, so those at either end are trimmed too.
  const size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, 255);
  // Trimmed after the cut to 255, which may itself end on a blank. For an empty name npos + 1
  // wraps to 0, and the erase does nothing.
  name.erase(name.find_last_not_of(' ') + 1);
  text = name;
  return text.c_str();
}

const char* ozmHostText(void) {
  static std::string text;
  if (zvOsNoVersionEx()) {
    const char* value = Env("HOSTNAME");
    text = value ? value : "localHost";
  } else {
    char* host = zvHostName();
    text = host;
    qStringFree(host);
  }
  return text.c_str();
}

int ozmHostNumber(void) { return ozmHOST_NUMBER; }
