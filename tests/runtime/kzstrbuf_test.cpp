/*
 * Checks the growing string buffer: how appends enlarge it, how it copies from its own text, and
 * how truncating, quoting and token reading change it. Buf owns one buffer per scope and frees it
 * at the end. Tests reach into the record through get() to check the capacity, and call
 * ExpectInvariant after changes to confirm that length, capacity and terminator agree.
 */
#include "runtime/kzstrbuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/kzstr.h"

namespace {

// A buffer freed at the end of the test.
class Buf {
 public:
  explicit Buf(int capacity = 0) : b_(kzStrBufNew(capacity)) {}
  ~Buf() { kzStrBufFree(b_); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  kzStrBuf* get() const { return b_; }
  std::string str() const { return std::string(kzStrBufText(b_), kzStrBufLength(b_)); }
  // The terminator sits at text[length] and is not counted in capacity, so a full buffer has
  // length equal to capacity. The strlen check also rules out a zero inside the text.
  void ExpectInvariant() const {
    EXPECT_LE(b_->length, b_->capacity);
    EXPECT_EQ(b_->text[b_->length], '\0');
    EXPECT_EQ(std::strlen(b_->text), static_cast<size_t>(b_->length));
  }

 private:
  kzStrBuf* b_;
};

TEST(KzStrBuf, AppendsGrowToTwiceTheNeededLength) {
  Buf b(4);
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(b.get()->capacity, 4);
  kzStrBufAppend(b.get(), "abcd");
  EXPECT_EQ(b.get()->capacity, 4);  // exactly full: no growth
  kzStrBufAppendChar(b.get(), 'e');
  // Five characters are needed and four fit, so the capacity becomes 2 x 5.
  EXPECT_EQ(b.get()->capacity, 10);
  kzStrBufAppendN(b.get(), "fghijklmn", 3);
  EXPECT_EQ(b.str(), "abcdefgh");
  kzStrBufAppendN(b.get(), "ij", 10);  // stops at the end of the text
  kzStrBufAppend(b.get(), "klm");
  // "ij" filled the buffer to exactly 10. Three more need 13, giving 26.
  EXPECT_EQ(b.get()->capacity, 26);
  EXPECT_EQ(b.str(), "abcdefghijklm");
  kzStrBufAppend(b.get(), nullptr);
  kzStrBufAppendN(b.get(), "x", 0);
  kzStrBufAppendN(b.get(), "x", -3);
  EXPECT_EQ(b.str(), "abcdefghijklm");
  b.ExpectInvariant();

  Buf empty(-5);  // a negative capacity is taken as 0
  EXPECT_EQ(empty.get()->capacity, 0);
  kzStrBufAppendChar(empty.get(), 'x');
  EXPECT_EQ(empty.str(), "x");
  empty.ExpectInvariant();
}

TEST(KzStrBuf, AppendingItsOwnTextWhileGrowing) {
  Buf b(2);
  kzStrBufAppend(b.get(), "ab");
  // The source lies in the block being replaced, so it must survive the growth. Lengths go 2, 4,
  // 8, 16: 4 raises the capacity to 8, 8 fits, and 16 raises it to 32.
  for (int i = 0; i < 3; ++i) kzStrBufAppend(b.get(), kzStrBufText(b.get()));  // grows, fits, grows
  EXPECT_EQ(b.str(), "abababababababab");
  kzStrBufAppendN(b.get(), kzStrBufText(b.get()) + 1, 3);
  EXPECT_EQ(b.str(), "abababababababab" "bab");
  // 19 + 19 + 1 = 39 exceeds 32, so the list form also grows while reading its own text.
  kzStrBufAppendList(b.get(), kzStrBufText(b.get()), "!", nullptr);
  EXPECT_EQ(b.str(), "abababababababab" "bab" "abababababababab" "bab" "!");
  b.ExpectInvariant();
}

TEST(KzStrBuf, AppendListGrowsOnce) {
  Buf b(1);
  kzStrBufAppend(b.get(), "<");
  kzStrBufAppendList(b.get(), "ab", "", "cde", "f", nullptr);
  EXPECT_EQ(b.str(), "<abcdef");
  EXPECT_EQ(b.get()->capacity, 14);  // one growth to 2 x 7
  kzStrBufAppendList(b.get(), nullptr);
  EXPECT_EQ(b.str(), "<abcdef");
  b.ExpectInvariant();
}

TEST(KzStrBuf, TruncateAndClear) {
  // n is the number of characters to remove from the end, not the length to keep.
  struct Case {
    int n;
    const char* left;
  } cases[] = {{0, "hello"}, {-2, "hello"}, {1, "hell"}, {4, "h"}, {5, ""}, {99, ""}};
  for (const Case& c : cases) {
    Buf b;
    kzStrBufAppend(b.get(), "hello");
    kzStrBufTruncate(b.get(), c.n);
    EXPECT_EQ(b.str(), c.left) << c.n;
    b.ExpectInvariant();
  }
  Buf b;
  kzStrBufAppend(b.get(), "text");
  const int capacity = b.get()->capacity;
  EXPECT_EQ(kzStrBufClear(b.get()), b.get());
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(b.get()->capacity, capacity);
  kzStrBufFree(nullptr);
}

TEST(KzStrBuf, QuoteTable) {
  // Flag 2 escapes quotes and backslashes and adds quotes around a text that is empty or holds one
  // of the specials. Flag 1 doubles '$'. 3 does both and 0 copies the text unchanged.
  struct Case {
    const char* text;
    int flags;
    const char* specials;
    const char* out;
  } cases[] = {
      {"a b", 2, " ", "\"a b\""},
      {"", 2, " ", "\"\""},
      {"ab", 2, " ", "ab"},
      {"a\"b\\c", 2, " ", "a\\\"b\\\\c"},       // escaped though not quoted
      {"x \"y\"", 2, " ", "\"x \\\"y\\\"\""},
      {"a$b", 2, " ", "a$b"},
      {"a$b$", 1, " ", "a$$b$$"},
      {"a b\"$", 3, " ", "\"a b\\\"$$\""},
      {"a b\"\\", 0, " ", "a b\"\\"},
      {"a b", 2, nullptr, "a b"},
      {"", 1, " ", ""},
  };
  for (const Case& c : cases) {
    Buf b;
    // The text already present must stay outside the quotes, which shows that quoting appends.
    kzStrBufAppend(b.get(), "=");
    kzStrBufQuote(c.text, b.get(), c.flags, c.specials);
    EXPECT_EQ(b.str(), std::string("=") + c.out) << c.text << " flags " << c.flags;
  }
}

TEST(KzStrBuf, TokensHaveNoSizeLimitAndClearFirst) {
  const std::string word(1000, 'w');
  const std::string text = "  " + word + ", \"q \\\" r\"  tail\\";
  Buf b;
  kzStrBufAppend(b.get(), "stale");

  const char* p = kzStrBufToken(text.c_str(), b.get(), " ,");
  EXPECT_EQ(b.str(), word);
  // Two leading blanks plus the 1000 characters of the word; the plain form stops on the comma.
  EXPECT_EQ(p, text.c_str() + 2 + word.size());

  p = kzStrBufQuotedToken(text.c_str(), b.get(), " ,");
  EXPECT_EQ(b.str(), word);
  p = kzStrBufQuotedToken(p, b.get(), " ,");
  EXPECT_EQ(b.str(), "q \" r");
  p = kzStrBufQuotedToken(p, b.get(), " ,");
  // A backslash with nothing after it is kept as it is.
  EXPECT_EQ(b.str(), "tail\\");
  EXPECT_STREQ(p, "");
  EXPECT_EQ(kzStrBufQuotedToken(p, b.get(), " ,"), nullptr);
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(kzStrBufToken("  ", b.get(), " "), nullptr);
  EXPECT_EQ(kzStrBufToken(nullptr, b.get(), " "), nullptr);
}

}  // namespace
