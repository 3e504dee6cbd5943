/*
 * Exercises error objects and their chains, the building of messages from a catalogue, and the
 * raising of errors through nested catch frames. A fake catalogue, installed through hooks before
 * each fixture test, supplies the raw texts, so that their severity brackets can be broken at
 * will. Raised errors collect in the global kzErrCurrent, newest first, and stay there after a
 * catch until they are swallowed or released. The fixture therefore empties that slot after each
 * test, or one test's errors would be chained behind those of the next. Reference counts and frame
 * pointers are compared before and after to show that nothing is lost or left behind.
 */
#include "runtime/kzerr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/kzfatal.h"

namespace {

// ---- A fake catalogue: texts by (catalogue, number) ----
kzMsgFile* const kApp = reinterpret_cast<kzMsgFile*>(0x1000);
// The two catalogue addresses are made up. They serve only as map keys and for comparison and must
// not be dereferenced.
kzMsgFile* const kLib = reinterpret_cast<kzMsgFile*>(0x2000);
std::map<std::pair<kzMsgFile*, int>, std::string> g_texts;
std::string g_formatted;

// Returns null for an unknown number, which is how a missing message is reported. The result
// points into g_formatted and holds only until the next successful call.
const char* FakeFormat(kzMsgFile* cat, int number, va_list args) {
  auto it = g_texts.find({cat, number});
  if (it == g_texts.end()) return nullptr;
  // Overwrites the shared location buffer on purpose, so an error keeps its location only if it
  // was copied before the catalogue was asked.
  kzErrLocName("reused by the catalogue");  // catalogue code may use the buffer too
  char buf[256];
  std::vsnprintf(buf, sizeof buf, it->second.c_str(), args);
  g_formatted = buf;
  return g_formatted.c_str();
}
const char* FakeName(kzMsgFile* cat) { return cat == kLib ? "kzlib" : "app"; }
kzMsgFile* FakeLib() { return kLib; }

class KzErr : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kzlib texts describe problems with other messages, such as 1101 for a text without a
    // bracket. Tests may add or break entries, since this assignment replaces the whole map before
    // each test.
    g_texts = {{{kLib, 1101}, "[E]message has no severity"},
               {{kLib, 1104}, "[E]unclosed severity"},
               {{kLib, 1106}, "[E]empty severity"},
               {{kLib, 1107}, "[E]severity without text"},
               {{kLib, 1155}, "[E]check failed (%d)"},
               {{kApp, 7}, "[W]disk %s"}};
    kzErrMsgHooks hooks{FakeFormat, FakeName, FakeLib};
    kzErrSetMsgHooks(&hooks);
  }
  void TearDown() override {
    // Frees what a test left in the current slot before clearing it. The texts belong to the error
    // objects, so the hooks can be taken away afterwards.
    kzErrRelease(kzErrCurrent.error);
    kzErrCurrent = {nullptr, 0};
    kzErrSetMsgHooks(nullptr);
  }
};

// Lists a chain from its head, newest first. A null text gets a placeholder because a std::string
// must not be built from a null pointer.
std::vector<std::string> Texts(const errorObject* chain) {
  std::vector<std::string> out;
  for (; chain; chain = chain->next) out.push_back(chain->text ? chain->text : "(null)");
  return out;
}

}  // namespace

TEST(KzErrNames, SeveritiesBothWays) {
  const struct { int sev; const char* name; char letter; } table[] = {
      {0, "Error", 'E'}, {1, "Status", 'S'}, {2, "Note", 'I'}, {3, "Warning", 'W'},
      {4, "Fatal", 'F'}, {5, "Internal Error", 'Z'}, {6, "Disabled", 'D'}};
  for (const auto& row : table) {
    EXPECT_STREQ(kzErrSevName(row.sev), row.name);
    EXPECT_EQ(kzErrSevLetter(row.sev), row.letter);
    EXPECT_EQ(kzErrSevFromName(row.name), row.sev);
    EXPECT_EQ(kzErrSevFromLetter(row.letter), row.sev);
  }
  // Numbers outside 0 to 6 fall back to Error, on both sides of the range.
  EXPECT_STREQ(kzErrSevName(9), "Error");
  EXPECT_STREQ(kzErrSevName(-1), "Error");
  EXPECT_EQ(kzErrSevLetter(7), 'E');
  // Letters match in either case, and unknown ones mean Error. 0xE9 lies outside ASCII and would
  // be negative as a signed char.
  EXPECT_EQ(kzErrSevFromLetter('w'), kzSevWarning);
  EXPECT_EQ(kzErrSevFromLetter('x'), kzSevError);
  EXPECT_EQ(kzErrSevFromLetter(0xE9), kzSevError);
  EXPECT_EQ(kzErrSevFromName("internal error"), kzSevInternal);
  // The whole name has to match, though not its case; a mere beginning such as this gives Error.
  EXPECT_EQ(kzErrSevFromName("Internal"), kzSevError);
  EXPECT_EQ(kzErrSevFromName(nullptr), kzSevError);
}

TEST(KzErrNames, Classes) {
  EXPECT_STREQ(kzErrClassName(1), "subroutine pre-condition not met");
  EXPECT_STREQ(kzErrClassName(2), "subroutine failed to fulfill contract");
  EXPECT_STREQ(kzErrClassName(64), "bus error");
  EXPECT_STREQ(kzErrClassName(128), "segmentation violation");
  EXPECT_STREQ(kzErrClassName(256), "floating point exception");
  // Each user class is one bit counted from 0x10000: 0x40000 is two places higher and so the
  // third, 0x800000 seven places higher and so the eighth.
  EXPECT_STREQ(kzErrClassName(0x10000), "user-defined exception 1");
  EXPECT_STREQ(kzErrClassName(0x40000), "user-defined exception 3");
  EXPECT_STREQ(kzErrClassName(0x800000), "user-defined exception 8");
  // 3 is the two classes 1 and 2 combined. Only single classes have names, so the number itself is
  // shown.
  EXPECT_STREQ(kzErrClassName(3), "unknown exception type 3");
  EXPECT_STREQ(kzErrClassName(-1), "unknown exception type -1");
}

TEST(KzErrNames, LocationTexts) {
  EXPECT_STREQ(kzErrLocRoutine("zvOpen"), "in call to routine zvOpen()");
  EXPECT_STREQ(kzErrLocLine("a.ini", 12), "a.ini, line 12");
  // A line number of 0 or less is left out together with its separator, and so is a missing file
  // name in the message form below.
  EXPECT_STREQ(kzErrLocLine("a.ini", 0), "a.ini");
  EXPECT_STREQ(kzErrLocName("here"), "here");
  EXPECT_STREQ(kzErrLocMessage("m.txt", 3, 1501), "m.txt, line 3, message 1501");
  EXPECT_STREQ(kzErrLocMessage("m.txt", 0, 1501), "m.txt, message 1501");
  EXPECT_STREQ(kzErrLocMessage(nullptr, 3, 1501), "line 3, message 1501");
  EXPECT_STREQ(kzErrLocMessage("", -1, 1501), "message 1501");
  // The cast gives both list elements the same type; with a bare nullptr the loop could not deduce
  // one.
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(kzErrLocRoutine(bad), nullptr);
    EXPECT_EQ(kzErrLocLine(bad, 4), nullptr);
    EXPECT_EQ(kzErrLocName(bad), nullptr);
  }
  // One shared buffer, cut at 511 characters.
  std::string longName(2000, 'n');
  const char* loc = kzErrLocName(longName.c_str());
  EXPECT_EQ(std::string(loc), longName.substr(0, 511));
  // The same address comes back, so the long text is gone by now. Whoever needs a location text
  // beyond the next such call has to copy it first.
  EXPECT_EQ(kzErrLocRoutine("r"), loc);
}

TEST_F(KzErr, ObjectsCopyTheirStringsAndAppendText) {
  std::string text = "first";
  errorObject* e = kzErrNew("loc", "app", 42, kzSevNote, text.c_str());
  // Changing the caller's string must not reach the object, which holds a copy of its own.
  text = "changed";
  EXPECT_STREQ(kzErrLocation(e), "loc");
  EXPECT_STREQ(kzErrSource(e), "app");
  EXPECT_STREQ(kzErrText(e), "first");
  EXPECT_EQ(kzErrNumber(e), 42);
  EXPECT_EQ(kzErrGetSeverity(e), kzSevNote);
  EXPECT_EQ(e->references, 1);
  EXPECT_EQ(e->next, nullptr);

  kzErrAppendText(e, "second");
  // Appending null changes nothing, not even by adding a line break.
  kzErrAppendText(e, nullptr);
  EXPECT_STREQ(kzErrText(e), "first\nsecond");
  errorObject* t = kzErrNewText("app", kzSevError, nullptr);
  EXPECT_EQ(t->location, nullptr);
  EXPECT_EQ(t->number, 0);
  // With no text yet, the appended text becomes the whole text, without a leading line break.
  kzErrAppendText(t, "only");
  EXPECT_STREQ(kzErrText(t), "only");
  // Joining the two objects lets a single release free both.
  kzErrRelease(kzErrChain(e, t));
}

TEST_F(KzErr, ChainNeverFormsCycles) {
  errorObject* a = kzErrNewText("s", kzSevError, "a");
  errorObject* b = kzErrNewText("s", kzSevError, "b");
  errorObject* c = kzErrNewText("s", kzSevError, "c");
  EXPECT_EQ(kzErrChain(a, nullptr), a);
  EXPECT_EQ(kzErrChain(nullptr, b), b);
  EXPECT_EQ(kzErrChain(a, b), a);
  // The chain a, b is hung behind c, and the head of the result is returned.
  EXPECT_EQ(kzErrChain(c, a), c);           // appended behind the last of c's chain
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"c", "a", "b"}));
  // These three calls must leave the chain alone. Linking b to c, for instance, would make c, a,
  // b, c and so on, and a walk along it would not end.
  kzErrChain(c, b);                         // already in it
  kzErrChain(b, c);                         // would close a loop
  kzErrChain(c, c);
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"c", "a", "b"}));
  kzErrRelease(c);
}

TEST_F(KzErr, ReleaseFreesAtZeroAndKeepsSurvivorsLinked) {
  errorObject* a = kzErrNewText("s", kzSevError, "a");
  errorObject* b = kzErrNewText("s", kzSevError, "b");
  errorObject* c = kzErrNewText("s", kzSevError, "c");
  kzErrAddRef(a);          // a: 2, before b and c join
  kzErrAddRef(c);          // c: 2
  // The inner call runs first and makes b, c; the outer one puts a in front, giving a, b, c with
  // counts 2, 1 and 2.
  kzErrChain(a, kzErrChain(b, c));
  // Releasing the head takes one reference from each object in the chain: a goes from 2 to 1, b
  // from 1 to 0, c from 2 to 1. Freeing b means a has to be linked to c.
  kzErrRelease(a);         // b is freed; a and c survive
  EXPECT_EQ(a->references, 1);
  EXPECT_EQ(c->references, 1);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "c"}));  // no dangling link to b
  // a and c both stand at 1, so this last release frees them together.
  kzErrRelease(a);
}

TEST_F(KzErr, PopToReleasesWhatLiesAheadOfTheSaved) {
  errorObject* saved = kzErrNewText("s", kzSevError, "saved");
  errorObject* n1 = kzErrNewText("s", kzSevError, "n1");
  errorObject* n2 = kzErrNewText("s", kzSevError, "n2");
  kzErrAddRef(n1);  // keep n1 to watch its count
  // The slot now holds n2, n1, saved, with n1 at two references and the others at one.
  errorObject* slot = kzErrChain(n2, kzErrChain(n1, saved));
  // Only the errors ahead of the saved one lose a reference: n2 is freed, n1 drops to 1. The saved
  // one keeps its count and becomes the head.
  kzErrPopTo(&slot, saved);
  EXPECT_EQ(slot, saved);
  EXPECT_EQ(n1->references, 1);
  EXPECT_EQ(n1->next, nullptr);  // cut from the saved error
  EXPECT_EQ(Texts(saved), (std::vector<std::string>{"saved"}));
  kzErrPopTo(&slot, saved);      // nothing ahead: unchanged
  EXPECT_EQ(slot, saved);
  // With null as the saved error nothing is kept, so the saved object is freed here and must not
  // be used below.
  kzErrPopTo(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  kzErrRelease(n1);
  // A saved error that is no longer in the chain: the chain goes, the slot empties.
  errorObject* other = kzErrNewText("s", kzSevError, "other");
  // An address without an object behind it stands for an error already freed. PopTo may compare it
  // but must not read through it.
  errorObject* gone = reinterpret_cast<errorObject*>(0x10);
  slot = other;
  kzErrPopTo(&slot, gone);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(KzErr, ForEachStopsWhenTheRoutineSaysSo) {
  errorObject* chain = kzErrChain(kzErrNewText("s", kzSevError, "a"),
                                  kzErrChain(kzErrNewText("s", kzSevError, "b"),
                                             kzErrNewText("s", kzSevError, "c")));
  std::vector<std::string> seen;
  // The visitor captures nothing and gets its state through the user pointer. Returning 0 at b
  // ends the walk before c, and that 0 is also the result of the whole call.
  auto visit = [](errorObject* e, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(e->text);
    return e->text[0] == 'b' ? 0 : 1;
  };
  EXPECT_EQ(kzErrForEach(chain, visit, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  int count = 0;
  auto count2 = [](errorObject*, void* a, void* b) {
    ++*static_cast<int*>(a);
    return b == nullptr ? 1 : 0;
  };
  // The second user pointer is null, so the routine returns 1 each time; all three objects are
  // visited and the result is 1.
  EXPECT_EQ(kzErrForEach2(chain, count2, &count, nullptr), 1);
  EXPECT_EQ(count, 3);
  kzErrRelease(chain);
}

TEST_F(KzErr, BuildReadsTheSeverityBracket) {
  // The raw text is "[W]disk %s". The letter sets the severity, the bracket is cut off and the
  // argument fills the rest.
  errorObject* e = kzErrBuild("where", kApp, 7, "full");
  EXPECT_EQ(e->severity, kzSevWarning);
  EXPECT_STREQ(e->text, "disk full");
  EXPECT_STREQ(e->source, "app");
  EXPECT_STREQ(e->location, "where");
  EXPECT_EQ(e->number, 7);
  EXPECT_EQ(e->next, nullptr);
  kzErrRelease(e);

  // The location lies in the shared buffer that FakeFormat overwrites, so it survives only because
  // it is copied before the text is fetched.
  e = kzErrBuild(kzErrLocLine("a.ini", 2), kApp, 7, "full");
  EXPECT_STREQ(e->location, "a.ini, line 2");
  kzErrRelease(e);

  // Blanks before the letter are skipped and lower case is accepted, but the text after the
  // bracket is taken as it stands.
  g_texts[{kApp, 8}] = "[ w] spaced";
  e = kzErrBuild(nullptr, kApp, 8);
  EXPECT_EQ(e->severity, kzSevWarning);
  EXPECT_STREQ(e->text, " spaced");  // the blank after "]" stays
  kzErrRelease(e);
}

TEST_F(KzErr, BuildProblemsChainTheRawText) {
  const struct { const char* raw; int problem; const char* head; } table[] = {
      {"disk full", 1101, "message has no severity"},
      {"[W disk full", 1104, "unclosed severity"},
      {"[]disk full", 1106, "empty severity"},
      {"[  ]disk full", 1106, "empty severity"},
      {"[W]", 1107, "severity without text"},
      {"", 1101, "message has no severity"},
  };
  // Each bad text gives two objects. The head names the problem with kzlib as its source and no
  // location; behind it comes the raw text, brackets included, with the caller's source, number
  // and location.
  for (const auto& row : table) {
    SCOPED_TRACE(row.raw);
    g_texts[{kApp, 9}] = row.raw;
    errorObject* e = kzErrBuild("loc", kApp, 9);
    ASSERT_NE(e->next, nullptr);
    EXPECT_STREQ(e->source, "kzlib");
    EXPECT_EQ(e->number, row.problem);
    EXPECT_EQ(e->location, nullptr);
    EXPECT_STREQ(e->text, row.head);
    const errorObject* raw = e->next;
    EXPECT_STREQ(raw->text, row.raw);
    EXPECT_STREQ(raw->source, "app");
    EXPECT_STREQ(raw->location, "loc");
    EXPECT_EQ(raw->number, 9);
    // The raw text is filed as Error even for "[W]", where a letter could be read.
    EXPECT_EQ(raw->severity, kzSevError);
    EXPECT_EQ(raw->next, nullptr);
    kzErrRelease(e);
  }
}

TEST_F(KzErr, BrokenProblemMessagesOfKzlibGiveTheFixedText) {
  g_texts[{kLib, 1101}] = "no bracket either";
  errorObject* e = kzErrBuild(nullptr, kApp, 99);  // 99 is missing: internal text
  EXPECT_EQ(Texts(e), (std::vector<std::string>{
                          "Problem building internal Error Handling message.  Perhaps someone "
                          "should not have alterned the kzlib message file.",
                          "no bracket either", "*** internal message file error; message #99"}));
  EXPECT_STREQ(e->source, "kzlib");
  EXPECT_STREQ(e->location, "in call to routine kzErrBuildVa()");
  // The fixed text comes from no catalogue, so its number is 0.
  EXPECT_EQ(e->number, 0);
  EXPECT_EQ(e->next->number, 1101);
  kzErrRelease(e);
}

TEST_F(KzErr, BuildWithoutAnyCatalogueCodeStillEnds) {
  // With all three hooks null each lookup misses. The failure for 5 asks for 1101, which fails
  // too, and the fixed text heads the three objects.
  kzErrMsgHooks none{};
  kzErrSetMsgHooks(&none);
  errorObject* e = kzErrBuild(nullptr, kApp, 5);
  std::vector<std::string> texts = Texts(e);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "*** internal message file error; message #1101");
  EXPECT_EQ(texts[2], "*** internal message file error; message #5");
  EXPECT_STREQ(e->next->source, "kzlib");
  kzErrRelease(e);
}

TEST_F(KzErr, RaisePassesNonMatchingFramesToTheOuterOne) {
  std::vector<std::string> trace;
  kzErrCatch outer(KZ_ERR_ALL);
  bool completed = outer.Run([&] {
    // The inner mask is class 2 and the raise is class 1, so the inner Run does not return at all
    // and the line that would record its result is skipped.
    kzErrCatch inner(kzErrClassFailed);
    bool innerDone = inner.Run([&] {
      trace.push_back("before");
      kzErrRaiseText(kzErrClassPrecondition, "app", kzSevError, "bad argument");
      trace.push_back("after raise");
    });
    trace.push_back(innerDone ? "inner completed" : "inner caught");
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(trace, (std::vector<std::string>{"before"}));
  // Catching has already removed the outer frame, although its object still exists. The error
  // itself stays current until someone swallows or releases it.
  EXPECT_EQ(kzErrFrameTop(), nullptr);
  EXPECT_EQ(kzErrCurrent.errClass, kzErrClassPrecondition);
  EXPECT_STREQ(kzErrText(kzErrCurrent.error), "bad argument");
}

TEST_F(KzErr, NestedCatchAllFramesCleanUpInnermostFirst) {
  std::vector<std::string> trace;
  kzErrCatch outer(KZ_ERR_ALL);
  bool completed = outer.Run([&] {
    kzErrCatch middle(KZ_ERR_ALL);
    if (!middle.Run([&] {
          kzErrCatch inner(KZ_ERR_ALL);
          if (!inner.Run([] { kzErrFail(nullptr, kApp, 7, "full"); })) {
            trace.push_back("inner cleanup");
            // Reraise sends the same error on to the next frame outwards, so each level can clean
            // up first. It adds no object, which is why the final chain holds a single text.
            inner.Reraise();
          }
        })) {
      trace.push_back("middle cleanup");
      middle.Reraise();
    }
    trace.push_back("not reached");
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(trace, (std::vector<std::string>{"inner cleanup", "middle cleanup"}));
  EXPECT_EQ(Texts(kzErrCurrent.error), (std::vector<std::string>{"disk full"}));
  EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
}

TEST_F(KzErr, SwallowRestoresTheSavedErrorAndFreesTheRaisedOnes) {
  errorObject* saved = kzErrNewText("s", kzSevError, "older");
  // The slot takes over the only reference to this error, and TearDown gives it back.
  kzErrCurrent = {saved, 0};
  errorObject* raised = kzErrNewText("s", kzSevError, "raised");
  kzErrAddRef(raised);  // one reference of our own, to watch the count
  kzErrFrame* before = kzErrFrameTop();
  // The raised error is chained in front of the older one. Swallowing pops back to the error that
  // was current before, so the raised count goes from 2 to 1 and the older error stays untouched.
  EXPECT_FALSE(kzErrTrySwallow(kzErrClassFailed, [&] {
    kzErrRaiseObj(kzErrClassFailed, raised);
  }));
  EXPECT_EQ(kzErrCurrent.error, saved);
  EXPECT_EQ(kzErrCurrent.errClass, 0);
  EXPECT_EQ(saved->next, nullptr);
  EXPECT_EQ(raised->references, 1);  // the chain's reference is gone
  EXPECT_EQ(kzErrFrameTop(), before);
  kzErrRelease(raised);
  // A body that completes gives true, and its frame is removed as well.
  EXPECT_TRUE(kzErrTrySwallow(KZ_ERR_ALL, [] {}));
  EXPECT_EQ(kzErrFrameTop(), before);
}

TEST_F(KzErr, RaiseChainsTheOlderErrorBehind) {
  kzErrCatch frame(KZ_ERR_ALL);
  ASSERT_FALSE(frame.Run([] {
    kzErrCatch inner(KZ_ERR_ALL);
    if (!inner.Run([] { kzErrRaiseText(2, "app", kzSevError, "cannot read"); })) {
      // The inner Run has returned and its frame is gone, so this raise goes to the outer frame.
      // The first error was not swallowed and ends up behind the new one.
      kzErrRaise(2, kzErrLocLine("a.ini", 4), kApp, 7, "full");  // adds context
    }
  }));
  EXPECT_EQ(Texts(kzErrCurrent.error), (std::vector<std::string>{"disk full", "cannot read"}));
  EXPECT_STREQ(kzErrCurrent.error->location, "a.ini, line 4");
  // The verbose form puts one error on each line and marks those after the first with "+". A
  // number of 0 and a missing location are left out, as in the second line.
  EXPECT_STREQ(kzErrFormat(kzErrCurrent.error, kzErrStyleVerbose),
               "app: Warning 7: a.ini, line 4: disk full\n+app: Error: cannot read");
}

TEST_F(KzErr, RaisingAnErrorOfTheCurrentChainMakesNoCycle) {
  errorObject* older = kzErrNewText("s", kzSevError, "older");
  errorObject* newer = kzErrNewText("s", kzSevError, "newer");
  kzErrCurrent = {kzErrChain(newer, older), 2};
  kzErrCatch frame(KZ_ERR_ALL);
  // The raised object is already the tail of the current chain. Putting it in front would close a
  // loop, so the chain stays as it is and newer remains its head.
  ASSERT_FALSE(frame.Run([&] { kzErrRaiseObj(2, older); }));
  EXPECT_EQ(kzErrCurrent.error, newer);
  EXPECT_EQ(Texts(kzErrCurrent.error), (std::vector<std::string>{"newer", "older"}));
  // A new error whose own chain already holds the current one becomes current.
  errorObject* top = kzErrChain(kzErrNewText("s", kzSevError, "top"), newer);
  // The same frame object can run again after a catch. This time the current chain hangs behind
  // top, so top becomes current and nothing is linked twice.
  ASSERT_FALSE(frame.Run([&] { kzErrRaiseObj(2, top); }));
  EXPECT_EQ(Texts(kzErrCurrent.error), (std::vector<std::string>{"top", "newer", "older"}));
}

TEST_F(KzErr, RaisingNoErrorObjectStillRaises) {
  kzErrCatch frame(kzErrClassFailed);
  // A null object does not cancel the raise: an error from kzlib that names the raising routine
  // takes its place.
  ASSERT_FALSE(frame.Run([] { kzErrRaiseObj(kzErrClassFailed, nullptr); }));
  ASSERT_NE(kzErrCurrent.error, nullptr);
  EXPECT_STREQ(kzErrCurrent.error->source, "kzlib");
  EXPECT_STREQ(kzErrCurrent.error->location, "in call to routine kzErrRaiseObj()");
}

TEST_F(KzErr, ForeignExceptionsPopTheFrameOnTheirWay) {
  kzErrFrame* before = kzErrFrameTop();
  kzErrCatch frame(KZ_ERR_ALL);
  // An exception of another kind passes through a frame that catches all classes. The frame is
  // still removed, or the frame list would point at an object that is gone, and the current error
  // is left alone.
  EXPECT_THROW(frame.Run([] { throw std::runtime_error("newer layer"); }), std::runtime_error);
  EXPECT_EQ(kzErrFrameTop(), before);
  EXPECT_EQ(kzErrCurrent.error, nullptr);
}

TEST_F(KzErr, FlatProtectedCall) {
  auto fails = [](void* user) {
    *static_cast<int*>(user) = 1;
    kzErrRaiseText(0x20000, "app", kzSevError, "user class");
  };
  auto succeeds = [](void* user) { *static_cast<int*>(user) = 2; };
  int state = 0;
  EXPECT_EQ(kzErrProtect(0x20000, succeeds, &state), 1);
  EXPECT_EQ(state, 2);
  // The mask 0x30000 is 0x10000 and 0x20000 together, so it catches class 0x20000. The result is 0
  // for a caught error and 1 for a completed call.
  EXPECT_EQ(kzErrProtect(0x30000, fails, &state), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(kzErrCurrent.errClass, 0x20000);
  EXPECT_EQ(kzErrFrameTop(), nullptr);
  // A null routine counts as completed.
  EXPECT_EQ(kzErrProtect(1, nullptr, nullptr), 1);
}

TEST_F(KzErr, CheckAndPreconditionRaiseClassOne) {
  kzErrCheck(0, "ignored", nullptr, 12);  // returns
  kzErrCatch frame(kzErrClassPrecondition);
  // Any nonzero condition raises. Without a catalogue the number 12 becomes the argument of
  // kzlib's own message 1155; with one, as in the next check, the number selects the caller's
  // message.
  ASSERT_FALSE(frame.Run([] { kzErrCheck(1, "ignored", nullptr, 12); }));
  EXPECT_EQ(kzErrCurrent.errClass, 1);
  EXPECT_EQ(kzErrCurrent.error->number, 1155);
  EXPECT_STREQ(kzErrCurrent.error->text, "check failed (12)");
  EXPECT_EQ(kzErrCurrent.error->location, nullptr);
  // Swallowing empties the current slot, so the next error is not chained in front of this one.
  frame.Swallow();

  ASSERT_FALSE(frame.Run([] { kzErrCheck(5, nullptr, kApp, 7, "full"); }));
  EXPECT_STREQ(kzErrCurrent.error->text, "disk full");
  frame.Swallow();

  ASSERT_FALSE(frame.Run([] { kzErrPrecondition("zvOpen", kApp, 7, "full"); }));
  EXPECT_STREQ(kzErrCurrent.error->location, "in call to routine zvOpen()");
  EXPECT_EQ(kzErrCurrent.errClass, 1);
  frame.Swallow();
  EXPECT_EQ(kzErrCurrent.error, nullptr);
}

// Nothing catches these raises, so the process ends. EXPECT_EXIT runs each in a child process and
// matches its error output as a regular expression, which is why brackets and asterisks are
// escaped.
TEST_F(KzErr, UncaughtRaiseReportsAndEndsWithStatusThree) {
  // The frame of mask 2 does not catch class 1 and is passed over.
  EXPECT_EXIT(
      {
        kzErrCatch frame(kzErrClassFailed);
        frame.Run([] {
          kzErrRaise(1, kzErrLocRoutine("qOpen"), kApp, 7, "full");
        });
      },
      ::testing::ExitedWithCode(3),
      "app: Warning 7: in call to routine qOpen\\(\\): disk full\n"
      "Abnormal program termination\n");
  // No frame exists here at all, and the class is 0. With severity Internal the report is expected
  // to open with the fatal banner.
  EXPECT_EXIT(kzErrRaiseText(0, "kzMem", kzSevInternal, "broken"), ::testing::ExitedWithCode(3),
              "\\*\\*\\* Fatal error encountered \\*\\*\\*\nkzMem: Internal Error: broken\n"
              "Abnormal program termination\n");
}
