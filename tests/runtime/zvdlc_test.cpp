// Shared libraries: name mapping, load failures, entry points, init/fini,
// unload and reference counting, over a tiny test module.
#include "runtime/zvdlc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "runtime/kzerr.h"

namespace {

using ::testing::HasSubstr;

// What a raise delivered to a catch-all frame (then swallowed).
struct Caught {
  // The defaults describe a body that finished normally; Catch returns them unchanged in that
  // case.
  bool raised = false;
  int errClass = 0;
  int number = 0;
  std::string source, text, older;  // older: text of the error chained behind
};

// Runs the body under a frame for all error classes and copies the pending error into plain
// strings. The copying has to come before Swallow, which clears the pending error.
template <typename Body>
Caught Catch(Body&& body) {
  Caught c;
  kzErrCatch frame(KZ_ERR_ALL);
  if (frame.Run(body)) return c;
  const errorObject* e = kzErrCurrent.error;
  c.raised = true;
  c.errClass = kzErrCurrent.errClass;
  c.number = kzErrNumber(e);
  // A std::string must not be built from a null pointer, so a missing source or text becomes
  // empty.
  c.source = kzErrSource(e) ? kzErrSource(e) : "";
  c.text = kzErrText(e) ? kzErrText(e) : "";
  if (e && e->next && kzErrText(e->next)) c.older = kzErrText(e->next);
  frame.Swallow();
  return c;
}

// The engine's spelling of a system path, with another extension.
std::string EnginePath(std::string path, const std::string& ext) {
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  // Only the last extension goes: "\dir\dlcmod.so" with ".dll" gives "\dir\dlcmod.dll". Without a
  // dot, rfind answers npos and the whole path is kept.
  return path.substr(0, path.rfind('.')) + ext;
}

#ifdef LINTARA_TEST_DLCMOD
// .../dlcmod.so, built beside the test program.
const std::string kModule = LINTARA_TEST_DLCMOD;
#define REQUIRE_MODULE()
#else
const std::string kModule = "dlcmod.so";
// GTEST_SKIP returns from the function it stands in, so the macro belongs in the test body itself,
// ahead of the first open.
#define REQUIRE_MODULE() GTEST_SKIP() << "the test module dlcmod.so is not built"
#endif

using WatchFn = void (*)(int*, void (*)());

TEST(ZvDlc, LoadsTheNameWithTheLibraryExtension) {
  REQUIRE_MODULE();
  for (const char* ext : {".dll", ".DLL", "", ".so"}) {
    zvDlc* lib = zvDlcOpen(EnginePath(kModule, ext).c_str());
    ASSERT_NE(lib, nullptr) << ext;
    // All four spellings, even the one without an extension, must end up as the same .so name.
    EXPECT_EQ(zvDlcFileName(lib), EnginePath(kModule, ".so"));
    EXPECT_EQ(lib->references, 1);
    EXPECT_NE(zvDlcSym(lib, "echo"), nullptr);
    zvDlcClose(lib);
  }
  EXPECT_EQ(zvDlcSupported(), 1);
}

TEST(ZvDlc, BareNamesAreFoundBesideTheProgram) {
  REQUIRE_MODULE();
  zvDlc* lib = zvDlcOpen("dlcmod.dll");
  // The reported name stays bare: the extension is changed, but no directory is put in front.
  EXPECT_STREQ(zvDlcFileName(lib), "dlcmod.so");
  EXPECT_NE(zvDlcSym(lib, "echo"), nullptr);
  zvDlcClose(lib);
}

TEST(ZvDlc, LoadFailuresRaise1005WithTheErrorCode) {
  std::string junk = "/tmp/zvdlc_test_" + std::to_string(os::ProcessId()) + ".so";
  // This file exists but is no shared library, so it fails with code 8, where a missing path gives
  // 2.
  ASSERT_TRUE(os::WriteFile(junk, "not a library"));
  struct {
    std::string name, file;
    int code;
  } const cases[] = {
      {"\\no\\such\\dir\\lib.dll", "\\no\\such\\dir\\lib.so", 2},
      {EnginePath(junk, ".dll"), EnginePath(junk, ".so"), 8},
  };
  for (const auto& c : cases) {
    Caught e = Catch([&] { zvDlcOpen(c.name.c_str()); });
    ASSERT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.errClass, 2);
    EXPECT_EQ(e.source, "zvlib");
    EXPECT_EQ(e.number, 1005);
    // The text has to name the mapped .so file, not the .dll name that was passed in.
    EXPECT_THAT(e.text, HasSubstr(c.file));
    EXPECT_THAT(e.text, HasSubstr("(error code = " + std::to_string(c.code) + ")"));
  }
  os::RemoveFile(junk);
}

TEST(ZvDlc, NamesThatCannotBeSplitRaise1003) {
  std::string longName(300, 'x');
  Caught e = Catch([&] { zvDlcOpen(longName.c_str()); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.number, 1003);
  EXPECT_THAT(e.text, HasSubstr(longName));
  EXPECT_EQ(Catch([] { zvDlcOpen(nullptr); }).number, 1003);
}

TEST(ZvDlc, EntryPointsAreTheLibrarysOwn) {
  REQUIRE_MODULE();
  zvDlc* lib = zvDlcOpen(EnginePath(kModule, ".dll").c_str());
  EXPECT_NE(zvDlcSym(lib, "echo"), nullptr);
  EXPECT_EQ(zvDlcSym(lib, "missing"), nullptr);
  // A plain dlsym on the handle also searches the libraries the module depends on, so a symbol
  // found there has to be told apart from the module's own.
  EXPECT_EQ(zvDlcSym(lib, "malloc"), nullptr);  // found only in a dependency

  const char* name = "echo";
  EXPECT_EQ(zvDlcCall(lib, name), name);  // called with library and name
  EXPECT_EQ(zvDlcInit(lib), lib);         // "init" gets the library

  Caught e = Catch([&] { zvDlcCall(lib, "missing"); });
  EXPECT_EQ(e.number, 1007);
  EXPECT_EQ(e.errClass, 2);
  EXPECT_THAT(e.text, HasSubstr("missing"));
  EXPECT_THAT(e.text, HasSubstr(zvDlcFileName(lib)));
  zvDlcClose(lib);
}

TEST(ZvDlc, CloseRunsFiniAndLaterUsesRaise1002) {
  REQUIRE_MODULE();
  zvDlc* lib = zvDlcOpen(EnginePath(kModule, ".dll").c_str());
  int fini_calls = 0;
  // Hands the module a counter that its fini raises; the second argument is a function to run
  // during fini, here none.
  reinterpret_cast<WatchFn>(zvDlcSym(lib, "watch"))(&fini_calls, nullptr);
  // The extra reference keeps the record readable after the close: the count goes 1, 2, and back
  // to 1.
  EXPECT_EQ(zvDlcAddRef(lib), lib);
  EXPECT_EQ(lib->references, 2);
  zvDlcClose(lib);
  EXPECT_EQ(fini_calls, 1);

  // The record outlives the unload while referenced, and refuses every use.
  EXPECT_EQ(lib->references, 1);
  EXPECT_EQ(zvDlcFileName(lib), EnginePath(kModule, ".so"));
  // The unary plus turns each lambda into a plain function pointer; otherwise the four would have
  // different types and the list could not be deduced.
  for (auto use : {+[](zvDlc* l) { zvDlcSym(l, "echo"); }, +[](zvDlc* l) { zvDlcCall(l, "echo"); },
                   +[](zvDlc* l) { zvDlcInit(l); }, +[](zvDlc* l) { zvDlcClose(l); }}) {
    Caught e = Catch([&] { use(lib); });
    EXPECT_EQ(e.number, 1002);
    EXPECT_THAT(e.text, HasSubstr(zvDlcFileName(lib)));
  }
  // The refused zvDlcClose in the loop gave back no reference, so this release takes the count
  // from 1 to 0.
  EXPECT_EQ(zvDlcRelease(lib), 0);  // freed
}

void FailInFini() { kzErrRaiseText(kzErrClassFailed, "test", kzSevError, "fini failed"); }

TEST(ZvDlc, AFailingFiniDoesNotPreventTheUnload) {
  REQUIRE_MODULE();
  zvDlc* lib = zvDlcOpen(EnginePath(kModule, ".dll").c_str());
  int fini_calls = 0;
  reinterpret_cast<WatchFn>(zvDlcSym(lib, "watch"))(&fini_calls, FailInFini);
  zvDlcAddRef(lib);
  Caught e = Catch([&] { zvDlcClose(lib); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.text, "fini failed");
  EXPECT_EQ(fini_calls, 1);
  // The error reached the caller, yet the handle is already null: the unload is completed before
  // the error travels on.
  EXPECT_EQ(lib->handle, nullptr);
  EXPECT_EQ(Catch([&] { zvDlcSym(lib, "echo"); }).number, 1002);
  EXPECT_EQ(kzErrCurrent.error, nullptr);
  // The close gave back its reference although it raised, so one release is enough to reach 0.
  EXPECT_EQ(zvDlcRelease(lib), 0);
}

TEST(ZvDlc, ReferenceCountStopsAtItsLimit) {
  REQUIRE_MODULE();
  zvDlc* lib = zvDlcOpen(EnginePath(kModule, ".dll").c_str());
  // Set by hand to 65534, so the first add reaches the 16-bit limit of 65535 and the second has to
  // leave it there.
  lib->references = UINT16_MAX - 1;
  zvDlcAddRef(lib);
  zvDlcAddRef(lib);  // would wrap to 0
  EXPECT_EQ(lib->references, UINT16_MAX);
  EXPECT_EQ(zvDlcRelease(lib), UINT16_MAX);  // pinned: never freed
  // Lifts the pin, so that the close below can give back the last reference.
  lib->references = 1;
  zvDlcClose(lib);
}

TEST(ZvDlc, ErrorIsBuiltNotRaised) {
  errorObject* e = zvDlcError(1005, "lib.so");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(kzErrCurrent.error, nullptr);
  EXPECT_EQ(kzErrNumber(e), 1005);
  EXPECT_STREQ(kzErrSource(e), "zvlib");
  EXPECT_THAT(kzErrText(e), HasSubstr("lib.so"));
  EXPECT_THAT(kzErrText(e), HasSubstr("(error code = "));
  // The caller owns an error that was only built, and has to release it.
  kzErrRelease(e);
}

}  // namespace
