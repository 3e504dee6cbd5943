// Console messages, the prompt, and the jov operations on the current block.
// Every object added goes into cur_block by its kind, with its update
// registered, and marks the block changed.
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/load/current_block_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_dates.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/texts/string_mode.h"
#include "os/os.h"
#include "runtime/kzmsg.h"
#include "sheetfiles/occurrence/new_attribute.h"

namespace {

// The prompt's answer: at most 95 characters and the terminator.
char g_answer[96];

// Adds the object to the current block with its update registered and marks
// the block changed.
template <class T>
T* AddToCurrent(T* o) {
  block* b = q_get_block();
  // Without a current block the object is handed back unadded; the adders below test for a block
  // before they allocate, so none of them gets that far.
  if (b == nullptr || o == nullptr) return o;
  b->AddObject(o, true);
  q_set_changed_flag(nullptr);
  return o;
}

// Widened to 64 bits before subtracting: -2000000000 and 2000000000 are 4000000000 apart, which an
// int32_t difference could not hold.
int64_t Distance(int32_t a, int32_t b) { return std::llabs(int64_t{a} - b); }

}  // namespace

// ---- Messages and prompts ----

int Qrl::SheetFiles::PrintMessageVa(int number, va_list args) {
  const char* text = kzMsgFormatVa(get_msg_file(), number, args);
  // The count includes the line end, so a message without text prints an empty line and gives 1.
  const int n = std::printf("%s\n", text != nullptr ? text : "");
  std::fflush(stdout);
  return n;
}

int qjPrintMsg(int number, ...) {
  va_list args;
  va_start(args, number);
  const int n = Qrl::SheetFiles::PrintMessageVa(number, args);
  va_end(args);
  return n;
}

int qjConsolePrint(const char* text, int level) {
  if (level == 2 || q_quiet == 0) {
    std::printf("%s\n", text != nullptr ? text : "");
    std::fflush(stdout);
  }
  return 1;
}

void qjQuietPrint(const char* text) {
  if (q_quiet != 0) return;
  std::printf("%s\n", text != nullptr ? text : "");
  std::fflush(stdout);
}

const char* qjAsk(const char* question) {
  std::printf("%s ? ", question != nullptr ? question : "");
  std::fflush(stdout);
  std::FILE* in = os::StandardInput();
  size_t n = 0;
  int c = EOF;
  bool any = false;
  while (in != nullptr && (c = std::fgetc(in)) != EOF) {
    // Set by an empty line too: that answers with an empty string, while "no" is kept for input
    // that ends, or is missing, before any character.
    any = true;
    if (c == '\n') break;
    // Characters past the 95th are still read up to the line end and dropped, or they would be
    // taken as the answer to the next prompt.
    if (n < sizeof g_answer - 1) g_answer[n++] = static_cast<char>(c);
  }
  if (!any) {
    std::strcpy(g_answer, "no");
    return g_answer;
  }
  if (n > 0 && g_answer[n - 1] == '\r') --n;
  g_answer[n] = '\0';
  return g_answer;
}

int q_putline(const char*) { return 0; }

// ---- Adding to the current block ----

simple_object* jovBlockAddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (q_get_block() == nullptr) return nullptr;
  simple_object* box = q_alloc_box();
  point* corners = q_add_point(x1, y1, q_add_point(x2, y2, nullptr));
  // The box gets its own copy of the ordered corners, so the working points can be freed right
  // after.
  box->SetPoints(q_copy_points(q_sort_box_points(corners)));
  q_free_points(corners);
  return AddToCurrent(box);
}

pin* jovBlockAddPin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  block* b = q_get_block();
  if (b == nullptr) return nullptr;
  pin* p = q_alloc_pin();
  p->SetId(q_get_next_id(b));
  p->SetPinFlags(p->GetPinFlags() & ~pin::kPassThroughBit);
  p->SetFirstEnd(x1, y1);
  p->SetSecondEnd(x2, y2);
  // Needs the inner end set above, and runs before the pin is added, so the extents are read
  // without the new pin in the block.
  jovPinSide(b, p);
  return AddToCurrent(p);
}

text* jovPinAddLabel(pin* p, const char* label) {
  if (p == nullptr || q_get_block() == nullptr) return nullptr;
  text* t = q_alloc_label();
  const std::string value = label != nullptr ? label : "";
  // qjSetString is handed a writable, terminated buffer instead of the caller's constant text; a
  // null label becomes an empty one.
  std::vector<char> copy(value.begin(), value.end());
  copy.push_back('\0');
  qjSetString(t, copy.data(), 0, p->GetBlock());
  p->LinkText(t);
  return AddToCurrent(t);
}

component* jovBlockAddComp(block* symbol, const char* value) {
  block* b = q_get_block();
  if (b == nullptr) return nullptr;
  component* c = q_alloc_comp();
  c->SetScale(1.0f);
  c->SetStretch(1.0, 1.0);
  c->SetId(q_get_next_id(b));
  c->SetSymbol(symbol);
  qjSetCompDate(c, symbol != nullptr ? symbol->GetRevision() : nullptr);
  qjSetCompOod(c, 0);
  AddToCurrent(c);
  // The records follow the symbol's pins, so the symbol has to be set by now.
  q_add_comp_cnts(c);
  q_set_comp_mbb(c);
  if (value != nullptr && *value != '\0') {
    // A value of R5 becomes the attribute text REFDES=R5 on the new instance.
    const std::string refdes = std::string("REFDES=") + value;
    qjJovAAttribute(b, refdes.c_str(), c, nullptr, 0);
  }
  return c;
}

net* jovBlockAddNetToPin(component* c, connection* cnt, int32_t x, int32_t y) {
  block* b = q_get_block();
  if (b == nullptr || c == nullptr || cnt == nullptr || cnt->p == nullptr) return nullptr;
  net* n = q_alloc_net();
  n->SetId(q_get_next_id(b));
  AddToCurrent(n);
  int32_t px = 0, py = 0;
  // The net has to end where the pin lies on the sheet, so the pin's point is first taken through
  // the instance's placement.
  jovCompPinPoint(c, cnt, &px, &py);
  joint* pinJoint = q_new_joint(n, px, py);
  joint* end = q_new_joint(n, x, y);
  end->SetType(JOINT_END);
  q_new_segment(n, end, pinJoint, 0);
  pinJoint->Connect(cnt, c, n);
  return n;
}

int jovObjectAddText(object* owner, text* t) {
  // The cast gives null for a null owner as well as for one of an unrelated class. The result is 0
  // either way, so it does not tell whether the text was linked.
  auto* ncp = dynamic_cast<net_comp_or_pin*>(owner);
  if (ncp == nullptr || t == nullptr) return 0;
  ncp->LinkText(t);
  // A text already in the block is not added twice; an owner outside any block only gets the link.
  if (block* b = ncp->GetBlock(); b != nullptr && !b->IsContained(t)) b->AddObject(t, true);
  return 0;
}

// ---- Removing ----

int jovBlockDelObjectIf(object* o) {
  block* b = q_get_block();
  if (b == nullptr || o == nullptr || !b->IsContained(o)) return 0;
  b->RemoveObject(o);
  return 1;
}

void jovBlockDelObject(object* o) { jovBlockDelObjectIf(o); }

int jovBlockDelPin(pin* p) {
  if (p == nullptr) return 0;
  // Deleting takes a text out of the block without freeing it, so the loop can still ask it for
  // the next one.
  for (text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) jovBlockDelObjectIf(t);
  jovBlockDelObjectIf(p);
  return 0;
}

// ---- Pins ----

int jovPinSide(block* b, pin* p) {
  if (b == nullptr || p == nullptr) return 1;
  int32_t x1, y1, x2, y2;
  b->GetExtents(x1, y1, x2, y2);
  // The order matches the codes below. With extents (0, 0) to (100, 50) and the inner end at (10,
  // 20) the distances are 10, 90, 20 and 30, so the first wins and the side is 2.
  const int64_t d[4] = {Distance(p->GetX2(), x1), Distance(p->GetX2(), x2), Distance(p->GetY2(), y1),
                        Distance(p->GetY2(), y2)};
  const int8_t codes[4] = {2, 3, 1, 0};
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (d[i] < d[best]) best = i;
  }
  p->SetSide(codes[best]);
  return 1;
}

void jovCompPinPoint(component* c, const pin* p, int32_t* x, int32_t* y) {
  int32_t px = p != nullptr ? p->GetX2() : 0, py = p != nullptr ? p->GetY2() : 0;
  if (c != nullptr) {
    // The placement must be popped again, or later t_point calls would go through this instance
    // too.
    q_push_comp_tr(c);
    t_point(&px, &py);
    q_pop_comp_tr(c);
  }
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
}

void jovCompPinPoint(component* c, connection* cnt, int32_t* x, int32_t* y) {
  jovCompPinPoint(c, cnt != nullptr ? cnt->p : nullptr, x, y);
}
