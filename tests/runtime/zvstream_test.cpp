// URL-aware streams: URL recognition, CR LF folding of the line readers at
// buffer boundaries, text seeks, handler loading failures, and reading files
// served over HTTP on 127.0.0.1 through the http handler library.
#include "runtime/zvstream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/zvfile.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A fresh directory removed at the end of the test.
using test_support::TempDir;

// A platform stream over the bytes.
struct TextFile {
  TempDir dir;
  FILE* stream = nullptr;
  explicit TextFile(const std::string& bytes) {
    std::string p = dir.Write("t.txt", bytes);
    stream = zvFopen(p.c_str(), "rb");
  }
  ~TextFile() {
    if (stream) zvFclose(stream);
  }
};

int StreamRaised(void (*body)(void*), void* user) {
  int number = 0;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run([&] { body(user); })) {
    number = kzErrNumber(kzErrCurrent.error);
    frame.Swallow();
  }
  return number;
}

TEST(ZvStream, UrlRows) {
  struct Case {
    const char* path;
    int row;
  } cases[] = {
      {"http://127.0.0.1/a", 0}, {"\"http://h/a\"", 0}, {"ftp://h/a", 1}, {"ftp:", 1},
      {"HTTP://h/a", -1},        {"Ftp://h/a", -1},     {"\"\"http://h", -1}, {"x\\http://h", -1},
      {"https://h/a", -1},       {"", -1},              {nullptr, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvUrlRow(c.path), c.row) << (c.path ? c.path : "(null)");
    EXPECT_EQ(zvIsUrl(c.path) != 0, c.row >= 0);
  }
  char text[] = "a\\b\\\\c/d";
  EXPECT_STREQ(zvUrlSlashes(text), "a/b//c/d");
}

TEST(ZvStream, PlatformStreamsRoundTrip) {
  TempDir dir;
  std::string p = dir.path() + "\\Sub";  // engine separators, case resolved
  fs::create_directory(dir.path() + "/sub");
  std::string file = p + "\\OUT.bin";
  FILE* w = zvFopen(file.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(zvFputs("hello", w), 0);
  EXPECT_EQ(zvFwrite(" world", 1, 6, w), 6u);
  EXPECT_EQ(zvFflush(w), 0);
  EXPECT_EQ(zvFerror(w), 0);
  EXPECT_EQ(zvFclose(w), 0);

  FILE* r = zvFopen((dir.path() + "/SUB/out.BIN").c_str(), "rb");
  ASSERT_NE(r, nullptr);
  char buf[32] = {};
  EXPECT_EQ(zvFread(buf, 1, 5, r), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(zvFtell(r), 5);
  EXPECT_EQ(zvFgetc(r), ' ');
  EXPECT_EQ(zvUngetc('X', r), 'X');
  EXPECT_EQ(zvFgetc(r), 'X');
  EXPECT_EQ(zvFseek(r, -5, SEEK_END), 0);
  EXPECT_STREQ(zvFgetsRaw(buf, sizeof buf, r), "world");
  EXPECT_EQ(zvFgetsRaw(buf, sizeof buf, r), nullptr);
  EXPECT_EQ(zvFclose(r), 0);

  EXPECT_EQ(zvFopen((dir.path() + "/missing.txt").c_str(), "r"), nullptr);
  EXPECT_EQ(zvFopen(dir.path().c_str(), "r"), nullptr);  // a directory is no stream
  EXPECT_EQ(zvFopen(static_cast<const char*>(nullptr), "r"), nullptr);
  EXPECT_EQ(zvFclose(nullptr), EOF);
  EXPECT_EQ(zvFgetc(nullptr), EOF);
}

TEST(ZvStream, FgetsFoldsFinalCrLf) {
  struct Case {
    const char* bytes;
    int size;
    std::vector<std::string> lines;  // successive zvFgets results
  } cases[] = {
      {"a\r\n", 10, {"a\n"}},
      {"\r\n\r\n", 10, {"\n", "\n"}},
      {"ab\r\ncd", 4, {"ab\n", "cd"}},   // CR was the last character that fitted
      {"ab\r\r\n", 4, {"ab\r", "\n"}},   // a CR follows the CR: pushed back
      {"ab\rc", 4, {"ab\r", "c"}},       // anything else is pushed back too
      {"ab\r", 4, {"ab\r"}},             // bare CR at the end of the file
      {"x\ry\n", 10, {"x\ry\n"}},        // an inner CR stays
      {"abc\r\n", 3, {"ab", "c\n"}},     // CR LF in the next piece folds there
      {"\r\n", 2, {"\n"}},
  };
  for (const Case& c : cases) {
    TextFile f(c.bytes);
    ASSERT_NE(f.stream, nullptr);
    std::vector<std::string> got;
    char buf[16];
    while (zvFgets(buf, c.size, f.stream)) got.emplace_back(buf);
    EXPECT_EQ(got, c.lines) << "bytes \"" << c.bytes << "\" size " << c.size;
  }
}

TEST(ZvStream, GetcFoldsCrLf) {
  TextFile f("a\r\nb\rc\r\r\n\r");
  ASSERT_NE(f.stream, nullptr);
  std::string got;
  for (int c; (c = zvGetc(f.stream)) != EOF;) got += static_cast<char>(c);
  EXPECT_EQ(got, "a\nb\rc\r\n\r");
}

TEST(ZvStream, ReadLineAnyLength) {
  // Line lengths around the first buffer sizes (100, 199, 397 characters).
  std::string bytes, expected_text;
  std::vector<std::string> expected;
  for (int n : {0, 97, 98, 99, 100, 101, 197, 198, 199, 200, 396, 397, 5000}) {
    for (const char* end : {"\n", "\r\n"}) {
      std::string body(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
      bytes += body + end;
      expected.push_back(body + "\n");
    }
  }
  std::string last(1000, 'z');  // no line feed at the end of the file
  bytes += last;
  expected.push_back(last);
  TextFile f(bytes);
  ASSERT_NE(f.stream, nullptr);
  std::vector<std::string> got;
  while (const char* line = zvReadLine(f.stream)) got.emplace_back(line);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(zvReadLine(f.stream), nullptr);

  TextFile empty("");
  EXPECT_EQ(zvReadLine(empty.stream), nullptr);
}

TEST(ZvStream, TextSeekCountsCrLfAsOne) {
  // As zvGetc reads it: a b \n c d \n e f (8 characters).
  TextFile f("ab\r\ncd\r\nef");
  ASSERT_NE(f.stream, nullptr);
  EXPECT_EQ(zvTextSeek(f.stream, 4, 0), 0);
  EXPECT_EQ(zvGetc(f.stream), 'd');
  EXPECT_EQ(zvTextSeek(f.stream, -2, 2), 0);
  EXPECT_EQ(zvGetc(f.stream), 'e');
  ASSERT_EQ(zvTextSeek(f.stream, 0, 0), 0);
  for (int i = 0; i < 3; ++i) zvGetc(f.stream);
  EXPECT_EQ(zvTextSeek(f.stream, 1, 1), 0);  // 3 read + 1
  EXPECT_EQ(zvGetc(f.stream), 'd');
  EXPECT_EQ(zvTextSeek(f.stream, 100, 0), 0);  // past the end: at the end
  EXPECT_EQ(zvGetc(f.stream), EOF);
  EXPECT_EQ(zvTextSeek(f.stream, 0, 3), 2);
  EXPECT_EQ(zvTextSeek(nullptr, 0, 0), 2);

  EXPECT_EQ(zvDrainRewind(f.stream), 0);
  EXPECT_EQ(zvGetc(f.stream), 'a');
}

TEST(ZvStream, TextSeekOnUnseekableStreamFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab\r\n", 4), 4);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(zvTextSeek(in, 1, 0), 2);
  EXPECT_EQ(zvFclose(in), 0);  // not a handler stream: closed by the platform
}

// A module directory whose nqhttp library is `target` (a symbolic link).
std::string ModuleDir(const TempDir& dir, const std::string& target) {
  fs::create_symlink(target, dir.path() + "/nqhttp.so");
  return dir.path();
}

std::string SystemLibraryWithoutUrlEntries() {
  for (const char* p : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                        "/lib64/libm.so.6", "/usr/lib/libm.so.6"}) {
    if (fs::exists(p)) return p;
  }
  return "";
}

TEST(ZvStream, HandlerLackingAnEntryPointIsNeverCalled) {
  FRESH_PROCESS_OR_RETURN();  // the handlers are loaded once
  std::string lib = SystemLibraryWithoutUrlEntries();
  if (lib.empty()) GTEST_SKIP() << "no libm to stand in for a handler";
  TempDir dir;
  os::SetEnv("LINTARA_URL_MODULES", ModuleDir(dir, lib).c_str());
  char url[] = "http:\\\\127.0.0.1:1\\a.txt";
  EXPECT_EQ(zvFopen(url, "r"), nullptr);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(zvUrlLoad(0), 0);  // still unloaded, and loading again changes nothing
  EXPECT_EQ(zvUrlFirstUnloaded(), 0);
  int32_t t = 0;
  EXPECT_EQ(zvUrlInfo("http://127.0.0.1:1/a.txt", &t, nullptr, nullptr), 4);
  EXPECT_EQ(zvUrlLoop("http://127.0.0.1:1/*.txt", 4, nullptr, nullptr), 4);
  char info[] = "http://127.0.0.1:1/";
  EXPECT_EQ(zvUrlInfoUrl(info, nullptr, nullptr, nullptr), 4);
}

TEST(ZvStream, UnloadableHandlerRaises1005) {
  FRESH_PROCESS_OR_RETURN();  // the handlers are loaded once
  TempDir dir;
  std::string junk = dir.Write("junk.so", "not a library");
  os::SetEnv("LINTARA_URL_MODULES", ModuleDir(dir, junk).c_str());
  int number = StreamRaised([](void*) { zvFopen("http://127.0.0.1:1/a.txt", "r"); }, nullptr);
  EXPECT_EQ(number, 1005);
  EXPECT_EQ(zvUrlFirstUnloaded(), 0);
  char other[] = "c:\\none";
  EXPECT_EQ(zvUrlInfoUrl(other, nullptr, nullptr, nullptr), 4);  // no URL: 4, nothing loaded
}

// ---- Reading from servers on 127.0.0.1 ----

// A server program started by the test on a free port of 127.0.0.1 (port 0:
// the server picks one and logs it), stopped by its process id at the end.
// Its output goes to a file, so that it never blocks on a full pipe.
class LocalServer {
 public:
  // `argv` starts with the interpreter; `marker` precedes the port in the log.
  LocalServer(const TempDir& scratch, std::vector<std::string> argv, const std::string& marker) {
    std::string log = scratch.path() + "/server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    port_ = WaitForPort(log, marker);
    if (port_ > 0 && !WaitUntilAnswering()) port_ = 0;
  }
  ~LocalServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& rest) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + rest;
  }

 private:
  // The number behind the marker in the log, within ten seconds; 0 when the
  // server ends or never tells.
  int WaitForPort(const std::string& log, const std::string& marker) {
    for (int waited = 0; waited < 10000; waited += 50) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      size_t at = text.find(marker);
      if (at != std::string::npos && text.find_first_not_of("0123456789", at + marker.size()) !=
                                         std::string::npos)
        return std::atoi(text.c_str() + at + marker.size());
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // ended: no such module, or no interpreter
        return 0;
      }
      usleep(50000);
    }
    return 0;
  }
  bool WaitUntilAnswering() const {
    for (int i = 0; i < 100; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (ok) return true;
      usleep(100000);
    }
    return false;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// The served tree, shared by the HTTP and FTP tests.
void WriteServedTree(const TempDir& root) {
  root.Write("lines.txt", "first\r\nsecond line\nthird\r\n");
  root.Write("doc/b.txt", "b");
  root.Write("doc/c.TXT", "c");
  root.Write("doc/d.dat", "d");
  root.Write("doc/sub/e.txt", "e");
}

std::vector<std::string>* Collected(void* data) { return static_cast<std::vector<std::string>*>(data); }
int CollectPath(const char* path, void* data) {
  Collected(data)->push_back(path);
  return 1;
}

class ZvStreamHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetEnv("no_proxy", "*");
    os::UnsetEnv("LINTARA_URL_MODULES");
    WriteServedTree(root_);
    server_ = std::make_unique<LocalServer>(
        scratch_,
        std::vector<std::string>{"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                 "--directory", root_.path()},
        " port ");
    if (server_->port() <= 0) GTEST_SKIP() << "python3 http.server is not available";
  }
  std::string Url(const std::string& rest) const { return server_->Url("http", rest); }

  TempDir root_, scratch_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(ZvStreamHttp, ReadsLinesThroughTheHandler) {
  FRESH_PROCESS_OR_RETURN();  // the handlers are loaded once
  // "\" in the caller's path becomes "/" in place.
  std::string url = Url("lines.txt");
  std::string spelled = url;
  spelled.replace(spelled.rfind('/'), 1, "\\");
  FILE* s = zvFopen(spelled.data(), "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(spelled, url);
  uint32_t tag;
  std::memcpy(&tag, s, sizeof tag);
  EXPECT_EQ(tag, ZV_URL_TAG_HTTP);
  EXPECT_NE(zvUrlFirstUnloaded(), 0);  // http loaded, ftp not

  EXPECT_STREQ(zvReadLine(s), "first\n");
  char buf[64];
  EXPECT_STREQ(zvFgets(buf, sizeof buf, s), "second line\n");
  EXPECT_EQ(zvGetc(s), 't');
  EXPECT_EQ(zvUngetc('T', s), 'T');
  EXPECT_STREQ(zvReadLine(s), "Third\n");
  EXPECT_EQ(zvReadLine(s), nullptr);
  EXPECT_EQ(zvFtell(s), 26);
  EXPECT_EQ(zvFseek(s, 7, SEEK_SET), 0);
  EXPECT_EQ(zvFread(buf, 1, 6, s), 6u);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(zvFwrite("x", 1, 1, s), 0u);  // handler streams are read-only
  EXPECT_EQ(zvTextSeek(s, 1, 2), 0);      // 24 characters as folded: at the end
  EXPECT_EQ(zvGetc(s), EOF);

  // A platform stream opened meanwhile still goes to the platform.
  TextFile local("x\r\n");
  EXPECT_STREQ(zvReadLine(local.stream), "x\n");
  EXPECT_EQ(zvFclose(s), 0);
}

TEST_F(ZvStreamHttp, OpenFailures) {
  errno = 0;
  EXPECT_EQ(zvFopen(Url("missing.txt").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(zvFopen(Url("lines.txt").c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EROFS);
  // Nothing listens on port 1 of the loopback address.
  EXPECT_EQ(zvFopen("http://127.0.0.1:1/lines.txt", "r"), nullptr);
}

TEST_F(ZvStreamHttp, InformationAndLoops) {
  int32_t time = 0;
  uint32_t size = 0;
  int kind = 0;
  EXPECT_EQ(zvUrlInfo(Url("lines.txt").c_str(), &time, &size, &kind), 0);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(kind, 3);
  EXPECT_GT(time, 1);
  EXPECT_EQ(zvUrlInfo(Url("doc").c_str(), nullptr, nullptr, &kind), 0);  // redirected to doc/
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(zvUrlInfo(Url("nothing").c_str(), nullptr, nullptr, nullptr), 4);

  std::vector<std::string> found;
  EXPECT_EQ(zvUrlLoop(Url("doc/*.txt").c_str(), 3, CollectPath, &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{Url("doc/b.txt"), Url("doc/c.TXT")}));
  found.clear();
  EXPECT_EQ(zvUrlLoop(Url("doc/*").c_str(), 2, CollectPath, &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{Url("doc/sub")}));
  found.clear();
  EXPECT_EQ(zvUrlLoop(Url("doc/d.dat").c_str(), 4, CollectPath, &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{Url("doc/d.dat")}));
  EXPECT_EQ(zvUrlLoop(Url("doc/d.dat").c_str(), 2, nullptr, nullptr), 4);
  EXPECT_EQ(zvUrlLoop(Url("doc/*.none").c_str(), 4, nullptr, nullptr), 4);
  // An answer other than 1 stops the walk.
  int calls = 0;
  auto stop = [](const char*, void* data) {
    ++*static_cast<int*>(data);
    return 0;
  };
  EXPECT_EQ(zvUrlLoop(Url("doc/*").c_str(), 4, stop, &calls), 0);
  EXPECT_EQ(calls, 1);

  std::string url = Url("doc");
  char effective[128] = {};
  int effective_size = sizeof effective;
  long code = 0;
  EXPECT_EQ(zvUrlInfoUrl(url.data(), effective, &effective_size, &code), 0);
  EXPECT_EQ(std::string(effective), Url("doc/"));
  EXPECT_EQ(code, 200);
}

// Sets an environment variable for one test.
struct EnvSetting {
  const char* name;
  EnvSetting(const char* n, const char* value) : name(n) { os::SetEnv(n, value); }
  ~EnvSetting() { os::UnsetEnv(name); }
};

// A remote file's time is local time as the file layer gives it for local
// files: the standard offset alone, also in summer.
TEST_F(ZvStreamHttp, FileTimesAgreeWithLocalFilesInSummer) {
  EnvSetting zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  const std::string local = root_.path() + "/lines.txt";
  const timespec july[2] = {{1688212800, 0}, {1688212800, 0}};  // 2023-07-01 12:00 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), july, 0), 0);
  int32_t remote = 0, here = 0;
  ASSERT_EQ(zvUrlInfo(Url("lines.txt").c_str(), &remote, nullptr, nullptr), 0);
  ASSERT_EQ(zvFileInfo(local.c_str(), &here, nullptr, nullptr), 0);
  EXPECT_EQ(here, 1688212800 + 3600);  // one hour east of UTC, not two
  EXPECT_EQ(remote, here);
}

// A resource larger than the cap is refused whole, with EFBIG.
TEST_F(ZvStreamHttp, DownloadsStopAtTheSizeCap) {
  {
    EnvSetting cap("LINTARA_URL_MAX_SIZE", "25");  // lines.txt has 26 bytes
    errno = 0;
    EXPECT_EQ(zvFopen(Url("lines.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(zvUrlInfo(Url("lines.txt").c_str(), nullptr, nullptr, nullptr), 0);  // no body read
  }
  EnvSetting cap("LINTARA_URL_MAX_SIZE", "26");
  FILE* s = zvFopen(Url("lines.txt").c_str(), "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(zvFclose(s), 0);
}

// A server that takes the connection and never answers: the request ends at
// the total time-out (kept short here) with ETIMEDOUT, or status 4.
TEST(ZvStream, UrlRequestsEndAtTheTotalTimeOut) {
  os::SetEnv("no_proxy", "*");
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/silent.txt";
  EnvSetting timeout("LINTARA_URL_TIMEOUT_MS", "30");
  errno = 0;
  EXPECT_EQ(zvFopen(url.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(zvUrlInfo(url.c_str(), nullptr, nullptr, nullptr), 4);
  close(listener);
}

// Anonymous FTP (pyftpdlib, read-only) on 127.0.0.1.
class ZvStreamFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetEnv("no_proxy", "*");
    os::UnsetEnv("LINTARA_URL_MODULES");
    WriteServedTree(root_);
    // The system's interpreter first: the Debian package installs there.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
      server_ = std::make_unique<LocalServer>(
          scratch_,
          std::vector<std::string>{python, "-u", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0",
                                   "-d", root_.path()},
          "127.0.0.1:");
      if (server_->port() > 0) return;
    }
    GTEST_SKIP() << "python3 with pyftpdlib is not available";
  }
  std::string Url(const std::string& rest) const { return server_->Url("ftp", rest); }

  TempDir root_, scratch_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(ZvStreamFtp, ReadsInformsAndLoops) {
  FILE* s = zvFopen(Url("lines.txt").c_str(), "r");
  ASSERT_NE(s, nullptr);
  uint32_t tag;
  std::memcpy(&tag, s, sizeof tag);
  EXPECT_EQ(tag, ZV_URL_TAG_FTP);
  EXPECT_STREQ(zvReadLine(s), "first\n");
  EXPECT_STREQ(zvReadLine(s), "second line\n");
  EXPECT_EQ(zvFclose(s), 0);
  errno = 0;
  EXPECT_EQ(zvFopen(Url("doc/none.txt").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);

  uint32_t size = 0;
  int kind = 0;
  EXPECT_EQ(zvUrlInfo(Url("lines.txt").c_str(), nullptr, &size, &kind), 0);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(zvUrlInfo(Url("doc").c_str(), nullptr, nullptr, &kind), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(zvUrlInfo(Url("doc/none.txt").c_str(), nullptr, nullptr, nullptr), 4);

  std::vector<std::string> found;
  EXPECT_EQ(zvUrlLoop(Url("doc/*.txt").c_str(), 3, CollectPath, &found), 0);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{Url("doc/b.txt"), Url("doc/c.TXT")}));
  found.clear();
  EXPECT_EQ(zvUrlLoop(Url("doc/*").c_str(), 2, CollectPath, &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{Url("doc/sub")}));
  EXPECT_EQ(zvUrlLoop(Url("doc/*.none").c_str(), 4, nullptr, nullptr), 4);
}

}  // namespace
