#include "geometry/k1text.h"

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "support/fresh_process.h"

TEST(K1Text, KnownEncodings) {
  struct Case { const char* text; const char* encoded; } cases[] = {
      {"abc", "K1:97*D!!!!"},
      {"ab", "K1:97)!"},       // a, b and the terminating zero in one group
      {"a", "K1:91!!"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kzStrEncode(c.text), c.encoded) << c.text;
    EXPECT_STREQ(kzStrDecode(c.encoded), c.text) << c.encoded;
  }
  EXPECT_STREQ(kzStrDecode("K1:"), "");
}

TEST(K1Text, AnyBytesSurviveAndOutputIsPrintable) {
  std::string text = "line one\nline two\r\n  blanks\t";
  for (int b = 1; b < 256; ++b) text += static_cast<char>(b);
  for (size_t len = 0; len <= text.size(); len += 7) {
    std::string part = text.substr(0, len);
    std::string enc = kzStrEncode(part.c_str());
    if (len > 0) {
      EXPECT_EQ(enc.size(), 3 + 4 * (len / 3 + 1));
      EXPECT_EQ(enc.substr(0, 3), "K1:");
      for (size_t i = 3; i < enc.size(); ++i) {
        EXPECT_GE(enc[i], '!');
        EXPECT_LE(enc[i], '`');
      }
    }
    EXPECT_EQ(std::string(kzStrDecode(enc.c_str())), part) << len;
  }
}

TEST(K1Text, DecodeIsLenientBeyondTheAlphabet) {
  // Characters after the last whole group are ignored; characters outside the
  // alphabet spill into neighbouring bits without harm.
  EXPECT_STREQ(kzStrDecode("K1:97*D!!!!xyz"), "abc");
  std::string spilled = kzStrDecode("K1:~~~~!!!!");
  EXPECT_EQ(spilled.size(), 3u);
  std::string low = kzStrDecode("K1:    ");  // blanks: below '!'
  EXPECT_LE(low.size(), 3u);
}

TEST(K1Text, ResultsMayBeFedBackWhileTheBufferGrows) {
  // Each encoding is longer than the buffer the previous one needed, so the
  // argument lies in a buffer that is being reallocated.
  std::string thrice = kzStrEncode(kzStrEncode(kzStrEncode("x")));
  std::string once = kzStrEncode("x");
  std::string inner = kzStrDecode(kzStrDecode(thrice.c_str()));
  EXPECT_EQ(inner, once);
  EXPECT_STREQ(kzStrDecode(kzStrDecode(kzStrEncode(kzStrEncode("hi")))), "hi");
  std::string long_text(1000, 'q');
  EXPECT_EQ(std::string(kzStrDecode(kzStrEncode(long_text.c_str()))), long_text);
}

TEST(K1Text, WrongPrefixRaises) {
  for (const char* bad : {"X1:97*D!!!!", "K", "k1:abcd", "K1"}) {
    kzErrCatch frame(kzErrClassFailed);
    EXPECT_FALSE(frame.Run([&] { kzStrDecode(bad); })) << bad;
    EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
    EXPECT_STREQ(kzErrSource(kzErrCurrent.error), "kzcore");
    EXPECT_EQ(std::string(kzErrText(kzErrCurrent.error)),
              std::string("Invalid string encoding prefix: ") + bad);
    frame.Swallow();
  }
}

TEST(K1Text, BuffersAreReleasedAtExitAndMadeAgainAfterwards) {
  FRESH_PROCESS_OR_RETURN();
  // Exit clean-ups and block tracking are recorded only in memory-debug mode.
  os::SetEnv("KZ_MEMDBG", "1");
  kzStrEncode("a");
  std::string long_text(5000, 'z');
  kzStrEncode(long_text.c_str());  // moves the buffer: the registration follows
  kzStrDecode("K1:97*D!!!!");
  auto count = [] {
    int n = 0;
    kzMemDbgForEachTag("kzStaticBuffer", [](void* user, void*) { ++*static_cast<int*>(user); },
                       &n);
    return n;
  };
  EXPECT_GE(count(), 2);
  kzRunExitHandlers();
  EXPECT_EQ(count(), 0);
  EXPECT_STREQ(kzStrDecode(kzStrEncode("again")), "again");
}
