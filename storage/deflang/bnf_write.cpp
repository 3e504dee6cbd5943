// Writing parsed trees back as definition-language text (to a file, wrapped,
// or as a list of lines) and comparing trees. Text written from a tree parses
// back to the same tree: identifiers that would not read back as identifiers
// are written with a leading "&".
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os/os.h"
#include "runtime/kzformat.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/bnf_tree.h"

namespace {

using bnf::KwType;
using bnf::Valid;

// Whether the text, written as an atom, reads back as this identifier.
bool ReadsAsIdent(const std::string& text, bool amp) {
  for (unsigned char c : text)
    if (!bnf::IsAtomChar(c)) return false;
  const int cls = bnf::AtomClass(text.data(), text.data() + text.size(), amp);
  return amp ? cls != KW_INVALID : cls == KW_IDENT;
}

std::string IdentText(const char* text) {
  std::string s = text;
  const bool plain =
      !s.empty() && s[0] != ';' && s[0] != '&' && s[0] != '"' && ReadsAsIdent(s, false);
  return plain ? s : "&" + s;
}

// The written text of a value object, and whether it counts as a number for
// the wrapped writer's estimate; false for objects that have none.
bool ValueText(bnfObjTable* t, bnfObject* o, std::string* out, bool* number) {
  *number = false;
  switch (KwType(t, o)) {
    case KW_INTTOK:
      *number = true;
      *out = std::to_string(o->Dlink ? *static_cast<int32_t*>(o->Dlink) : 0);
      return true;
    case KW_REALTOK: {
      char buf[400];
      kzSnprintf(buf, sizeof buf, "%f", o->Dlink ? *static_cast<double*>(o->Dlink) : 0.0);
      *number = true;
      *out = buf;
      return true;
    }
    case KW_STRTOK:
      out->clear();
      out->push_back('"');
      out->append(o->Dlink ? static_cast<const char*>(o->Dlink) : "");
      out->push_back('"');
      return true;
    case KW_IDENT:
      *out = IdentText(o->Dlink ? static_cast<const char*>(o->Dlink) : "");
      return true;
    case KW_LIT:
      *out = bnf::KwName(t, bnf::Keyword(t, o));
      return true;
    default:
      return false;
  }
}

// Walks the tree of o without recursion, handing its pieces to the sink:
// Open(form, depth), Value(object), Close(form). Siblings of o are not part.
template <class Sink>
void Walk(bnfObjTable* t, bnfObject* o, int depth, Sink& sink) {
  std::vector<bnfObject*> open;
  bnfObject* cur = o;
  while (cur) {
    if (KwType(t, cur) == KW_FORM) {
      sink.Open(cur, depth + static_cast<int>(open.size()));
      if (Valid(t, cur->Clink)) {
        open.push_back(cur);
        cur = cur->Clink;
        continue;
      }
      sink.Close(cur);
    } else {
      sink.Value(cur);
    }
    for (;;) {
      if (cur == o) return;
      if (Valid(t, cur->Nlink)) {
        cur = cur->Nlink;
        break;
      }
      cur = open.back();
      open.pop_back();
      sink.Close(cur);
    }
  }
}

// Text of a form's opening and of a value, as every writer has them.
std::string Opening(bnfObjTable* t, bnfObject* form, int depth) {
  std::string s(static_cast<size_t>(depth > 0 ? depth : 0), ' ');
  s += '(';
  s += bnf::KwName(t, bnf::Keyword(t, form));
  if (bnfTraceV == 2) s += " [" + bnf::PointerText(form) + "]";
  return s;
}

bool Piece(bnfObjTable* t, bnfObject* o, std::string* out, bool* number) {
  if (!ValueText(t, o, out, number)) return false;
  out->insert(0, "  ");
  if (bnfTraceV == 2) *out += " [" + bnf::PointerText(o) + "]";
  return true;
}

// bnfWriteTree: each form on a new line, values on the line of their form.
struct StreamSink {
  bnfObjTable* t;
  std::string out;
  void Open(bnfObject* form, int depth) {
    if (!out.empty()) out += '\n';
    out += Opening(t, form, depth);
  }
  void Value(bnfObject* o) {
    std::string s;
    bool number;
    if (Piece(t, o, &s, &number)) out += s;
  }
  void Close(bnfObject*) { out += ')'; }
};

// bnfWriteTreeWrapped: a line ends before each form and when the estimate
// passes half the width.
struct WrappedSink {
  bnfObjTable* t;
  int width;
  std::string out;
  std::string line;
  int estimate = 0;
  void Flush() {
    if (!line.empty()) out += line + '\n';
    line.clear();
    estimate = 0;
  }
  void Open(bnfObject* form, int depth) {
    Flush();
    line = Opening(t, form, depth);
    estimate = 40;
  }
  void Value(bnfObject* o) {
    std::string s;
    bool number;
    if (!Piece(t, o, &s, &number)) return;
    line += s;
    estimate += number ? 20 : 40;
    if (estimate > width / 2) Flush();
  }
  void Close(bnfObject*) { line += ')'; }
};

struct LinesSink {
  bnfObjTable* t;
  kzDlistList* lines;
  void Add(const std::string& s) { kzDlistAppend(lines, kzStringDup(s.c_str())); }
  void Open(bnfObject* form, int depth) { Add(Opening(t, form, depth)); }
  void Value(bnfObject* o) {
    std::string s;
    bool number;
    if (Piece(t, o, &s, &number)) Add(s);
  }
  void Close(bnfObject*) { Add(")"); }
};

// Writes text to the file (standard output for null): 0, or 5. A file is
// replaced as a whole through a temporary file beside it, so a write that
// fails (a full disk) keeps the old file.
int Emit(const char* fileName, const std::string& text) {
  if (fileName == nullptr) {
    zvFwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const os::ReplaceResult written = os::ReplaceFile(fileName, text);
  if (written == os::ReplaceResult::kOk) return 0;
  std::printf(written == os::ReplaceResult::kNoTemporary ? "\ncan't open file: %s"
                                                          : "\ncan't write file: %s",
              fileName);
  bnf::SetParseStatus(BNF_CANNOT_OPEN);
  return BNF_CANNOT_OPEN;
}

bool SameValue(bnfObjTable* a, bnfObject* x, bnfObjTable* b, bnfObject* y) {
  std::string vx, vy;
  bool nx, ny;
  const bool hx = ValueText(a, x, &vx, &nx), hy = ValueText(b, y, &vy, &ny);
  if (hx != hy) return false;
  if (KwType(a, x) == KW_REALTOK)
    return x->Dlink && y->Dlink &&
           *static_cast<double*>(x->Dlink) == *static_cast<double*>(y->Dlink);
  if (KwType(a, x) == KW_STRTOK || KwType(a, x) == KW_IDENT)
    return std::strcmp(x->Dlink ? static_cast<const char*>(x->Dlink) : "",
                       y->Dlink ? static_cast<const char*>(y->Dlink) : "") == 0;
  return vx == vy;
}

}  // namespace

int bnfWriteTree(bnfObjTable* t, const char* fileName) {
  bnfTraceV = 1;
  StreamSink sink{t, {}};
  if (bnfObject* root = bnfRoot(t, nullptr)) Walk(t, root, 0, sink);
  if (!sink.out.empty()) sink.out += '\n';
  return Emit(fileName, sink.out);
}

int bnfWriteTreeWrapped(bnfObjTable* t, const char* fileName, int width) {
  bnfTraceV = 1;
  WrappedSink sink{t, width, {}, {}};
  if (bnfObject* root = bnfRoot(t, nullptr)) Walk(t, root, 0, sink);
  sink.Flush();
  return Emit(fileName, sink.out);
}

int bnfTreeToLines(bnfObjTable* t, bnfObject* o, int depth, kzDlistList* lines) {
  if (!Valid(t, o) || !lines) return -1;
  LinesSink sink{t, lines};
  Walk(t, o, depth, sink);
  return 0;
}

int bnfTreeEqual(bnfObjTable* a, bnfObject* x, bnfObjTable* b, bnfObject* y) {
  std::vector<std::pair<bnfObject*, bnfObject*>> todo{{x, y}};
  while (!todo.empty()) {
    auto [p, q] = todo.back();
    todo.pop_back();
    if (!Valid(a, p) || !Valid(b, q)) return 0;
    if (p->semId != q->semId || !SameValue(a, p, b, q)) return 0;
    bnfObject* pc = Valid(a, p->Clink) ? p->Clink : nullptr;
    bnfObject* qc = Valid(b, q->Clink) ? q->Clink : nullptr;
    for (; pc && qc; pc = Valid(a, pc->Nlink) ? pc->Nlink : nullptr,
                     qc = Valid(b, qc->Nlink) ? qc->Nlink : nullptr)
      todo.emplace_back(pc, qc);
    if (pc || qc) return 0;
  }
  return 1;
}
