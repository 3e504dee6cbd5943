// The definition-language parser: tokenizer, item parser and top level.
//
// One parser state serves the process and runs one parse at a time; a parse
// begun while another runs (from a hook) is refused and changes nothing.
// Items are parsed on an explicit stack of frames (row, link that receives the
// object, unmatched flag) that never touches the C stack. Where an item ends
// by parsing the next row of its sequence, or the next repetition of its
// group, the frame is reused for it and the result mapping it would have
// applied is folded into the frame, so long sequences and repetitions cost no
// depth; nested forms, choices and alternatives do, up to the depth limit.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ascii.h"
#include "runtime/kzformat.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

int bnfVerboseV = 0;
int bnfStatisticsV = 0;
int bnfHashingEnabledV = 0;
int bnfTraceV = 0;

namespace bnf {

namespace {

int g_lineSize = 8192;
int g_stackDepth = 65535;
bnfStatistics g_stats;
bnfReportFn g_reportHook = bnfDefaultReport;
bnfTextFn g_textHook = bnfDefaultPutText;

enum ScanResult { kScanOk, kScanEnd, kScanFail };
enum ItemResult { kMatched = 0, kNone = 1, kFailed = 2, kFatal = 3 };
enum MatchResult { kNoMatch, kMatch, kIgnore };
// Where a frame resumes: its start, after a nested choice, form contents or
// alternative, or at the rest of its sequence.
enum Step : uint8_t { kStart, kChoiceDone, kFormDone, kAlternatives, kAltDone, kRest };

struct Frame {
  int32_t row;
  Step step;
  bool unmatched;
  bool oneToZero;  // a result "nothing matched" of this frame reads as "matched"
  bnfObject** link;
};

// FNV-1a over the text with ASCII letters folded to lower case.
uint32_t FoldedHash(const char* text, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ ascii::ToLower(static_cast<unsigned char>(text[i]))) * 16777619u;
  return h;
}

std::string FormatText(const char* format, va_list args) {
  char small[256];
  int needed = 0;
  va_list again;
  va_copy(again, args);
  std::string out;
  if (kzSprintf(small, sizeof small, &needed, format, args) == 0) {
    out = small;
  } else if (needed > 0) {
    out.resize(static_cast<size_t>(needed));
    kzSprintf(out.data(), needed, nullptr, format, again);
    out.resize(std::strlen(out.c_str()));
  }
  va_end(again);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  return text;
}

class Parser {
 public:
  bool Begin(bnfObjTable* t, const LineSource& source);
  void End();
  int ParseTop();
  int ParseItem(int row, bnfObject** link);
  bool AtInputEnd();
  void CountError();

  bnfObjTable* ctx = nullptr;
  LineSource src;
  int errors = 0;
  int status = BNF_OK;
  int nesting = 0;
  bool needToken = true;
  std::vector<Frame> stack;

 private:
  // Tokenizer
  ScanResult Scan();
  ScanResult NextLine();
  ScanResult SkipBlank();
  ScanResult OpenForm();
  ScanResult Quoted();
  void Atom();
  ScanResult Fail();
  bool SkipForm();
  void CountToken();

  // Items
  bool Push(int row, bnfObject** link);
  bool Names(const bnfGrammarRow& row);
  MatchResult Match(const bnfGrammarRow& row);
  bnfObject* MakeObject(int row);
  bool FinishForm(Frame& f, int result);
  bool Passes(int alt);
  bnfObject** LastNext() { return last_ ? &last_->Nlink : &sink_; }
  bool IsFormKeyword(const char* text) const;

  // Diagnostics
  void Error(const char* format, const char* a1 = nullptr, const char* a2 = nullptr,
             const char* severity = "Error");
  void Note(const char* format, const char* a1);
  void UnexpectedToken(const char* construct);

  // Hash of the token text with letter case folded, computed on first use.
  uint32_t TokHash();
  const char* Tok() const { return tok_.c_str(); }
  const char* Name(int keyword) const { return KwName(ctx, keyword); }

  int tokClass_ = KW_EOFILE;
  std::string tok_;
  uint32_t tokHash_ = 0;
  bool tokHashed_ = false;
  std::vector<uint32_t> kwHash_;  // folded hash of each keyword name of the context
  const char* cursor_ = nullptr;
  bool atEnd_ = false;  // input exhausted by an earlier read
  int line_ = 0;
  int depth_ = 0;
  bool stopped_ = false;
  int tokens_ = 0;  // read by this parse
  bnfObject* last_ = nullptr;
  bnfObject* sink_ = nullptr;
  size_t limit_ = 0;
};

Parser g_parser;

// ---- Lifecycle ----

bool Parser::Begin(bnfObjTable* t, const LineSource& source) {
  if (nesting > 0) return false;
  ++nesting;
  ctx = t;
  src = source;
  tokClass_ = KW_EOFILE;
  tok_.clear();
  tokHashed_ = false;
  stack.clear();
  limit_ = g_stackDepth > 0 ? static_cast<size_t>(g_stackDepth) : 0;
  line_ = 0;
  last_ = nullptr;
  sink_ = nullptr;
  errors = 0;
  stopped_ = false;
  depth_ = 0;
  needToken = true;
  atEnd_ = false;
  tokens_ = 0;
  if (bnfStatisticsV) g_stats = bnfStatistics{g_stats.tokens, 0, 0, 0, 0};
  kwHash_.resize(static_cast<size_t>(t->keywordCount));
  for (int i = 0; i < t->keywordCount; ++i) {
    const char* name = t->keywords[i].name ? t->keywords[i].name : "";
    kwHash_[static_cast<size_t>(i)] = FoldedHash(name, std::strlen(name));
  }
  StartPages(t);
  t->lineBuffer[0] = '\0';
  cursor_ = t->lineBuffer;
  return true;
}

void Parser::End() {
  stack.clear();
  if (stack.capacity() > 1024) stack.shrink_to_fit();
  --nesting;
}

// ---- Diagnostics ----

void Parser::Error(const char* format, const char* a1, const char* a2, const char* severity) {
  if (stopped_) return;
  if (++errors > 25) {
    stopped_ = true;
    bnfReport(ctx, "Note", -1, "Too many errors.", nullptr, nullptr);
    return;
  }
  bnfReport(ctx, severity, line_, format, a1, a2);
}

void Parser::CountError() {
  if (stopped_) return;
  if (++errors > 25) {
    stopped_ = true;
    bnfReport(ctx, "Note", -1, "Too many errors.", nullptr, nullptr);
  }
}

void Parser::Note(const char* format, const char* a1) {
  if (!stopped_) bnfReport(ctx, "Note", -1, format, a1, nullptr);
}

bool Parser::IsFormKeyword(const char* text) const {
  for (int i = 0; i < ctx->keywordCount; ++i)
    if (ctx->keywords[i].type == KW_FORM && kzStrCaseEqu(text, ctx->keywords[i].name)) return true;
  return false;
}

void Parser::UnexpectedToken(const char* construct) {
  if (!IsFormKeyword(Tok())) Error("Unrecognized form \"%s\".", Tok());
  Error("Unexpected token \"%s\" within construct \"%s\".", Tok(), construct);
}

// ---- Tokenizer ----

void Parser::CountToken() {
  ++tokens_;
  ++g_stats.tokens;
}

ScanResult Parser::Fail() {
  tokClass_ = atEnd_ ? KW_EOFILE : KW_INVALID;
  tok_.clear();
  return kScanFail;
}

ScanResult Parser::NextLine() {
  LineResult r = ReadLine(src, ctx->lineBuffer, ctx->lineBufferSize);
  cursor_ = ctx->lineBuffer;
  if (r == kEnd) return kScanEnd;
  ++line_;
  if (r == kTooLong) {
    Error("Input buffer length exceeded.");
    return kScanFail;
  }
  return kScanOk;
}

ScanResult Parser::SkipBlank() {
  for (;;) {
    while (ascii::IsSpace(static_cast<unsigned char>(*cursor_))) ++cursor_;
    if (*cursor_ != '\0' && *cursor_ != ';') return kScanOk;
    ScanResult r = NextLine();
    if (r != kScanOk) return r;
  }
}

uint32_t Parser::TokHash() {
  if (!tokHashed_) {
    tokHash_ = FoldedHash(tok_.data(), tok_.size());
    tokHashed_ = true;
  }
  return tokHash_;
}

ScanResult Parser::Scan() {
  tokHashed_ = false;
  if (atEnd_) {
    Error("Unexpected end of file.");
    return Fail();
  }
  ScanResult r = SkipBlank();
  if (r == kScanEnd) {
    atEnd_ = true;
    tokClass_ = KW_EOFILE;
    tok_.clear();
    return kScanEnd;
  }
  if (r == kScanFail) return Fail();
  CountToken();
  switch (*cursor_) {
    case '(':
      return OpenForm();
    case ')':
      ++cursor_;
      --depth_;
      tokClass_ = KW_EOFORM;
      tok_.assign(1, ')');
      return kScanOk;
    case '"':
      return Quoted();
    default:
      Atom();
      return kScanOk;
  }
}

// "(" and the token after it (read the same way, across lines) make one form
// token named by that token; "()" is an empty form. Further "(" before the
// name each open one more level, without recursion.
ScanResult Parser::OpenForm() {
  int opens = 0;
  for (;;) {
    ++cursor_;
    ++depth_;
    ++opens;
    ScanResult r = SkipBlank();
    if (r == kScanEnd) {
      atEnd_ = true;
      Error("Unexpected end of file.");
      return Fail();
    }
    if (r == kScanFail) return Fail();
    CountToken();
    if (*cursor_ != '(') break;
  }
  if (*cursor_ == ')') {
    ++cursor_;
    --depth_;
    tokClass_ = opens == 1 ? KW_EMPTYFORM : KW_FORM;
    tok_ = "()";
    return kScanOk;
  }
  if (*cursor_ == '"') {
    if (Quoted() != kScanOk) return kScanFail;
  } else {
    Atom();
  }
  tokClass_ = KW_FORM;
  return kScanOk;
}

// A quoted string up to the next double quote; line ends inside it are kept.
ScanResult Parser::Quoted() {
  tok_.clear();
  const char* p = cursor_ + 1;
  const size_t limit = static_cast<size_t>(ctx->lineBufferSize) - 1;
  for (;;) {
    if (const char* q = std::strchr(p, '"')) {
      tok_.append(p, q);
      cursor_ = q + 1;
      break;
    }
    size_t n = std::strlen(p);
    tok_.append(p, n);
    if (n == 0 || p[n - 1] != '\n') tok_.push_back('\n');  // a line given without its end
    cursor_ = p + n;
    if (tok_.size() >= limit) break;
    ScanResult r = NextLine();
    if (r == kScanEnd) {
      atEnd_ = true;
      Error("Unmatched quotes.");
      return Fail();
    }
    if (r == kScanFail) return Fail();
    p = cursor_;
  }
  if (tok_.size() >= limit) {
    cursor_ += std::strlen(cursor_);  // the rest of the line is not read as tokens
    Error("Input buffer length exceeded.");
    return Fail();
  }
  tokClass_ = KW_STRTOK;
  return kScanOk;
}

// An atom up to white space, a parenthesis or the line end, classed by its
// characters; a leading "&" is dropped and makes it an identifier unless
// the class rules end in invalid.
void Parser::Atom() {
  const char* p = cursor_;
  const bool amp = *p == '&' && IsAtomChar(static_cast<unsigned char>(p[1]));
  if (amp) ++p;
  const char* start = p;
  while (IsAtomChar(static_cast<unsigned char>(*p))) ++p;
  tok_.assign(start, p);
  cursor_ = p;
  tokClass_ = AtomClass(start, p, amp);
}

// Reads tokens until the parenthesis depth falls below the depth at the call.
bool Parser::SkipForm() {
  const int d = depth_;
  do {
    if (Scan() != kScanOk) return false;
  } while (depth_ >= d);
  return true;
}

// ---- Items ----

bool Parser::Push(int row, bnfObject** link) {
  if (stack.size() >= limit_) {
    std::printf("\n BNF Parser Error: Internal stack overflow. (%d)\n", static_cast<int>(limit_));
    std::fflush(stdout);
    CountError();
    status = BNF_STACK_OVERFLOW;
    return false;
  }
  stack.push_back(Frame{row, kStart, true, false, link});
  if (static_cast<int32_t>(stack.size()) > g_stats.maxStack)
    g_stats.maxStack = static_cast<int32_t>(stack.size());
  return true;
}

// Whether the token names the row's keyword, without any report.
bool Parser::Names(const bnfGrammarRow& row) {
  const bnfKeyword& kw = ctx->keywords[row.keyword];
  int cls = tokClass_;
  if (cls == KW_IDENT && kw.type == KW_LIT) cls = KW_LIT;
  if (cls != kw.type) return false;
  if (cls != KW_FORM && cls != KW_LIT) return true;
  return TokHash() == kwHash_[static_cast<size_t>(row.keyword)] && kzStrCaseEqu(Tok(), kw.name);
}

MatchResult Parser::Match(const bnfGrammarRow& row) {
  if (!Names(row)) return kNoMatch;
  const bnfKeyword& kw = ctx->keywords[row.keyword];
  if (kw.active || (kw.type != KW_FORM && kw.type != KW_LIT)) return kMatch;
  if (row.flags & (S_REQ | S_REQG)) {
    bnfMessage(1, "Warning: attempt to ignore a required form: %s\n", kw.name);
    return kMatch;
  }
  return kIgnore;
}

bnfObject* Parser::MakeObject(int row) {
  bnfObject* o = NewSlot(ctx);
  o->semId = row;
  switch (ctx->keywords[ctx->rows[row].keyword].type) {
    case KW_INTTOK: {
      auto* v = static_cast<int32_t*>(kzMemAlloc(sizeof(int32_t), "bnfInt"));
      *v = LeadingInt(Tok());
      o->Dlink = v;
      break;
    }
    case KW_REALTOK: {
      auto* v = static_cast<double*>(kzMemAlloc(sizeof(double), "bnfReal"));
      *v = LeadingReal(Tok());
      o->Dlink = v;
      break;
    }
    case KW_STRTOK:
    case KW_IDENT:
      o->Dlink = CopyText(Tok());
      break;
    default:
      break;
  }
  return o;
}

// Whether the frame of an alternative row would end as it began: a pending
// token that does not match a row without a sequence of its own, which is
// no choice. Such a frame's result is its own alternative's.
bool Parser::Passes(int alt) {
  const bnfGrammarRow& r = ctx->rows[alt];
  return !needToken && !r.next && !(r.flags & S_GRPHEAD) &&
         ctx->keywords[r.keyword].type != KW_COMPOSITE && !Names(r);
}

// After the contents of the form in *f.link were parsed with the result.
bool Parser::FinishForm(Frame& f, int result) {
  const char* name = Name(ctx->rows[f.row].keyword);
  if (result != kMatched) {
    if (tokClass_ != KW_EOFORM) {
      UnexpectedToken(name);
      Note("Skipping rest of form: \"%s\"\n", name);
      if (!SkipForm()) return false;
    } else {
      Error("Unexpected end of form \")\".");
    }
  } else {
    bnfObject* form = *f.link;
    last_ = form;
    for (bnfObject* c = form->Clink; c; c = c->Nlink) c->Plink = form;
  }
  needToken = true;
  if (tokClass_ != KW_EOFORM) {
    if (!IsFormKeyword(Tok())) Error("Unrecognized form \"%s\".", Tok());
    Error("Expecting end of form \")\" (Token=\"%s\").", Tok());
    CountError();
    Note("Skipping rest of form: \"%s\"\n", name);
    if (!SkipForm()) return false;
    needToken = false;
  }
  f.unmatched = false;
  return true;
}

// Parses the item of a row into the link: 0 matched, 1 nothing matched,
// 2 error, 3 fatal (stack).
int Parser::ParseItem(int row, bnfObject** link) {
  const size_t base = stack.size();
  if (!Push(row, link)) return kFatal;
  int child = kMatched;  // result of the frame popped last
  for (;;) {
    Frame* f = &stack.back();
    int done = -1;
    switch (f->step) {
      case kStart: {
        if (needToken) {
          if (Scan() != kScanOk) {
            done = kFailed;
            break;
          }
          needToken = false;
        }
        const bnfGrammarRow& r = ctx->rows[f->row];
        const bnfKeyword& kw = ctx->keywords[r.keyword];
        const MatchResult m = Match(r);
        if (m == kMatch) {
          if (tokClass_ == KW_EOFORM) {
            needToken = true;
            done = kMatched;
            break;
          }
          bnfObject* o = MakeObject(f->row);
          *f->link = o;
          f->unmatched = false;
          last_ = o;
          needToken = true;
        } else if (m == kIgnore) {
          if (!SkipForm()) {
            done = kFailed;
            break;
          }
          needToken = true;
        }
        if (kw.type == KW_COMPOSITE) {
          f->step = kChoiceDone;
          if (!Push(kw.firstRow, f->link)) done = kFatal;
          if (done < 0) continue;
          break;
        }
        if (kw.type == KW_FORM && !f->unmatched) {
          f->step = kFormDone;
          if (!Push(kw.firstRow, &last_->Clink)) done = kFatal;
          if (done < 0) continue;
          break;
        }
        f->step = kAlternatives;
        continue;
      }
      case kChoiceDone:
      case kAltDone:
        if (child == kFatal || child == kFailed) {
          done = child;
          break;
        }
        if (child == kMatched) f->unmatched = false;
        f->step = f->step == kChoiceDone ? kAlternatives : kRest;
        continue;
      case kFormDone:
        if (child == kFatal) {
          done = kFatal;
          break;
        }
        if (!FinishForm(*f, child)) {
          done = kFailed;
          break;
        }
        f->step = kAlternatives;
        continue;
      case kAlternatives: {
        int alt = ctx->rows[f->row].alt;
        // An alternative that cannot take the pending token would only hand
        // on to its own alternative: its frame is skipped.
        while (f->unmatched && alt && Passes(alt)) alt = ctx->rows[alt].alt;
        if (f->unmatched && alt) {
          f->step = kAltDone;
          if (!Push(alt, f->link)) {
            done = kFatal;
            break;
          }
          continue;
        }
        f->step = kRest;
        continue;
      }
      case kRest: {
        const bnfGrammarRow& r = ctx->rows[f->row];
        if ((r.flags & (S_GRPHEAD | S_REPG)) == (S_GRPHEAD | S_REPG) && !f->unmatched) {
          // The next repetition; whatever it matches, this group matched.
          *f = Frame{f->row, kStart, true, true, LastNext()};
          continue;
        }
        if (!r.next) {
          done = f->unmatched ? kNone : kMatched;
          break;
        }
        bnfObject** next;
        if (r.flags & (S_REQ | S_REQG)) {
          if (f->unmatched) {
            Error("Expecting: \"%s\" (Token=\"%s\").", Name(r.keyword), Tok());
            done = kFailed;
            break;
          }
          next = LastNext();
        } else {
          next = f->unmatched ? f->link : LastNext();
        }
        // The rest of the sequence; once this item matched, "nothing more"
        // still means matched.
        *f = Frame{r.next, kStart, true, static_cast<bool>(f->oneToZero || !f->unmatched), next};
        continue;
      }
    }
    if (done == kNone && f->oneToZero) done = kMatched;
    stack.pop_back();
    if (stack.size() <= base) return done;
    child = done;
  }
}

int Parser::ParseTop() {
  const int goal =
      BNFK_dollarGoal < ctx->keywordCount ? ctx->keywords[BNFK_dollarGoal].firstRow : 0;
  if (goal <= 0 || goal >= ctx->rowCount) {
    status = BNF_BEGIN_FAILED;
    CountError();
    return errors;
  }
  for (;;) {
    ScanResult s = Scan();
    if (s == kScanEnd) {
      if (tokens_ == 0) {
        status = BNF_NO_TOKEN;
        CountError();
      }
      break;
    }
    if (s == kScanFail) {
      CountError();
      break;
    }
    sink_ = nullptr;
    bnfObject* discarded = nullptr;
    needToken = false;
    if (ParseItem(goal, &discarded) != kMatched) {
      Error("Expecting: \"%s\" (Token=\"%s\").", Name(BNFK_masterDatabase), Tok());
      if (status == BNF_OK) status = BNF_NOT_A_GOAL;
      break;
    }
  }
  return errors;
}

// After a fragment: all input used, and no ")" closed more than it opened.
bool Parser::AtInputEnd() {
  if (depth_ != 0) return false;
  if (tokClass_ == KW_EOFILE && atEnd_) return true;
  if (!needToken) return false;  // a token was left over
  return Scan() == kScanEnd;
}

// Parses a whole input from the goal; the error count.
int ParseInput(bnfObjTable* t, const LineSource& source, bool openFile) {
  Parser& p = g_parser;
  if (p.nesting > 0) return 1;  // refused: the running parse keeps its state
  p.status = BNF_OK;
  if (!t || !p.Begin(t, source)) {
    p.status = BNF_BEGIN_FAILED;
    return 1;
  }
  bool opened = false;
  if (openFile) {
    if (!t->stream) {
      t->stream = t->fileName[0] ? zvFopen(static_cast<const char*>(t->fileName), "r") : nullptr;
      if (!t->stream) {
        bnfMessage(1, "\nbnfp: Error: could not open input file \"%s\".\n", t->fileName);
        p.status = BNF_CANNOT_OPEN;
        p.End();
        return 1;
      }
      opened = true;
    }
    p.src.kind = LineSource::kStream;
    p.src.stream = t->stream;
  }
  p.ParseTop();
  if (p.errors == 0 && !p.stack.empty()) {
    std::fputs("\nParser Error: Internal stack error.\n", stdout);
    p.CountError();
  }
  if (opened) {
    zvFclose(t->stream);
    t->stream = nullptr;
  }
  const int errors = p.errors;
  p.End();
  if (bnfHashingEnabledV) bnfBuildSymbols(t);
  return errors;
}

}  // namespace

bool IsAtomChar(unsigned char c) { return c != '\0' && !ascii::IsSpace(c) && c != '(' && c != ')'; }

int AtomClass(const char* begin, const char* end, bool amp) {
  int cls = amp ? KW_IDENT : KW_INTTOK;
  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (cls == KW_IDENT)
      cls = ascii::IsAlnum(c) || c == '_' ? KW_IDENT : KW_INVALID;
    else if (c == '.')
      cls = KW_REALTOK;
    else if (ascii::IsAlpha(c) || c == '_')
      cls = KW_IDENT;
    else if (!ascii::IsDigit(c) && c != '+' && c != '-')
      cls = KW_INVALID;
  }
  return amp && cls != KW_INVALID ? KW_IDENT : cls;
}

bnfStatistics& Stats() { return g_stats; }

bool Busy(const bnfObjTable* t) { return g_parser.nesting > 0 && g_parser.ctx == t; }

void SetParseStatus(int status) {
  if (g_parser.nesting == 0) g_parser.status = status;
}

bool ParseFragment(bnfObjTable* t, int row, bnfObject** link, LineSource source) {
  Parser& p = g_parser;
  if (!t || row <= 0 || row >= t->rowCount || !p.Begin(t, source)) return false;
  const Mark mark = CurrentMark(t);
  bnfObject* const saved = *link;
  const int r = p.ParseItem(row, link);
  const bool ok = r != kFatal && p.errors == 0 && *link != saved && p.AtInputEnd() && p.errors == 0;
  if (!ok) {
    FreeSince(t, mark);
    *link = saved;
  }
  p.End();
  return ok;
}

}  // namespace bnf

// ---- Entry points ----

int bnfParseFile(bnfObjTable* t) {
  bnf::LineSource src;
  src.kind = bnf::LineSource::kStream;
  return bnf::ParseInput(t, src, true);
}

int bnfParseNamedFile(bnfObjTable* t, const char* name) {
  if (bnf::g_parser.nesting > 0) return 1;
  if (!t) return bnfParseFile(t);
  if (!name || std::strlen(name) > sizeof t->fileName - 1) {
    bnfMessage(1, "\nbnfp: Error: could not open input file \"%s\".\n", name ? name : "");
    bnf::g_parser.status = BNF_CANNOT_OPEN;
    return 1;
  }
  std::strcpy(t->fileName, name);
  return bnfParseFile(t);
}

int bnfParseLines(bnfObjTable* t, kzDlistList* lines) {
  bnf::LineSource src;
  src.kind = bnf::LineSource::kList;
  src.list = lines;
  return bnf::ParseInput(t, src, false);
}

int bnfParseStatus(void) { return bnf::g_parser.status; }
int bnfParseRunning(void) { return bnf::g_parser.nesting > 0; }

// ---- Settings ----

int bnfSetLineSize(bnfObjTable* t, int size) {
  if (size < 4 || (t && bnf::Busy(t))) return 1;
  bnf::g_lineSize = size;
  if (t) {
    t->lineBuffer = static_cast<char*>(kzMemRealloc(t->lineBuffer, size, "bnfLineBuffer"));
    t->lineBufferSize = size;
    t->lineBuffer[0] = '\0';
  }
  return 0;
}

int bnfGetLineSize(void) { return bnf::g_lineSize; }
void bnfSetStackDepth(int depth) { bnf::g_stackDepth = depth; }
int bnfGetStackDepth(void) { return bnf::g_stackDepth; }
int bnfGetEscapeChar(void) { return 0; }
const bnfStatistics* bnfGetStatistics(void) { return &bnf::g_stats; }

// ---- Diagnostics ----

bnfReportFn bnfSetReportHook(bnfReportFn hook) {
  bnfReportFn old = bnf::g_reportHook;
  bnf::g_reportHook = hook ? hook : bnfDefaultReport;
  return old;
}

bnfTextFn bnfSetTextHook(bnfTextFn hook) {
  bnfTextFn old = bnf::g_textHook;
  bnf::g_textHook = hook ? hook : bnfDefaultPutText;
  return old;
}

void bnfReport(bnfObjTable* t, const char* severity, int line, const char* format, const char* a1,
               const char* a2) {
  bnf::g_reportHook(t, severity, line, format, a1 ? a1 : "", a2 ? a2 : "");
}

void bnfDefaultReport(bnfObjTable* t, const char* severity, int line, const char* format,
                      const char* a1, const char* a2) {
  if (!bnfVerboseV) return;
  const std::string text = bnf::Format(format, a1 ? a1 : "", a2 ? a2 : "");
  const char* file = t ? t->fileName : "";
  if (line >= 0)
    std::fprintf(stderr, "%s:%d: %s: %s\n", file, line, severity, text.c_str());
  else
    std::fprintf(stderr, "%s: %s: %s\n", file, severity, text.c_str());
}

void bnfDefaultPutText(const char* text) { std::fputs(text, stdout); }

void bnfMessage(int force, const char* format, ...) {
  if (!force && !bnfVerboseV) return;
  va_list args;
  va_start(args, format);
  const std::string text = bnf::FormatText(format, args);
  va_end(args);
  bnf::g_textHook(text.c_str());
}
