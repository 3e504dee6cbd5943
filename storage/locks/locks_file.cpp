// The text layout of lock files and where they lie.
//
// A lock file is ten lines ("State: 0", "Owner: 1234", ...) read in order: the
// keys are not checked, only the values after them. The writer's storage
// version decides whether the class and lock-test lines follow. An eleventh
// line "OwnerName: alice" names the owner as the user calls himself (USERID,
// else the login name), and a twelfth "Alive: .alive.<pid>.<digits>" the
// holder's liveness mark in the lock's folder; readers that stop after ten
// or eleven lines are not troubled by them, and files without them are read
// as before.
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/zvstream.h"
#include "storage/core/flag_words.h"
#include "storage/core/records.h"
#include "storage/core/versions.h"
#include "storage/locks/locks_internal.h"

namespace ozmi {

namespace {

// Lines are read as the original did, through a buffer of this size; a longer
// line goes on in the next read.
constexpr int kLineSize = 512;
constexpr const char* kOwnerNameKey = "OwnerName:";
constexpr const char* kAliveKey = "Alive:";
// Lines after the ten that are looked at for the keys above.
constexpr int kExtraLines = 4;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value part of a line: after the first blank-delimited word (the key).
const char* AfterKey(const char* line) {
  const char* p = line;
  while (IsSpace(*p)) ++p;
  while (*p != '\0' && !IsSpace(*p)) ++p;
  while (IsSpace(*p)) ++p;
  return p;
}

// A signed decimal number at p that fits 32 bits.
bool ParseNumber(const char* p, int32_t& out) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!ascii::IsDigit(*p)) return false;
  int64_t value = 0;
  for (; ascii::IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT64_C(0x80000000)) return false;
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// The first blank-delimited word at p; false when there is none.
bool ParseWord(const char* p, std::string& out) {
  const char* end = p;
  while (*end != '\0' && !IsSpace(*end)) ++end;
  if (end == p) return false;
  out.assign(p, end);
  return true;
}

class LineReader {
 public:
  explicit LineReader(FILE* stream) : stream_(stream) {}
  // The next line's value part, or null at the end of the stream.
  const char* Next() {
    if (zvFgets(line_, kLineSize, stream_) == nullptr) return nullptr;
    return AfterKey(line_);
  }
  const char* Line() const { return line_; }

 private:
  FILE* stream_;
  char line_[kLineSize];
};

}  // namespace

int ReadLockValues(FILE* stream, LockValues& values) {
  constexpr int kFailure = ozmStFAILURE;
  if (stream == nullptr) return kFailure;
  values.ownerName.clear();  // a file of an older writer names nobody
  values.alive.clear();
  LineReader lines(stream);
  const char* v = lines.Next();
  if (v == nullptr || !ParseNumber(v, values.state)) return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseWord(v, values.owner)) return kFailure;
  if ((v = lines.Next()) == nullptr || *v != '(' || !ParseNumber(v + 1, values.created))
    return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseNumber(v, values.facId)) return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseWord(v, values.facVer)) return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseWord(v, values.wqVer)) return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseNumber(v, values.procId)) return kFailure;
  if ((v = lines.Next()) == nullptr || !ParseWord(v, values.host)) return kFailure;

  const int version = ozmVersionIndex(values.wqVer.c_str());
  if (version < 0) return kFailure;
  if (version < ozmVersionIndex("5.1dm")) return ozmStSUCCESS;
  // Newer writers add the class and the lock test; an empty class is allowed.
  if ((v = lines.Next()) == nullptr) return kFailure;
  if (!ParseWord(v, values.className)) values.className.clear();
  if (lines.Next() == nullptr) return kFailure;
  values.lockTest = ozmLockTestFromText(lines.Line());
  // Newer writers put the owner's name and the liveness mark on lines of
  // their own after the ten; the blanks that close every lock file are no
  // such line.
  const auto keyed = [&lines](const char* key, std::string& out) {
    if (std::strncmp(lines.Line(), key, std::strlen(key)) != 0) return false;
    std::string value = lines.Line() + std::strlen(key);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    out = value;
    return true;
  };
  for (int extra = 0; extra < kExtraLines && lines.Next() != nullptr; ++extra) {
    if (!keyed(kOwnerNameKey, values.ownerName) && !keyed(kAliveKey, values.alive)) break;
  }
  return ozmStSUCCESS;
}

std::string LockFileText(const LockValues& values) {
  std::string text;
  text.reserve(512);
  text += "State: " + std::to_string(values.state) + "\n";
  text += "Owner: " + values.owner + "\n";
  text += "Created: (" + std::to_string(values.created) + ") " + ozmTimeText(values.created) + "\n";
  text += "FacId: " + std::to_string(values.facId) + "\n";
  text += "FacVer: " + values.facVer + "\n";
  text += "WQVer: " + values.wqVer + "\n";
  text += "ProcId: " + std::to_string(values.procId) + "\n";
  text += "HostId: " + values.host + "\n";
  text += "ClassName: " + values.className + "\n";
  text += std::string("LockTest: ") + ozmLockTestText(values.lockTest) + "\n";
  if (!values.ownerName.empty()) text += std::string(kOwnerNameKey) + " " + values.ownerName + "\n";
  if (!values.alive.empty()) text += std::string(kAliveKey) + " " + values.alive + "\n";
  // Blanks that cover the tail of a longer earlier content when a lock file
  // is rewritten in place.
  text.append(4 * 53, ' ');
  return text;
}

bool LockPathOf(const char* path, std::string& lockDir, std::string& lockPath) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string file;
  if (!os::CanonicalEnginePath(path, file)) {
    file = path;
    for (char& c : file)
      if (c == '/') c = '\\';
  }
  while (file.size() > 1 && file.back() == '\\') file.pop_back();
  const size_t slash = file.rfind('\\');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  lockDir = file.substr(0, start) + "lock";
  lockPath = lockDir + "\\" + file.substr(start);
  return true;
}

}  // namespace ozmi
