// Inside the bus-name engine: the grammar (tokens, range brackets, numbers,
// member counts) and a member expander shared by the flat entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct vecrec vecrec;

namespace busname {

// Codes of q_bus_error.
enum Error : int {
  kOk = 0,
  kBracket = 1,
  kBadChar = 2,
  kSyntax = 3,
  kDigit = 4,
  kTooLarge = 5,
  kZeroStep = 6,
  kNullArg = 7,
  kBufferSmall = 8,
};

constexpr int64_t kMemberLimit = 65536;  // a name has fewer members
constexpr int32_t kMaxValue = 32767;     // largest range number (either sign)
constexpr size_t kMaxField = 18;         // characters of a number
constexpr int kMaxNesting = 64;          // depth of nested repetitions
// Bytes of member text one expansion may keep (member sets, joined lists).
constexpr size_t kMaxExpandedBytes = size_t{256} << 20;

// The separator set: up to 19 characters, with a table for quick tests.
struct Separators {
  char text[20] = {','};
  bool table[256] = {};

  Separators() { table[static_cast<unsigned char>(',')] = true; }
  void Set(const char* s);
  bool Has(char c) const { return table[static_cast<unsigned char>(c)]; }
  bool operator==(const Separators& o) const;
};

inline bool IsOpenBracket(char c) { return c == '(' || c == '[' || c == '<'; }
inline bool IsCloseBracket(char c) { return c == ')' || c == ']' || c == '>'; }

// A range bracket: msb towards lsb by step (signed; 0 when there is no index).
struct Range {
  int32_t msb = 0;
  int32_t lsb = 0;
  int32_t step = 0;
  int32_t radix = 10;
  int32_t pad = 0;    // digits of every index, 0 for none
  int64_t count = 1;  // members of the range
};

// Literal text with at most one range, printed before or after it.
struct Piece {
  std::string_view literal;
  bool literalFirst = false;
  Range range;
};

// A parsed token: a repetition "{inner}N" or a sequence of pieces.
struct Token {
  bool repetition = false;
  std::string_view inner;
  int64_t count = 0;
  std::vector<Piece>* pieces = nullptr;  // filled when not a repetition
};

// The next token of text at pos (separators skipped, braces keep separators
// inside a token that begins with "{"); false when only separators remain.
bool q_bus_next_token(std::string_view text, size_t& pos, const Separators& seps, std::string_view& token);
// A number in radix 2, 8, 10 or 16 ("-" first in radix 10; empty is 0).
int q_bus_parse_number(std::string_view text, int radix, int32_t& value);
// The range bracket whose content starts text (just after the opening
// bracket); consumed counts the content and the closing bracket.
int q_bus_parse_range(std::string_view text, size_t& consumed, Range& range);
// Whether a bracket with this content is a range (else it is literal text).
bool IsRangeContent(std::string_view content);
// Parses one token; pieces go into *token.pieces (cleared first).
int ParseToken(std::string_view text, Token& token);
// Members of a name, capped at kMemberLimit; err is set for an invalid token
// (a token of kMemberLimit members or more is error 5). scratch is reused.
int64_t NameWidth(std::string_view name, const Separators& seps, int depth, int& err,
                  std::vector<Piece>& scratch);

// Writes an index in its radix, zero-padded to pad digits; returns the length.
// out holds at least 40 characters.
size_t FormatIndex(int32_t value, int radix, int pad, char* out);

// The current process-wide settings.
const Separators& CurrentSeparators();
int CurrentStyle();
void SetError(int code);

// Walks the members of a name under given settings. Start validates the whole
// name first (error, or 65536 members or more: no member at all). once: each
// repetition runs a single round (the member set stays the same).
class Expander {
 public:
  Expander() = default;
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;
  ~Expander();

  // 0 or the error code; a name without members starts fine and has none.
  int Start(std::string_view name, const Separators& seps, int style, bool once);
  // The next member into out (replaced); false after the last one.
  bool Next(std::string& out);

 private:
  vecrec* state_ = nullptr;
};

// The members joined in order into one compacted list, as joining them one by
// one with q_bus_join_member (class "NC", at the end) from an empty list gives,
// in one pass. bus as there. The result lives in q_bus_join_member's buffer;
// "" when it does not fit.
const char* JoinMembers(const std::vector<std::string>& members, const char* bus);

}  // namespace busname
