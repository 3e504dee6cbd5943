// Logical lines of the legacy settings files.
#include "settings/cont_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/kzstrbuf.h"

namespace {
// The logical lines of a text as qjReadContLine gives them.
std::vector<std::string> LogicalLines(const std::string& text) {
  FILE* in = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  kzStrBuf* buf = kzStrBufNew(8);
  std::vector<std::string> out;
  while (qjReadContLine(buf, in, nullptr) != 0) out.emplace_back(kzStrBufText(buf));
  kzStrBufFree(buf);
  std::fclose(in);
  return out;
}
}  // namespace

TEST(ContLine, ContinuedLines) {
  using Lines = std::vector<std::string>;
  const std::string longWord(5000, 'w');
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"grid 10\r\n+ 20\n+\t30\nbell", {"grid 10 20 30", "bell"}},
      {"a\n+\n+x\n\nb\n", {"a  ", "", "b"}},  // "+" alone and "+x" add nothing but the joint
      {"+ first\nnext\n", {"+ first", "next"}},  // a "+" on the first line is no continuation
      {"a\n\x1A rest\nb\n", {"a"}},             // 0x1A ends the file
      {"a\n+ b\n\x1A", {"a b"}},
      {longWord + "\n+ " + longWord + "\n", {longWord + " " + longWord}},
  };
  for (const auto& c : cases) EXPECT_EQ(LogicalLines(c.text), c.lines) << c.text.substr(0, 40);

  kzStrBuf* buf = kzStrBufNew(8);
  EXPECT_EQ(qjReadContLine(buf, nullptr, nullptr), 0);
  EXPECT_EQ(qjReadContLine(nullptr, stdin, nullptr), 0);
  kzStrBufFree(buf);
}
