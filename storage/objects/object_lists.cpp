// Object-list files.
//
// The writer builds each object's lines in one buffer and hands it to the
// stream when it grows large, so a list of any size is written in one pass.
// The reader parses the whole file with the definition-language parser and
// walks the tree it builds: a form that lacks a known class, breaks a class
// rule, holds over-long texts or nests deeper than OZM_LIST_MAX_DEPTH is
// skipped, never trusted.
#include "storage/objects/object_lists.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzformat.h"
#include "runtime/zvos.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/versions.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"
#include "storage/deflang/bnf_walk_internal.h"
#include "storage/listings/listings.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_files.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/tree_walks.h"

namespace {

// Turns objects into nested, parenthesised text and builds objects from such text again. For
// writing, WriteObjects walks the tree and WriteItems adds each object's lines to a ListWriter,
// whose last Flush gives the verdict. For reading, ParseList parses the stream and checks the
// header, then ReadObjects hands each object form to ListReader::ReadObject, which creates, opens
// and fills one object before it recurses into the nested forms. A form that cannot be used is
// dropped without failing the whole list. The two counters below are process-wide state shared by
// all calls.
constexpr int kMaxIndent = 69;
constexpr int kMaxAncestors = 256;
// A threshold, not a limit: the buffer is written out once it holds 65536 bytes or more, so the
// last text added may take it past that size.
constexpr size_t kFlushAt = 1 << 16;

int g_objectNumber = 0;  // numbering of written objects, restarted per file
// Unlike the number above, this one is not restarted for each list; it keeps adding up.
int g_objectsRead = 0;

// The five object flags that lists keep, with their property names.
constexpr struct {
  uint32_t flag;
  const char* name;
} kListFlags[] = {{ozmiFlagNOCLOSE, "ozmFlagNOCLOSE"},
                  {ozmiFlagLISTOBJ, "ozmFlagLISTOBJ"},
                  {ozmFlagHIDDEN, "ozmFlagHIDDEN"},
                  {ozmFlagNOLOCK, "ozmFlagNOLOCK"},
                  {ozmFlagFROZEN, "ozmFlagFROZEN"}};
// Must name the same flags as kListFlags. The reader clears these bits before it sets those the
// list names, so a flag present only in the table would stay set on an object whose list entry
// leaves it out.
constexpr uint32_t kListFlagBits =
    ozmiFlagNOCLOSE | ozmiFlagLISTOBJ | ozmFlagHIDDEN | ozmFlagNOLOCK | ozmFlagFROZEN;

// ---- Writing ----

class ListWriter {
 public:
  // The stream is borrowed and never closed here. There is no flush on destruction, so the caller
  // has to end with Flush or the buffered rest is lost.
  explicit ListWriter(FILE* stream) : stream_(stream) {}
  // A copy would hold the same pending text and write it a second time.
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  void Text(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Line(int indent, const std::string& text) {
    buffer_.append(static_cast<size_t>(indent), ' ');
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // False when any write failed.
  bool Flush() {
    // A short write counts as a failure, and failure sticks: later calls answer false even when
    // their own write succeeds. Checking only the last Flush is therefore enough.
    if (!buffer_.empty() && zvFwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
      failed_ = true;
    // Emptied after a failed write as well, so a full disk does not make the buffer grow with the
    // rest of the tree.
    buffer_.clear();
    return !failed_;
  }

 private:
  FILE* stream_;
  std::string buffer_;
  bool failed_ = false;
};

std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

const char* ObjTypeWord(int type) {
  switch (type) {
    case ozmTypeNULL:
      return "ozmTypeNULL";
    case ozmTypeCOMPOSITE:
      return "ozmTypeCOMPOSITE";
    case ozmTypePRIMITIVE:
      return "ozmTypePRIMITIVE";
    default:
      return "ozmTypeUNKNOWN";
  }
}

// Types outside the four named ones are written as ozmPhysTypeNULL. ReadObject has no case for
// that word, so it acts on reading as if the item were absent.
const char* PhysTypeWord(int type) {
  switch (type) {
    case ozmPhysTypeDIR:
      return "ozmPhysTypeDIR";
    case ozmPhysTypeFILE:
      return "ozmPhysTypeFILE";
    case ozmPhysTypeMEGA:
      return "ozmPhysTypeMEGA";
    case ozmPhysTypePSEUDO:
      return "ozmPhysTypePSEUDO";
    default:
      return "ozmPhysTypeNULL";
  }
}

// The path item of a listed object by its class's rule; false: none.
bool PathText(const ozmiObject* obj, std::string& out) {
  const int rule = obj->cls->relPath;
  const char* path = obj->physPath != nullptr ? obj->physPath : "";
  if (rule == 0 || rule == ozmRelPathABSOLUTE) {
    out = path;
    return true;
  }
  // True for exactly one bit between 0x2 and 0x100: 0x40 & 0x3f is 0 and passes, while 0x60 & 0x5f
  // is 0x40 and the object gets no path item.
  const bool single = rule >= 0x2 && rule <= 0x100 && (rule & (rule - 1)) == 0;
  if (!single) return false;
  // Only the last part of the path is kept, so "C:\lib\top\a.dat" gives "a.dat", which is then
  // joined to the class's subdirectory. A path without a separator is used whole.
  const char* sep = std::strrchr(path, '\\');
  const char* file = sep != nullptr ? sep + 1 : path;
  const char* joined = ozmJoinPath(nullptr, obj->cls->defSubdir, file, nullptr, 0);
  out = joined != nullptr ? joined : file;
  return true;
}

// Whether a class of a filter admits the object's class.
bool Admits(const ClassTable* candidate, const ClassTable* cls) {
  // Filters the storage manager makes exclude physical type 0.
  if (candidate == nullptr || candidate->physType == 0) return false;
  return candidate == ozmiGlobals.classWild || candidate == cls;
}

// Whether the object passes its parent's filters.
bool PassesFilters(const ozmiObject* obj) {
  const ozmiObject* parent = obj->parent;
  // Without filters on the parent everything passes, hidden objects included; the hidden flags
  // count only once filters exist.
  if (ozmiKindOf(parent) != ozmiKindOBJECT || parent->filters == nullptr) return true;
  if ((obj->flags & ozmFlagHIDDEN) || (obj->cls->flags & ozmFlagHIDDEN)) return false;
  for (const Filter* f = parent->filters; f != nullptr; f = f->next) {
    // Only the classes of a filter decide here; its name, modifier and version patterns are not
    // looked at. The const_cast merely fits the callback's void pointer, and the object is not
    // changed.
    const int admitted = ozmiForEachFilterClass(
        f,
        [](ClassTable* cls, void* arg) -> int {
          return Admits(cls, static_cast<const ozmiObject*>(arg)->cls) ? 1 : 0;
        },
        const_cast<ozmiObject*>(obj));
    if (admitted) return true;
  }
  return false;
}

void WriteItems(ListWriter& w, ozmiObject* obj, int indent, uint32_t mask) {
  const int in = indent + 3;
  const ClassTable* cls = obj->cls;
  if (mask & ozmListCLASS) w.Line(in, "(objectClass " + Quoted(cls->name) + ")");
  if ((mask & ozmListNAME) && obj->name != nullptr)
    w.Line(in, "(objectName " + Quoted(obj->name) + ")");
  if ((mask & ozmListMODIFIER) && obj->modifier != nullptr)
    w.Line(in, "(objectModifier " + Quoted(obj->modifier) + ")");
  if ((mask & ozmListVERSION) && obj->version != 0)
    w.Line(in, "(objectVersion " + std::to_string(obj->version) + ")");
  if (mask & ozmListTYPE) w.Line(in, std::string("(objectType ") + ObjTypeWord(cls->objType) + ")");
  // Written only where it differs from the class's type. On reading, a missing item leaves the
  // type the new object already has.
  if ((mask & ozmListPHYS_TYPE) && obj->physType != cls->physType)
    w.Line(in, std::string("(physType ") + PhysTypeWord(obj->physType) + ")");
  if (mask & ozmListSTATE) {
    const bool locked = obj->fileId != nullptr && obj->fileId->lock != nullptr;
    w.Line(in, std::string("(objectState") +
                   (obj->state == ozmStateOPEN ? " ozmStateOPEN" : " ozmStateNOTOPEN") +
                   (locked ? " ozmStateLOCKED" : " ozmStateUNLOCKED") + ")");
  }
  if (mask & ozmListMODE) {
    const char* word = "ozmModeNONE";
    // The write bit is tested first, so an object open for both is listed as read-write. One that
    // is not open keeps ozmModeNONE, which the reader passes over, leaving its mode at
    // ozmModeKEEP.
    if (obj->state == ozmStateOPEN && (obj->openMode & ozmModeWRITE)) {
      word = "ozmModeREAD_WRITE";
    } else if (obj->state == ozmStateOPEN && (obj->openMode & ozmModeREAD)) {
      word = "ozmModeREAD";
    }
    w.Line(in, std::string("(objectMode ") + word + ")");
  }
  std::string path;
  if ((mask & ozmListPATH) && PathText(obj, path)) w.Line(in, "(objectPath " + Quoted(path.c_str()) + ")");
  if (mask & ozmListCREATED) {
    // The time goes out twice: the decimal number is what ParseTime reads back, and the text after
    // it is for people, since the reader takes only the first child.
    const int32_t time = ozmiObjModTime(obj);
    w.Line(in, "(created \"" + std::to_string(time) + "\" " + Quoted(ozmTimeText(time)) + ")");
  }
  // The flags follow the name bit, not the properties bit, and carry no value. They share the
  // property form with real properties, and the reader tells them apart by their names in
  // kListFlags.
  if (mask & ozmListNAME)
    for (const auto& f : kListFlags)
      if (obj->flags & f.flag) w.Line(in, std::string("(property ") + f.name + ")");
  if (mask & ozmListPROPERTIES)
    for (const Property* p = obj->props; p != nullptr; p = p->next)
      w.Line(in, std::string("(property ") + (p->name ? p->name : "") + " " + Quoted(p->value) + ")");
  if (mask & ozmListRELATIONS) {
    for (const ObjRel* r = obj->relations; r != nullptr; r = r->next) {
      w.Line(in, std::string("(relation ") + (r->relation && r->relation->name ? r->relation->name : ""));
      for (const ObjList* e = r->objects; e != nullptr; e = e->next) {
        // A live target is named by its reference text as of now; the stored text serves when
        // there is no object or no reference text could be made. The made text is owned here and
        // freed after the line is written.
        char* ref = e->obj != nullptr ? ozmRefText(e->obj, nullptr) : nullptr;
        w.Line(indent + 6, "(target " + Quoted(ref != nullptr ? ref : e->refText) + ")");
        qStringFree(ref);
      }
      w.Line(3, ")");
    }
  }
}

// Answers the given object itself if it passes, so callers hand in firstChild or younger, never
// the object they have just dealt with.
ozmiObject* NextPassing(ozmiObject* obj) {
  while (obj != nullptr && !PassesFilters(obj)) obj = obj->younger;
  return obj;
}

// Depth 23 gives 69 columns and depth 24, which would be 72, stays at 69. Items and targets still
// go 3 and 6 columns further.
int IndentOf(int depth) { return depth * 3 > kMaxIndent ? kMaxIndent : depth * 3; }

// Writes the object at the depth with (by the mask) its children, then its
// following siblings. An explicit stack walks the children, so any depth of
// tree is safe.
void WriteObjects(ListWriter& w, ozmiObject* first, int depth, uint32_t mask) {
  // One object whose form is still open. nextChild is already filtered, and null means that only
  // the closing parenthesis is left to write.
  struct Frame {
    ozmiObject* obj;
    int depth;
    ozmiObject* nextChild;
  };
  std::vector<Frame> stack;
  auto open = [&](ozmiObject* obj, int d) {
    // Opens a form that is closed only when the object's frame is popped, after its last child;
    // nested forms land between the two.
    w.Line(IndentOf(d), "(object object" + std::to_string(++g_objectNumber));
    WriteItems(w, obj, IndentOf(d), mask);
    stack.push_back({obj, d, (mask & ozmListCHILDREN) ? NextPassing(obj->firstChild) : nullptr});
  };
  // When filters reject the first object, the list starts at its next passing sibling, or stays
  // empty if siblings were not asked for.
  ozmiObject* top = PassesFilters(first) ? first
                    : (mask & ozmListSIBLINGS) ? NextPassing(first->younger)
                                               : nullptr;
  while (top != nullptr) {
    open(top, depth);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (ozmiObject* child = f.nextChild) {
        // The frame moves on to its next child before the present one is pushed. Doing it
        // afterwards could write through a reference into storage the vector has given up.
        f.nextChild = NextPassing(child->younger);
        const int d = f.depth + 1;
        open(child, d);  // may move the stack: f is not used after this
        continue;
      }
      w.Line(IndentOf(f.depth), ")");
      stack.pop_back();
    }
    // The siblings bit matters only at this top level; among children, every passing sibling is
    // listed anyway.
    top = (mask & ozmListSIBLINGS) ? NextPassing(top->younger) : nullptr;
  }
}

// Header and end hang on separate mask bits, so one list can be put together by several calls on
// the same stream. Each call numbers its objects from 1 again.
int WriteList(FILE* stream, ozmiObject* obj, const char* listName, uint32_t mask) {
  ListWriter w(stream);
  g_objectNumber = 0;
  if (mask & ozmListHEADER) {
    w.Line(0, std::string("(objectList  ") + (listName != nullptr ? listName : "list"));
    w.Line(3, Quoted(ozmCurrentVersion()));
  }
  WriteObjects(w, obj, 1, mask);
  if (mask & ozmListEND) w.Line(0, ")");
  return w.Flush() ? ozmStSUCCESS : ozmStFAILURE;
}

}  // namespace

int ozmWriteObjectList(ozmiObject* listFile, ozmiObject* obj, const char* listName,
                       uint32_t mask) {
  // A bad list file answers the general failure, whereas a bad object answers its own handle
  // status, so the caller can tell the two apart.
  if (ozmiCheckHandle(listFile, ozmiTypeOBJECT) != ozmStSUCCESS) return ozmStFAILURE;
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (ozmiReopenObj(listFile, 0, ozmModeREAD_WRITE | ozmModeCREATE | ozmModeLOCK) != ozmStSUCCESS)
    return ozmStFAILURE;
  // The stream is asked for only after the reopen for writing, so that it is the one belonging to
  // the new open.
  return ozmiWriteObjectListTo(ozmObjGetStream(listFile), obj, listName, mask);
}

int ozmiWriteObjectListTo(FILE* stream, ozmiObject* obj, const char* listName, uint32_t mask) {
  if (stream == nullptr) return ozmStFAILURE;
  const int st = WriteList(stream, obj, listName, mask);
  // The stream is flushed even when writing the list failed, and success needs both. The stream
  // stays open and remains the caller's.
  return zvFflush(stream) == 0 ? st : ozmStFAILURE;
}

int ozmWriteObjectTreeFile(const char* path, ozmiObject* obj, uint32_t mask) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  int ancestors = 0;
  // Bounds the walk up the tree, so a parent chain that ran in a circle would end here with
  // ozmStINTERNAL. It comes before the file is opened for writing, so a refused object leaves an
  // earlier file as it was.
  for (const ozmiObject* p = obj->parent; p != nullptr; p = p->parent)
    if (++ancestors > kMaxAncestors) return ozmStINTERNAL;
  FILE* stream = path != nullptr ? zvFopen(path, "w") : nullptr;
  if (stream == nullptr) return ozmStFILE_OPEN;
  ListWriter w(stream);
  g_objectNumber = 0;
  w.Line(0, std::string("(objectList  list ") + Quoted(ozmCurrentVersion()));
  // The object's place: one entry that holds it, so the file nests as read.
  w.Line(3, "(object object" + std::to_string(++g_objectNumber));
  // Children and siblings are always added to the caller's mask. The walk starts at the object, so
  // its younger siblings are written along with it but its older ones are not. Depth 2 puts them
  // inside the enclosing entry.
  WriteObjects(w, obj, 2, mask | ozmListCHILDREN | ozmListSIBLINGS);
  w.Line(4, ")");
  w.Line(0, ")");
  const bool ok = w.Flush();
  // Kept apart from the test below, because a short-circuited condition would leave the stream
  // open after a failed flush. Closing can also report a late write error, so its result counts as
  // well.
  const bool closed = zvFclose(stream) == 0;
  return ok && closed ? ozmStSUCCESS : ozmStFAILURE;
}

// ---- Reading ----

namespace {

// The text of a form's first child (string or identifier), or null.
const char* FirstText(bnfObjTable* t, bnfObject* form) {
  const char* text = nullptr;
  bnfFirstText(t, form, &text);
  return text;
}

// Answers -1 when there is no literal or the lookup reports a status; the callers then keep their
// default as if the item were missing.
int FirstLiteral(bnfObjTable* t, bnfObject* form) {
  int keyword = -1;
  int st = 0;
  return bnfFirstLiteral(t, form, &keyword, &st) != nullptr && st == 0 ? keyword : -1;
}

// A text the reader may keep: present, not empty, and shorter than limit.
bool Usable(const char* text, size_t limit) {
  // The limit counts the closing null: with a limit of 8, seven characters pass and eight do not.
  return text != nullptr && *text != '\0' && std::strlen(text) < limit;
}

// Decimal seconds as a 32-bit time; false (time unchanged) for anything else.
bool ParseTime(const char* text, int32_t* time) {
  if (text == nullptr) return false;
  int64_t value = 0;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Tested after every digit, so the 64-bit value never gets near overflow: it is at most
    // 2147483647 before the next multiplication. "2147483648" is refused at its last digit, and so
    // is "-2147483648", because the sign is applied only at the end.
    if (value > INT32_MAX) return false;
  }
  *time = static_cast<int32_t>(negative ? -value : value);
  return true;
}

struct ListReader {
  bnfObjTable* t;
  SchemaTable* schema;
  std::string listDir;  // the directory of the list file, no trailing "\"

  // The completed path of a form by the class's rule; false: no path.
  bool CompletePath(const ClassTable* cls, ozmiObject* parent, const char* given,
                    const char* name, const char* modifier, std::string& out) const {
    std::string path;
    // A path given in the list wins; otherwise the file name is composed from the name and
    // modifier. The class's rule then decides what that text is relative to.
    if (given != nullptr) {
      path = given;
    } else {
      const char* file = ozmComposePath(nullptr, name, modifier, 0);
      path = file != nullptr ? file : "";
    }
    const int rule = cls->relPath;
    if (rule == 0 || rule == ozmRelPathABSOLUTE) {
      out = path;
    } else if (rule == ozmRelPathPARENT || rule == ozmRelPathGRANDPARENT) {
      // Relative rules need a live object to start from, so a grandparent rule directly below the
      // top of the tree yields no path.
      const ozmiObject* base = rule == ozmRelPathPARENT ? parent : parent->parent;
      if (ozmiKindOf(base) != ozmiKindOBJECT) return false;
      const char* joined = ozmJoinPath(base->physPath, nullptr, path.c_str(), nullptr, 0);
      if (joined == nullptr) return false;
      out = joined;
    } else if (rule == ozmRelPathABSMETA) {
      // This rule uses the directory of the list file itself, and a path given in the form is
      // ignored.
      out = listDir;
    } else {
      return false;
    }
    return out.size() < ZV_PATH_MAX;
  }

  // Reads one object form under the parent; nested forms below it.
  void ReadObject(ozmiObject* parent, bnfObject* form, int depth) {
    // Top-level forms count as depth 1. The limit also bounds the recursion, so deeply nested
    // input cannot exhaust the stack.
    if (depth > OZM_LIST_MAX_DEPTH) return;
    int physType = -1;
    uint32_t mode = ozmModeKEEP;
    int32_t created = 0;
    zvTimer(0, &created);  // the current local time
    ClassTable* cls = nullptr;
    const char* name = nullptr;
    const char* modifier = nullptr;
    const char* path = nullptr;
    int keyword = -1;
    // The form is walked three times. This first pass only collects what is needed to create the
    // object; properties, relations and nested objects need it to exist and wait for the later
    // passes. Items may therefore come in any order, and of a repeated name, modifier or path the
    // last one counts.
    for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
         c = bnfNextSibling(t, c, &keyword, nullptr)) {
      switch (KeywordOf(t, c)) {
        case BNFK_physType:
          switch (FirstLiteral(t, c)) {
            case BNFK_ozmPhysTypeDIR: physType = ozmPhysTypeDIR; break;
            case BNFK_ozmPhysTypeFILE: physType = ozmPhysTypeFILE; break;
            case BNFK_ozmPhysTypeMEGA: physType = ozmPhysTypeMEGA; break;
            case BNFK_ozmPhysTypePSEUDO: physType = ozmPhysTypePSEUDO; break;
            default: break;
          }
          break;
        case BNFK_created:
          // A time that is no 32-bit decimal number keeps the default.
          ParseTime(FirstText(t, c), &created);
          break;
        case BNFK_objectClass:
          if (const char* text = FirstText(t, c)) cls = ozmiFindClass(schema, text);
          break;
        case BNFK_objectName:
          name = FirstText(t, c);
          break;
        case BNFK_objectModifier:
          modifier = FirstText(t, c);
          break;
        case BNFK_objectPath:
          path = FirstText(t, c);
          break;
        case BNFK_objectMode: {
          const int word = FirstLiteral(t, c);
          if (word == BNFK_ozmModeREAD_WRITE) mode = ozmModeREAD_WRITE;
          if (word == BNFK_ozmModeREAD) mode = ozmModeREAD;
          break;
        }
        default:
          break;
      }
    }
    // An empty text is treated as a missing one, so it does not trip the Usable test below and
    // drop the object.
    if (name != nullptr && *name == '\0') name = nullptr;
    if (modifier != nullptr && *modifier == '\0') modifier = nullptr;
    if (cls == nullptr) return;
    // The force setting lifts only the rule on which class may sit under which; an unknown class
    // is still dropped, together with everything nested in it.
    if (!ozmiGlobals.force && !ozmiClassMayBeChild(cls, parent->cls)) return;
    if ((name != nullptr && !Usable(name, OZM_NAME_MAX)) ||
        (modifier != nullptr && !Usable(modifier, OZM_NAME_MAX)) ||
        (path != nullptr && std::strlen(path) >= ZV_PATH_MAX))
      return;

    std::string completed;
    char* resolved = nullptr;
    // Where no path can be completed, or it comes out empty, resolved stays null and the object is
    // created without one.
    if (CompletePath(cls, parent, path, name, modifier, completed) && !completed.empty())
      ozmResolvePath(completed.c_str(), cls->physType, &resolved);
    int st = 0;
    ozmiObject* obj = ozmiNewObj(parent, cls, name, modifier, 0, resolved, -1, &st);
    qStringFree(resolved);
    if (obj == nullptr) return;
    // The call may answer another record than the one passed in, so only its result is used from
    // here on.
    obj = ozmiOpenOrReopen(obj, mode, &st);
    if (obj == nullptr) return;
    // An object still new after the open is not kept: it is freed, and its properties, relations
    // and nested forms are never read.
    if (obj->state == ozmStateNEW) {
      ozmiFreeObj(obj);
      return;
    }

    // Either the time from the list or, when that item was missing or unreadable, the time at
    // which this form was read.
    obj->timeStamp = created;
    uint32_t flags = 0;
    for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
         c = bnfNextSibling(t, c, &keyword, nullptr)) {
      const int k = KeywordOf(t, c);
      if (k == BNFK_property) {
        const char* prop = FirstText(t, c);
        if (prop == nullptr) continue;
        bool isFlag = false;
        for (const auto& f : kListFlags)
          if (std::strcmp(prop, f.name) == 0) {
            flags |= f.flag;
            isFlag = true;
          }
        // Flag words are gathered and applied together below; they must not be stored as ordinary
        // properties as well.
        if (isFlag) continue;
        const char* value = nullptr;
        bnfObject* first = bnfFirstChild(t, c, nullptr, nullptr);
        // The value is the text after the property's name. If there is none, value stays null and
        // the property is set without one.
        if (first != nullptr) bnfNextText(t, first, &value);
        if (value != nullptr && std::strlen(value) > OZM_PROP_VALUE_MAX) continue;
        ozmiPropSet(&obj->props, prop, value, 1);
      } else if (k == BNFK_relation) {
        ReadRelation(obj, c);
      }
    }
    // Counted once the object is open, so forms that were skipped do not show in the total.
    ++g_objectsRead;
    if (physType >= 0) obj->physType = physType;
    // The list decides all of the kept flags: an object that was hidden, with a list naming only
    // ozmFlagFROZEN, ends frozen and no longer hidden. Other bits stay as they are.
    obj->flags = (obj->flags & ~kListFlagBits) | flags;

    const uint32_t savedMode = obj->openMode;
    // These bits are set only while the nested forms are read. The whole old mode is put back
    // afterwards, because simply clearing them would lose any that were set before.
    obj->openMode |= 0x802u;
    for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
         c = bnfNextSibling(t, c, &keyword, nullptr))
      if (KeywordOf(t, c) == BNFK_object && ozmiKindOf(obj) == ozmiKindOBJECT)
        ReadObject(obj, c, depth + 1);
    // Reading a nested form may end with this record no longer being a live object, so its kind is
    // tested before each child and again before the mode is written back.
    if (ozmiKindOf(obj) == ozmiKindOBJECT) obj->openMode = savedMode;
  }

  void ReadRelation(ozmiObject* obj, bnfObject* form) {
    const char* name = FirstText(t, form);
    Relation* relation = name != nullptr ? ozmiFindRelation(obj->cls, name) : nullptr;
    // A relation the object's class does not know is dropped with all its targets.
    if (relation == nullptr) return;
    int st = 0;
    ObjRel* rel = ozmiNewObjRel(obj, relation, &st);
    if (rel == nullptr) return;
    int keyword = -1;
    for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
         c = bnfNextSibling(t, c, &keyword, nullptr)) {
      // Relation instances keep no properties of their own: only targets.
      if (KeywordOf(t, c) != BNFK_target) continue;
      const char* target = FirstText(t, c);
      // Targets are recorded as text and not looked up here, so a list may refer to objects that
      // come later in it.
      if (Usable(target, ZV_PATH_MAX)) ozmiObjRelAddText(rel, target);
    }
  }
};

struct TableGuard {
  bnfObjTable* t;
  ~TableGuard() {
    if (t != nullptr) {
      // The table only borrows the stream, which belongs to the list object or to the caller's
      // guard, so it is detached before the table is freed.
      t->stream = nullptr;
      bnfFreeObjTable(t);
    }
  }
};

}  // namespace

namespace {

// Parses the stream into the guard's table and checks the header against
// the list name: 0 with the objectList form in *root, or the status.
int ParseList(TableGuard& guard, FILE* stream, const char* listName, bnfObject** root) {
  // Handed to the guard at once, so every early return below still frees the table.
  guard.t = bnfNewObjTable(&bnfGrammar);
  bnfObjTable* t = guard.t;
  if (t == nullptr) return ozmStFAILURE;
  t->stream = stream;
  if (bnfParseFile(t) != 0) return ozmStFAILURE;
  int keyword = -1;
  *root = bnfRoot(t, &keyword);
  if (*root == nullptr || KeywordOf(t, *root) != BNFK_objectList) return ozmStFAILURE;
  bnfObject* nameItem = bnfFirstChild(t, *root, &keyword, nullptr);
  const char* name = nullptr;
  if (nameItem != nullptr) bnfGetText(t, nameItem, &name);
  // The caller's name is the pattern and the file's name the text: "cell*" accepts a list called
  // "CELLS". A null list name accepts every list, and a missing name in the file is compared as an
  // empty text.
  if (!ozmMatch(listName != nullptr ? listName : "*", name != nullptr ? name : "", ozmFlagNOCASE))
    return ozmStLIST_NAME;
  const char* version = nullptr;
  if (nameItem == nullptr || bnfNextString(t, nameItem, &version) == nullptr) return ozmStFAILURE;
  if (!ozmMatch("*", version, ozmFlagNOCASE)) return ozmStLIST_VERSION;
  return ozmStSUCCESS;
}

// The directory of an engine path, without its trailing "\".
std::string DirOf(const char* path) {
  if (path == nullptr) return {};
  const std::string p = path;
  // "C:\work\a.lst" gives "C:\work". Without a separator the result is empty, and ReadObject then
  // treats a path made from it as no path.
  const size_t sep = p.rfind('\\');
  return sep == std::string::npos ? std::string() : p.substr(0, sep);
}

// Reads the object forms among the children of `form` under the parent.
void ReadObjects(ListReader& reader, ozmiObject* parent, bnfObject* form) {
  int keyword = -1;
  for (bnfObject* c = bnfFirstChild(reader.t, form, &keyword, nullptr); c != nullptr;
       c = bnfNextSibling(reader.t, c, &keyword, nullptr))
    if (KeywordOf(reader.t, c) == BNFK_object && ozmiKindOf(parent) == ozmiKindOBJECT)
      reader.ReadObject(parent, c, 1);
}

// The first object form among the children of `form` (with an objectName
// when named is set), or null; *name its objectName.
bnfObject* FirstObjectForm(bnfObjTable* t, bnfObject* form, bool named, const char** name) {
  // *name is set anew for each object form tried but left alone when there is none, so callers
  // start it at null. Unless named is set, the first object form is answered with or without a
  // name.
  int keyword = -1;
  for (bnfObject* c = bnfFirstChild(t, form, &keyword, nullptr); c != nullptr;
       c = bnfNextSibling(t, c, &keyword, nullptr)) {
    if (KeywordOf(t, c) != BNFK_object) continue;
    *name = nullptr;
    for (bnfObject* i = bnfFirstChild(t, c, &keyword, nullptr); i != nullptr;
         i = bnfNextSibling(t, i, &keyword, nullptr))
      if (KeywordOf(t, i) == BNFK_objectName) *name = FirstText(t, i);
    if (*name != nullptr && **name == '\0') *name = nullptr;
    if (!named || *name != nullptr) return c;
  }
  return nullptr;
}

}  // namespace

int ozmReadObjectList(ozmiObject* parent, ozmiObject* listFile, const char* listName,
                      int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStFAILURE;
  if (ozmiCheckHandle(parent, ozmiTypeOBJECT) != ozmStSUCCESS ||
      ozmiCheckHandle(listFile, ozmiTypeOBJECT) != ozmStSUCCESS)
    return *status;
  FILE* stream = ozmObjGetStream(listFile);
  if (stream == nullptr || parent->cls == nullptr) return *status;
  TableGuard guard{nullptr};
  bnfObject* root = nullptr;
  *status = ParseList(guard, stream, listName, &root);
  if (*status != ozmStSUCCESS) return *status;
  ListReader reader{guard.t, parent->database != nullptr ? parent->database->schema : nullptr,
                    DirOf(listFile->physPath)};
  // Skipped forms do not change the status, so success means that the header was accepted, not
  // that every object was created.
  ReadObjects(reader, parent, root);
  return *status;
}

ozmiObject* ozmReadObjectListFile(const char* path, const char* listName, int* status) {
  status = ozmi::StatusOut(status);
  FILE* stream = path != nullptr ? zvFopen(path, "r") : nullptr;
  if (stream == nullptr) {
    *status = ozmStFILE_OPEN;
    return nullptr;
  }
  struct StreamGuard {
    FILE* f;
    ~StreamGuard() { zvFclose(f); }
  } closeIt{stream};
  // Declared after the stream guard and so destroyed before it: the table lets go of the stream
  // before the stream is closed.
  TableGuard guard{nullptr};
  bnfObject* root = nullptr;
  *status = ParseList(guard, stream, listName, &root);
  if (*status != ozmStSUCCESS) return nullptr;
  // The shape of a whole-tree file: an entry for the master (its name, or
  // none for the current one) holding the entry of a database.
  const char* masterName = nullptr;
  bnfObject* masterForm = FirstObjectForm(guard.t, root, false, &masterName);
  const char* dbName = nullptr;
  bnfObject* dbForm =
      masterForm != nullptr ? FirstObjectForm(guard.t, masterForm, true, &dbName) : nullptr;
  MasterTable* master = masterName != nullptr ? ozmiFindMaster(masterName) : ozmiGlobals.curMaster;
  if (dbForm == nullptr || master == nullptr) {
    *status = ozmStINTERNAL;
    return nullptr;
  }
  // The list is made under the named master for the time of the call.
  struct MasterScope {
    MasterTable* saved;
    ~MasterScope() { ozmiGlobals.curMaster = saved; }
  } scope{ozmiGlobals.curMaster};
  // The old master was saved in scope one step earlier; the guard puts it back on both returns
  // below, including the one for a list that could not be made.
  ozmiGlobals.curMaster = master;
  ozmiObject* list = ozmNewList(dbName, listName, status);
  if (list == nullptr) return nullptr;
  ListReader reader{guard.t, list->database->schema, DirOf(path)};
  ReadObjects(reader, list, dbForm);
  *status = ozmStSUCCESS;
  return list;
}

// A running total over all lists read so far; the count for one list is the difference between the
// values before and after reading it.
int ozmiObjectsRead(void) { return g_objectsRead; }
