// The storage manager's small operating-system services.
#include "storage/locks/locks_os.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/locks/locks_os_internal.h"

// Turns raw text into words, tokens, keyword values and path parts, and passes sleep, liveness and
// run requests on to the os layer. No state is kept between calls: results go into the caller's
// buffers or the return value. zvRunAndWait feeds its line through SplitCommandLine, and
// zvReadToken tests characters with zvCharIndex. zvPathSplitLast shortens the caller's own path,
// so repeated calls peel off one part after another from the end.
std::vector<std::string> ozmi::SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  if (line == nullptr) return words;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return words;
    std::string word;
    bool quoted = false;
    for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '\\') {
        size_t count = 0;
        while (p[count] == '\\') ++count;
        if (p[count] != '"') {
          word.append(count, '\\');
          // Stops on the last backslash of the run, because the loop's ++p steps over it.
          p += count - 1;
          continue;
        }
        // Three backslashes and a quote give one backslash and a literal quote; two and a quote
        // give one backslash and switch the grouping.
        word.append(count / 2, '\\');
        p += count;  // at the quote
        if (count % 2 != 0) {
          word += '"';
        } else {
          quoted = !quoted;
        }
      } else if (*p == '"') {
        quoted = !quoted;
      } else {
        word += *p;
      }
    }
    // A bare pair of quotes still arrives here and yields an empty word.
    words.push_back(std::move(word));
  }
}

int zvProcessAlive(int pid) {
  if (pid == os::ProcessId()) return 1;
  return os::ProcessAlive(pid) ? 1 : 0;
}

void zvSleep(int seconds) {
  // Widened before the multiplication, which could overflow an int.
  if (seconds > 0) os::SleepMillis(static_cast<int64_t>(seconds) * 1000);
}

void zvSleepMs(int milliseconds) {
  if (milliseconds > 0) os::SleepMillis(milliseconds);
}

int zvCharIndex(int c, const char* set) {
  // strchr would find the set's own end mark for a zero character, so that is ruled out first.
  if (set == nullptr || c == '\0') return -3;
  const char* at = std::strchr(set, c);
  return at != nullptr ? static_cast<int>(at - set) : -3;
}

int zvReadToken(int length, const char* skip, const char* delimiters, FILE* stream,
                char* buffer) {
  const auto in = [](int c, const char* set) { return c != EOF && zvCharIndex(c, set) >= 0; };
  int c = zvGetc(stream);
  while (in(c, skip)) c = zvGetc(stream);
  if (c == EOF) return -1;
  int kept = 0;
  const auto keep = [&](int ch) {
    if (buffer != nullptr && kept < length - 1) buffer[kept++] = static_cast<char>(ch);
  };
  if (in(c, delimiters)) {
    keep(c);
  } else {
    for (; c != EOF && !in(c, delimiters); c = zvGetc(stream)) keep(c);
    // The delimiter goes back so that the next call returns it as its own token, unless that call
    // skips it.
    if (c != EOF) zvUngetc(c, stream);
  }
  if (buffer != nullptr && length > 0) buffer[kept] = '\0';
  return 0;
}

int zvKeywordMatch(const zvKeyword* row, const char* word) {
  if (row == nullptr || row->keyword == nullptr || word == nullptr) return 0;
  const size_t n = std::strlen(word);
  if (static_cast<int>(n) < row->minLength || n > std::strlen(row->keyword)) return 0;
  return std::strncmp(row->keyword, word, n) == 0 ? row->value : 0;
}

int zvPathSplitLast(char* path, char* buffer) {
  const auto put = [buffer](const char* text) {
    if (buffer == nullptr) return;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(ZV_PATH_MAX - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  };
  if (path == nullptr || path[0] == '\0') {
    put("");
    return ZV_MISSING;
  }
  size_t len = std::strlen(path);
  if (path[len - 1] == '\\') path[--len] = '\0';
  char* last = std::strrchr(path, '\\');
  if (last != nullptr) {
    put(last + 1);
    // Cut only after the copy, since the part lies in the same memory: "a\b\c" gives "c" and
    // leaves "a\b\".
    last[1] = '\0';
  } else {
    put(path);
    path[0] = '\0';
  }
  return 0;
}

int zvRunAndWait(const char* commandLine, int /*showMode*/) {
  // The words go to the program as they are, never through a command
  // interpreter, so no text of the line can run anything else.
  return os::RunAndWait(ozmi::SplitCommandLine(commandLine)) >= 0 ? 1 : 0;
}

int zvCopyText(const char* text, char* buffer) {
  if (buffer != nullptr) std::strcpy(buffer, text != nullptr ? text : "");
  return 1;
}
