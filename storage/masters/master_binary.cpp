// The binary master definition file: a portable binary file of counted lists
// in a fixed order, written from a master and read back into one.
//
// Reading decodes the whole file into an image first and applies it to the
// master only when every field was there: a damaged file leaves the masters as
// they were. Every count is checked against the bytes left in the file before
// anything is reserved for it, and fields are read at the sizes the header
// announces (the portable layer converts them). Writing goes to a temporary
// file beside the target, which replaces the target only when complete.

#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzdufs.h"
#include "runtime/kzdufs_internal.h"
#include "runtime/kzerr.h"
#include "runtime/kzfatal.h"
#include "runtime/kzstr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/core/versions.h"
#include "storage/masters/classes.h"
#include "storage/masters/master_binary_internal.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

// Bit 0x20 turns on the section headings. The per-item lines appear with 0x20 or 0x40, so a mask
// of 0x40 shows "Reading class" lines without the "Reading Class Table" heading above them.
bool DbRead1() { return (ozmTraceMask & 0x20) != 0; }
bool DbRead12() { return (ozmTraceMask & 0x60) != 0; }
// Zero means silent and a mask of exactly 1 leaves out the general notes; any other value shows
// them, so a mask of 3 passes although it contains bit 1.
bool TraceAbove1() { return ozmTraceMask != 0 && ozmTraceMask != 1; }

// Version texts a binary file may carry (any part of this text).
constexpr char kAccepted[] = "5.1dm 5.2 5.2.0";

// ---- Field traces ----
bool TraceFields(const char* label) { return label != nullptr && (ozmDebugMask & 0x1) != 0; }

// Stepping uses mask bit 0x2 and tracing bit 0x1, so either works without the other. A null label
// silences both for that field.
void PauseAfter(const char* label) {
  if (label != nullptr && (ozmDebugMask & 0x2) != 0) ozmiDebugPause();
}

// Reads count elements, false at the end of the file or when a value does not
// fit the memory size (the portable layer raises; the frame turns it into
// false).
bool ReadElements(kzDufsBID* f, void* out, int type, int sign) {
  // Stays false when the read raises before it can assign, and one element must come back for
  // success. For a string the one element is the whole text.
  bool ok = false;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run([&] { ok = kzDufsBRead(f, out, 1, type, sign) == 1; })) {
    frame.Swallow();
    return false;
  }
  return ok;
}

// Enums, ints and longs all go out through here as one 4-byte element; only their trace text
// differs. No error frame is set up at this level, so an error raised during a write travels up to
// the frame in ozmiWriteBinaryMaster.
bool WriteWord(kzDufsBID* f, int32_t value) { return kzDufsBWrite(f, &value, 1, 4) == 1; }

}  // namespace

// ---- Field primitives ----

void ozmiDebugPause(void) {
  // The prompt has no newline, so it is flushed explicitly or it could stay in the buffer while
  // the program waits.
  ozmTrace(" #");
  std::fflush(stdout);
  FILE* in = os::StandardInput();
  // Without a standard input the answer counts as EOF and reading simply goes on. One character is
  // consumed per pause, so typing a letter and then Enter answers two pauses.
  const int c = in != nullptr ? std::fgetc(in) : EOF;
  if (c == 'Q' || c == 'q' || c == 'X' || c == 'x') kzExitNow(0);
}

// The read functions for single values share one pattern: return 0 at once when the read fails,
// otherwise trace, pause and return 1. A field that could not be read therefore leaves no trace
// line, and the last line printed names the field before it.
int ozmiBinReadEnum(kzDufsBID* f, const char* label, int32_t* value) {
  if (!ReadElements(f, value, kzDufsInt, 1)) return 0;
  if (TraceFields(label)) ozmTrace("\nRead Enum          : %s: %d", label, *value);
  PauseAfter(label);
  return 1;
}

int ozmiBinReadInt(kzDufsBID* f, const char* label, int32_t* value) {
  if (!ReadElements(f, value, kzDufsInt, 1)) return 0;
  if (TraceFields(label)) ozmTrace("\nRead Int           : %s: %d", label, *value);
  PauseAfter(label);
  return 1;
}

// Differs from the int and enum reads in the type code, which matters because the file's header
// sets the stored size for each type. The value still has to fit the 32-bit result.
int ozmiBinReadLong(kzDufsBID* f, const char* label, int32_t* value) {
  if (!ReadElements(f, value, kzDufsLong, 1)) return 0;
  if (TraceFields(label)) ozmTrace("\nRead Long          : %s: %ld", label, static_cast<long>(*value));
  PauseAfter(label);
  return 1;
}

// The sign argument of 0 asks for an unsigned conversion. Flag words need this because a set top
// bit must not be treated as a negative number.
int ozmiBinReadULong(kzDufsBID* f, const char* label, uint32_t* value) {
  if (!ReadElements(f, value, kzDufsLong, 0)) return 0;
  if (TraceFields(label)) ozmTrace("\nRead Unsigned Long : %s: %d", label, static_cast<int>(*value));
  PauseAfter(label);
  return 1;
}

// Callers must supply room for 256 bytes, as no size is passed down to the read. The text is
// emptied first so that a read which stores nothing still leaves a valid string behind.
int ozmiBinReadString(kzDufsBID* f, const char* label, char buffer[256]) {
  buffer[0] = '\0';
  if (!ReadElements(f, buffer, kzDufsString, 0)) return 0;
  if (TraceFields(label))
    ozmTrace("\nRead String: %s (%d bytes): %s", label, static_cast<int>(std::strlen(buffer)), buffer);
  PauseAfter(label);
  return 1;
}

// Returns a duplicate, because the local buffer ends with the call. Null comes back both for an
// empty text and for a failed read, so a caller that must tell them apart has to pass ok, which is
// 1 for the empty text and 0 for the failure.
char* ozmiBinLoadString(kzDufsBID* f, const char* label, int* ok) {
  char buffer[256];
  buffer[0] = '\0';
  const bool read = ReadElements(f, buffer, kzDufsString, 0);
  if (ok != nullptr) *ok = read ? 1 : 0;
  if (!read) return nullptr;
  const int length = static_cast<int>(std::strlen(buffer));
  if (TraceFields(label)) {
    if (length > 0) {
      ozmTrace("\nLoad String: %s (%d bytes): %s", label, length, buffer);
    } else {
      ozmTrace("\nLoad String: %s (0 bytes)", label);
    }
  }
  PauseAfter(label);
  return length > 0 ? kzStringDup(buffer) : nullptr;
}

// The write functions trace before writing, so the field whose write failed is the last one
// traced.
int ozmiBinWriteEnum(kzDufsBID* f, const char* label, int32_t value) {
  if (TraceFields(label)) ozmTrace("\nWrite Enum : %s: %d", label, value);
  return WriteWord(f, value) ? 1 : 0;
}

int ozmiBinWriteInt(kzDufsBID* f, const char* label, int32_t value) {
  if (TraceFields(label)) ozmTrace("\nWrite Int  : %s: %d", label, value);
  return WriteWord(f, value) ? 1 : 0;
}

int ozmiBinWriteLong(kzDufsBID* f, const char* label, int32_t value) {
  if (TraceFields(label)) ozmTrace("\nWrite Long : %s: %d", label, value);
  return WriteWord(f, value) ? 1 : 0;
}

int ozmiBinWriteString(kzDufsBID* f, const char* label, const char* text) {
  if (TraceFields(label))
    ozmTrace("\nWrite String: %s (%d bytes): %s", label, ozmStrLen(text), text ? text : "");
  return kzDufsBWriteString(f, text) == 1 ? 1 : 0;
}

namespace ozmi {

// ---- Decoding ----
namespace {

// Reads fields in layout order; the first failure sticks.
class Decoder {
 public:
  // The size is the length of the whole file in bytes, not of what remains. Count works out the
  // remainder from the current position each time.
  Decoder(kzDufsBID* f, long size) : f_(f), size_(size) {}

  bool ok() const { return ok_; }

  // Once ok_ is false the file is not touched again and the skipped read gives 0. Callers can
  // therefore read a run of fields without testing each one, as long as they check ok() before
  // relying on the values.
  int32_t Int(const char* label) {
    int32_t v = 0;
    if (ok_ && !ozmiBinReadInt(f_, label, &v)) ok_ = false;
    return v;
  }
  int32_t Enum(const char* label) {
    int32_t v = 0;
    if (ok_ && !ozmiBinReadEnum(f_, label, &v)) ok_ = false;
    return v;
  }
  int32_t Long(const char* label) {
    int32_t v = 0;
    if (ok_ && !ozmiBinReadLong(f_, label, &v)) ok_ = false;
    return v;
  }
  uint32_t ULong(const char* label) {
    uint32_t v = 0;
    if (ok_ && !ozmiBinReadULong(f_, label, &v)) ok_ = false;
    return v;
  }
  std::string String(const char* label) {
    char buffer[256];
    if (ok_ && !ozmiBinReadString(f_, label, buffer)) ok_ = false;
    // The buffer is not initialised when the read was skipped, so it is looked at only while ok_
    // still holds.
    return ok_ ? std::string(buffer) : std::string();
  }
  // A count of entries that each take at least one byte: one larger than the
  // bytes left marks a damaged file.
  int Count(const char* label) {
    // Returns 0 after a failure, so the loop that follows does not run and nothing is read for it.
    const int32_t n = Int(label);
    if (!ok_) return 0;
    // Two bytes beyond the reported position are taken off the remainder. With a size of 1000 and
    // a position of 900, left is 98, so a count of 98 passes and 99 fails.
    const long left = size_ - (kzDufsBTell(f_) + 2);
    if (n < 0 || n > left) ok_ = false;
    return ok_ ? n : 0;
  }
  // Lets the decoding code reject values that were read correctly but contradict each other, with
  // the same lasting effect as a failed read.
  void Fail() { ok_ = false; }

 private:
  kzDufsBID* f_;
  long size_;
  bool ok_ = true;
};

// The field order must match WriteProps. An entry cut short by a failure is still appended, which
// does no harm because DecodeBody then returns false and the image is dropped.
std::vector<BinProp> ReadProps(Decoder& d) {
  std::vector<BinProp> props;
  const int n = d.Count("Prop Indx ");
  for (int i = 0; i < n && d.ok(); ++i) {
    BinProp p;
    p.name = d.String("Name");
    p.value = d.String("Value");
    props.push_back(std::move(p));
  }
  return props;
}

// Targets and storage managers stay as names here. Turning them into pointers is left to
// ApplyClassList, since decoding must not touch the master and a list may name a class that comes
// later in the file.
BinClassList ReadClassList(Decoder& d) {
  BinClassList list;
  const int n = d.Count("Num Class Lists");
  for (int i = 0; i < n && d.ok(); ++i) {
    BinClassRef e;
    e.target = d.String("Class Ref");
    e.flags = d.ULong("Flags");
    e.policy = d.ULong("smPolicy");
    e.versionDepth = d.Int("Ver Depth");
    e.storMgr = d.String("Stor Mgr");
    list.push_back(std::move(e));
  }
  return list;
}

// How many relationships the class will hold once its header is applied:
// those it has in the master and the file's new ones.
int RelationsAfterHeader(MasterTable* existing, const BinClass& c) {
  // A null existing master means the file defines a new one, so only the file's own relationships
  // count.
  ClassTable* cls = existing != nullptr ? ozmiFindMasterClass(existing, c.name.c_str()) : nullptr;
  int count = 0;
  if (cls != nullptr)
    for (Relation* r = cls->relations; r != nullptr; r = r->next) ++count;
  for (size_t i = 0; i < c.rels.size(); ++i) {
    const std::string& name = c.rels[i].name;
    // A name counts once, whether it is already in the class or repeated within the file. If the
    // class holds A and B and the file lists B, C and C, the start is 2, B is known, the first C
    // makes 3 and the second C is found among the earlier entries, so the result is 3.
    bool known = cls != nullptr && ozmiFindRelation(cls, name.c_str()) != nullptr;
    for (size_t j = 0; j < i && !known; ++j) known = c.rels[j].name == name;
    if (!known) ++count;
  }
  return count;
}

}  // namespace

// Expects the file to stand just after the version text and the development number, which
// ozmiReadBinaryMaster has already read. On false the image may be half filled and must not be
// applied. The order of the reads is the file format and has to stay in step with WriteMaster.
bool DecodeBody(kzDufsBID* f, long size, bool oldLists, BinMaster& m) {
  Decoder d(f, size);
  m.name = d.String("Master Name");
  m.flags = d.ULong("Master Flags ");
  m.userId = d.String("User Id");
  m.host = d.String("Host Name");
  m.created = d.Long("Created");
  // Read as a plain integer instead of through Count, because zero or a negative number is a valid
  // way to end the file here.
  const int files = d.Int("File Count ");
  if (!d.ok()) return false;
  // Kept as read, since ApplyBody uses it to stop at the same point instead of going on to the
  // empty class and table lists.
  m.fileCount = files;
  if (files <= 0) return true;
  // A looser bound than Count applies: the number is held against the whole file size. A count
  // that is still too large ends the loop when the reads run out of data.
  if (files > size) return false;
  for (int i = 0; i < files && d.ok(); ++i) {
    BinFile file;
    file.path = d.String("File Path");
    file.versionText = d.String("File WQ Ver");
    file.version = d.Int("File Ver");
    file.timeStamp = d.Long("File Timestamp");
    m.files.push_back(std::move(file));
  }

  // The first of two passes over the classes, taking the descriptive fields, relationships and
  // properties. The class lists and views follow in a second block, in the same class order and
  // without repeating the names.
  const int classes = d.Count("Class Count");
  for (int i = 0; i < classes && d.ok(); ++i) {
    BinClass c;
    c.name = d.String("Name");
    c.flags = d.ULong("Flags");
    c.relPath = d.Enum("Rel Path");
    c.physType = d.Enum("Phys Type");
    c.objType = d.Enum("Type");
    c.label = d.String("Label");
    c.defSubdir = d.String("defSubdir");
    c.defName = d.String("defName");
    c.defModifier = d.String("defModifier");
    c.maxNameLen = d.Int("Max Name Len");
    const int rels = d.Count("Rel Count");
    for (int r = 0; r < rels && d.ok(); ++r) {
      BinRel rel;
      rel.name = d.String("Rel Name");
      rel.relType = d.Enum("Type");
      rel.cardinality = d.Enum("Ord ");
      c.rels.push_back(std::move(rel));
    }
    c.props = ReadProps(d);
    m.classes.push_back(std::move(c));
  }

  // Looked up only after a clean first pass, since the master's name means nothing otherwise. It
  // is used just to count relationships and is not changed.
  MasterTable* existing = d.ok() ? ozmiFindMaster(m.name.c_str()) : nullptr;
  for (BinClass& c : m.classes) {
    if (!d.ok()) break;
    // Parents come first and children second. Nothing in the file tells the two lists apart except
    // their order.
    c.parents = ReadClassList(d);
    c.children = ReadClassList(d);
    const int views = d.Count("View Count ");
    for (int v = 0; v < views && d.ok(); ++v) {
      BinView view;
      view.name = d.String("View Name");
      view.flags = d.ULong("Flags ");
      view.iniClass = d.String("Ini Class Ref");
      view.viewClass = d.String("View Class Ref");
      view.classes = ReadClassList(d);
      c.views.push_back(std::move(view));
    }
    // The lists of the class's last relationships; never more lists than the
    // class will hold relationships.
    const int held = RelationsAfterHeader(existing, c);
    // Files with the old layout carry no count here, so the number of lists must be worked out
    // from the relationships the class will have. Decoding such a file thus depends on what the
    // master already holds, and the master must not change between decoding and applying.
    const int lists = oldLists ? held : d.Count("Rel Count ");
    // With three relationships held, a count of 2 is accepted and belongs to the last two, while a
    // count of 4 has nowhere to go and marks the file as damaged.
    if (lists > held) d.Fail();
    for (int r = 0; r < lists && d.ok(); ++r) c.relLists.push_back(ReadClassList(d));
  }

  // The remaining sections need no test of their own between them: after a failure Count returns 0
  // and each loop is passed over.
  const int storMgrs = d.Count("Stor Mgr Count");
  for (int i = 0; i < storMgrs && d.ok(); ++i) {
    BinStorMgr sm;
    sm.name = d.String("Name");
    sm.kind = d.Enum("Stor Mgr Type");
    sm.flags = d.ULong("Flags");
    sm.policy = d.ULong("Policy ");
    sm.versionDepth = d.Int("Ver Depth ");
    sm.props = ReadProps(d);
    m.storMgrs.push_back(std::move(sm));
  }
  const int schemas = d.Count("Schema Count");
  for (int i = 0; i < schemas && d.ok(); ++i) {
    BinSchema s;
    s.name = d.String("Schema Name");
    s.flags = d.ULong("Schema Flags");
    s.classes = ReadClassList(d);
    s.props = ReadProps(d);
    m.schemas.push_back(std::move(s));
  }
  const int databases = d.Count("Database Count");
  for (int i = 0; i < databases && d.ok(); ++i) {
    BinDatabase db;
    db.name = d.String("Database Name");
    db.flags = d.ULong("Flags");
    db.lockMode = d.Enum("Lock Mode");
    db.sortMode = d.Enum("Sort Mode");
    db.schema = d.String("Schema Ref");
    db.storMgr = d.String("Stor Mgr Ref");
    db.props = ReadProps(d);
    m.databases.push_back(std::move(db));
  }
  m.props = ReadProps(d);
  // Success means that the last property list was read. Bytes that may follow it are not examined.
  return d.ok();
}

// ---- Applying ----
namespace {

// The pointer belongs to the string passed in, so it may be used only while that string lives. It
// serves optional texts, for which the image has only the empty string to stand for "not set".
const char* TextOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

void SetProps(Property** head, const std::vector<BinProp>& props) {
  if (DbRead12()) ozmTrace("\n      Reading Properties...");
  for (const BinProp& p : props) ozmiPropSet(head, p.name.c_str(), TextOrNull(p.value), 1);
}

// Merges the list into whatever the head already holds. The flags are taken from the file only
// when ozmiAddClassList reports ozmStSUCCESS, while the policy and version depth are overwritten
// in either case.
void ApplyClassList(MasterTable* master, ClassList** head, const BinClassList& list) {
  for (const BinClassRef& e : list) {
    int status = 0;
    // An empty target name is passed on as a null class without a lookup.
    ClassTable* target = e.target.empty() ? nullptr : ozmiFindMasterClass(master, e.target.c_str());
    ClassList* entry = ozmiAddClassList(head, target, &status);
    if (entry == nullptr) continue;
    if (status == ozmStSUCCESS) entry->flags = e.flags;
    entry->policy = e.policy;
    entry->versionDepth = e.versionDepth;
    entry->storMgr = e.storMgr.empty() ? nullptr : ozmiFindStorMgr(master, e.storMgr.c_str());
  }
}

// The index in the table is the lock mode itself: NONE gives 0, FILE 1, DIR 2 and ALL 3. An unset
// variable or an unknown word gives -1, which the caller takes as no override.
int LockModeOverride() {
  const char* value = os::GetEnv("LOCKMODE");
  if (value == nullptr) return -1;
  static const char* const kModes[] = {"NONE", "FILE", "DIR", "ALL"};
  for (int i = 0; i < 4; ++i)
    if (ozmStrCaseCmp(value, kModes[i]) == 0) return i;
  return -1;
}

}  // namespace

// Merges a completely decoded image into the master of that name. Objects that already exist keep
// most of their own settings, while their properties and lists are extended from the file. The
// steps follow the references: classes before the lists that name them, and schemas and storage
// managers before databases.
MasterTable* ApplyBody(const BinMaster& m, int facId, const char* facVersion, int appData,
                       const char* fileName, int* status) {
  if (DbRead1()) ozmTrace("\nReading Master Database: %s", m.name.c_str());
  MasterTable* master = ozmiNewMaster(m.name.c_str(), status);
  if (master == nullptr) return nullptr;
  // Remembered now because it decides both whether the file's flags are taken and which status is
  // reported at the end.
  const bool existing = *status == ozmStALREADY_EXISTS;
  if (existing && TraceAbove1()) ozmTrace("\n   Note: Redefining existing master database.");
  ozmiNewUserInfo(master, facId, facVersion, fileName);
  // The master takes the running version, not the one read from the file, so writing it out again
  // stamps the current version.
  ozmi::SetText(&master->version, ozmCurrentVersion());
  master->appData = appData;
  if (!existing) master->flags = m.flags;
  if (TraceAbove1()) {
    ozmTrace("\n   Generated by: %s", m.userId.c_str());
    ozmTrace("\n   On host: %s", m.host.c_str());
    ozmTrace("\n   Created: %s\n", ozmTimeText(m.created));
  }
  if (DbRead1()) ozmTrace("\nReading File List...");
  for (const BinFile& f : m.files)
    ozmiNewFileSpec(master, f.path.c_str(), TextOrNull(f.versionText), f.version, f.timeStamp);
  // Matches the early end in DecodeBody. A file that stops here has no tables or properties, and
  // the status stays as ozmiNewMaster set it.
  if (m.fileCount <= 0) return master;

  if (DbRead1()) ozmTrace("\nReading Class Table...");
  // Runs parallel to m.classes. A class that could not be made is stored as null so that the
  // indexes still agree in the second pass.
  std::vector<ClassTable*> classes;
  for (const BinClass& c : m.classes) {
    if (DbRead12()) ozmTrace("\n   Reading class \"%s\"...", c.name.c_str());
    int found = 0;
    ClassTable* cls = ozmiNewClass(master, c.name.c_str(), &found);
    classes.push_back(cls);
    if (cls == nullptr) continue;
    // These fields come from the file only for a newly added class. Relationships and properties
    // below are applied to existing classes too.
    if (found == ozmStSUCCESS) {
      cls->flags = c.flags;
      cls->relPath = c.relPath;
      cls->physType = c.physType;
      cls->objType = c.objType;
      ozmi::SetText(&cls->label, TextOrNull(c.label));
      ozmi::SetText(&cls->defSubdir, TextOrNull(c.defSubdir));
      ozmi::SetText(&cls->defName, TextOrNull(c.defName));
      ozmi::SetText(&cls->defModifier, TextOrNull(c.defModifier));
      cls->maxNameLen = c.maxNameLen;
    }
    for (const BinRel& r : c.rels) {
      int relStatus = 0;
      ozmiNewRelation(cls, r.name.c_str(), r.relType, r.cardinality, &relStatus);
    }
    SetProps(&cls->props, c.props);
  }
  if (DbRead1()) ozmTrace("\nReading Class Lists...");
  // A second pass is needed because a list may name a class that stands later in the file. By now
  // all classes of the file have been entered, so such a name can be found.
  for (size_t i = 0; i < m.classes.size(); ++i) {
    const BinClass& c = m.classes[i];
    ClassTable* cls = classes[i];
    if (cls == nullptr) continue;
    if (DbRead12()) ozmTrace("\n      Reading parent List...");
    ApplyClassList(master, &cls->parents, c.parents);
    if (DbRead12()) ozmTrace("\n      Reading child List...");
    ApplyClassList(master, &cls->children, c.children);
    if (DbRead12()) ozmTrace("\n      Reading views...");
    for (const BinView& v : c.views) {
      int found = 0;
      View* view = ozmiAddView(&cls->views, v.name.c_str(), &found);
      if (view == nullptr) continue;
      if (found == ozmStSUCCESS) view->flags = v.flags;
      if (DbRead12()) ozmTrace("\n      Reading ini class |ref...");
      // A reference the view already has is kept; the file only fills in one that is missing. The
      // view class below is treated the same way.
      if (view->iniClass == nullptr && !v.iniClass.empty())
        view->iniClass = ozmiFindMasterClass(master, v.iniClass.c_str());
      if (DbRead12()) ozmTrace("\n      Reading view class ref...");
      if (view->viewClass == nullptr && !v.viewClass.empty())
        view->viewClass = ozmiFindMasterClass(master, v.viewClass.c_str());
      if (DbRead12()) ozmTrace("\n      Reading view classes...");
      ApplyClassList(master, &view->classes, v.classes);
    }
    // The lists belong to the class's last relationships.
    std::vector<Relation*> rels;
    // Collected into a vector because the list is linked forward only, while the matching below
    // counts from its end.
    for (Relation* r = cls->relations; r != nullptr; r = r->next) rels.push_back(r);
    const size_t n = c.relLists.size();
    // Lists are matched from the end. With 5 relationships and 2 lists, the lists go to indexes 3
    // and 4. The size test keeps the subtraction from going below zero: with 3 lists and 2
    // relationships, the first list is skipped and the others go to indexes 0 and 1.
    for (size_t r = 0; r < n; ++r)
      if (n - r <= rels.size())
        ApplyClassList(master, &rels[rels.size() - (n - r)]->classes, c.relLists[r]);
  }

  if (DbRead1()) ozmTrace("\nReading Stor Mgr Table:");
  for (const BinStorMgr& s : m.storMgrs) {
    if (DbRead12()) ozmTrace("\n   Reading Storage Manager \"%s\"...", s.name.c_str());
    int found = 0;
    StorMgrTable* sm = ozmiNewStorMgr(master, s.name.c_str(), s.kind, &found);
    if (sm == nullptr) continue;
    // As with classes, an existing storage manager keeps its flags, policy and version depth and
    // gains only the properties.
    if (found == ozmStSUCCESS) {
      sm->flags = s.flags;
      sm->policy = s.policy;
      sm->versionDepth = s.versionDepth;
    }
    SetProps(&sm->props, s.props);
  }
  if (DbRead1()) ozmTrace("\nReading Schema Table...");
  for (const BinSchema& s : m.schemas) {
    if (DbRead12()) ozmTrace("   Reading Schema \"%s\"...", s.name.c_str());
    int found = 0;
    SchemaTable* schema = ozmiNewSchema(master, s.name.c_str(), &found);
    if (schema == nullptr) continue;
    if (found == ozmStSUCCESS) schema->flags = s.flags;
    if (DbRead12()) ozmTrace("\n      Reading Schema Class List...");
    ApplyClassList(master, &schema->classes, s.classes);
    SetProps(&schema->props, s.props);
  }
  if (DbRead1()) ozmTrace("\nReading Database Table...");
  // Read once before the loop, so one setting covers all databases of this file.
  const int lockMode = LockModeOverride();
  for (const BinDatabase& d : m.databases) {
    if (DbRead12()) ozmTrace("\n   Reading database \"%s\"", d.name.c_str());
    int found = 0;
    DatabaseTable* db = ozmiNewDatabase(master, d.name.c_str(), &found);
    if (db == nullptr) continue;
    if (found == ozmStSUCCESS) {
      db->flags = d.flags;
      db->lockMode = d.lockMode;
      db->sortMode = d.sortMode;
      // The schemas and storage managers were applied above, so the names used by a database can
      // be found at this point.
      db->schema = d.schema.empty() ? nullptr : ozmiFindSchema(master, d.schema.c_str());
    }
    // Unlike the schema, the storage manager is replaced even for an existing database, and an
    // empty name in the file clears it.
    db->storMgr = d.storMgr.empty() ? nullptr : ozmiFindStorMgr(master, d.storMgr.c_str());
    // Comes after the file's own value so that the environment wins, for new and existing
    // databases alike.
    if (lockMode >= 0) db->lockMode = lockMode;
    SetProps(&db->props, d.props);
  }
  SetProps(&master->props, m.props);
  *status = existing ? ozmStALREADY_EXISTS : ozmStSUCCESS;
  return master;
}

}  // namespace ozmi

// ---- Reading ----
namespace {

// Gives an empty text for an unset variable, because the messages print it with %s and must not
// receive null.
const char* FdirValue() {
  const char* fdir = os::GetEnv("FDIR");
  return fdir != nullptr ? fdir : "";
}

// The version is empty when the file could not be opened as a portable file or its version text
// could not be read.
void ReportIncompatible(const char* fileName, const std::string& version) {
  ozmTrace("\nError: The binary database file \"%s\" contains ", fileName);
  ozmTrace("\n       a version number \"%s\" which is not compatible", version.c_str());
  ozmTrace("\n       with this application which expects a database version");
  ozmTrace("\n       of \"%s\".  Please check your \"FDIR\" environment", kAccepted);
  ozmTrace("\n       variable, currently set to: ");
  ozmTrace("\n             \"%s\"", FdirValue());
  ozmTrace("\n       to ensure that it is set correctly. If the file is");
  ozmTrace("\n       located in the current working directory it must");
  ozmTrace("\n       be removed or replaced with the appropriate file.\n");
  ozmTrace("\n       Process terminating.\n");
}

void ReportDevelopmentMismatch(const char* fileName, int number) {
  ozmTrace("\nError: The binary database file \"%s\" contains ", fileName);
  ozmTrace("\n       an internal development version number: %d which ", number);
  ozmTrace("\n       does not match the expected version: %d.\n", ozmiWQVER);
  ozmTrace("\n       The binary file is found by first searching the current");
  ozmTrace("\n       working directory followed by directories specified by ");
  ozmTrace("\n       the FDIR environment variable which is currently set to:");
  ozmTrace("\n             \"%s\"", FdirValue());
  ozmTrace("\n       Once you have located the correct binary file place it");
  ozmTrace("\n       in one of these directories such that it will be found");
  ozmTrace("\n       before any other file of the same name.\n");
  ozmTrace("\n       After printing this message Hexlane will exit() without");
  ozmTrace("\n       returning to the calling application.");
}

// Opens a portable binary file for reading; null when its header is not one
// (a legacy image, a foreign file).
kzDufsBID* OpenPortable(const std::string& path) {
  // Stays null if the open raises. A raised error and a null result thus look the same to the
  // caller, which then tries the legacy reader.
  kzDufsBID* f = nullptr;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run([&] { f = kzDufsBFopen(path.c_str(), "r"); })) {
    frame.Swallow();
    return nullptr;
  }
  return f;
}

// A size of 0 stands for "unknown" as well. The remainder computed by Count is then negative, so
// even a count of 0 fails and a file with a body is reported as damaged instead of being read
// unchecked.
long FileSize(const std::string& path) {
  uint32_t size = 0;
  return zvFileInfo(path.c_str(), nullptr, &size, nullptr) == 0 ? static_cast<long>(size) : 0;
}

}  // namespace

MasterTable* ozmiReadBinaryMaster(const char* fileName, int facId, const char* facVersion,
                                  int appData, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStFAILURE;
  std::string path;
  // An existing path is used directly, before any search. Otherwise ozmiFindMasterFile supplies
  // the path; a null name goes straight to the error, so fileName is known to be set from here on.
  if (fileName != nullptr && os::IsFile(fileName)) {
    path = fileName;  // named as given in the messages
  } else if (fileName == nullptr || !ozmiFindMasterFile(fileName, path)) {
    ozmTrace("\nCould not open file: %s\n", fileName ? fileName : "");
    return nullptr;
  }
  if (TraceAbove1()) ozmTrace("\nReading binary database file: %s ", fileName);

  std::string version;
  if (kzDufsBID* f = OpenPortable(path)) {
    char text[256];
    const bool haveVersion = ozmiBinReadString(f, "Database Version", text) == 1;
    version = haveVersion ? text : "";
    // The text is accepted when it occurs inside kAccepted, so "5.2" and "5.1dm" pass and "5.3"
    // does not. The empty text is ruled out separately because strstr finds it in any string.
    if (haveVersion && !version.empty() && std::strstr(kAccepted, text) != nullptr) {
      int32_t number = 0;
      if (ozmiBinReadInt(f, "ozmiWQVER", &number) != 1) {
        kzDufsBClose(f);
        ozmTrace("\nError: The binary database file \"%s\" is damaged.\n", fileName);
        return nullptr;
      }
      if (TraceAbove1()) ozmTrace("\nVersion: %s (%d)", text, number);
      // Only a file of the running version must carry the same development number. The other
      // accepted versions may have any number and get at most the note below.
      if (version == ozmCurrentVersion() && number != ozmiWQVER) {
        kzDufsBClose(f);
        ReportDevelopmentMismatch(fileName, number);
        return nullptr;
      }
      if (number != 0 && TraceAbove1()) {
        ozmTrace("\n***NOTE: Binary file internal development version number: %d", number);
        ozmTrace("\n         This version is not to be released.\n");
        ozmTrace("\n         You can supress this message by setting an environment");
        ozmTrace("\n         variable: setenv OZMVERBOSE QUIET\n");
      }
      ozmi::BinMaster image;
      // Only "5.1dm" selects the old layout without counts for the relationship lists.
      const bool decoded = ozmi::DecodeBody(f, FileSize(path), version == "5.1dm", image);
      // The image holds everything that is needed, so the file is closed before the result is
      // looked at and no path below has to do it.
      kzDufsBClose(f);
      if (!decoded) {
        ozmTrace("\nError: The binary database file \"%s\" is damaged.\n", fileName);
        return nullptr;
      }
      int found = 0;
      MasterTable* master = ozmi::ApplyBody(image, facId, facVersion, appData, fileName, &found);
      // When no master results, the status keeps the failure set at the start.
      if (master != nullptr) *status = found;
      return master;
    }
    // A portable file with an unaccepted version also goes on to the legacy reader. It is closed
    // first because that reader is given the path, not this handle.
    kzDufsBClose(f);
  }
  MasterTable* legacy = ozmiReadLegacyMaster(path.c_str(), facId, facVersion, appData);
  // The message waits until the legacy reader has declined too, as a file that is not portable may
  // still be a readable legacy one.
  if (legacy == nullptr) ReportIncompatible(fileName, version);
  return legacy;
}

// ---- Writing ----
namespace {

// The counterpart of Decoder: after the first failed write, the short-circuit in each method skips
// all later ones, and the caller asks ok() once at the end.
class Encoder {
 public:
  explicit Encoder(kzDufsBID* f) : f_(f) {}
  bool ok() const { return ok_; }
  void Int(const char* label, int32_t v) { ok_ = ok_ && ozmiBinWriteInt(f_, label, v) == 1; }
  void Enum(const char* label, int32_t v) { ok_ = ok_ && ozmiBinWriteEnum(f_, label, v) == 1; }
  // Takes unsigned values so that flag words can be passed as they are. The cast keeps their bits,
  // and ULong reads them back as unsigned.
  void Long(const char* label, uint32_t v) {
    ok_ = ok_ && ozmiBinWriteLong(f_, label, static_cast<int32_t>(v)) == 1;
  }
  void String(const char* label, const char* text) {
    ok_ = ok_ && ozmiBinWriteString(f_, label, text) == 1;
  }

 private:
  kzDufsBID* f_;
  bool ok_ = true;
};

// Works for any record linked through next and gives 0 for an empty list. Each count must be
// written before its entries, so the list is walked once to count and again to write.
template <class T>
int CountOf(const T* first) {
  int n = 0;
  for (const T* r = first; r != nullptr; r = r->next) ++n;
  return n;
}

// References are stored by name, since pointers mean nothing in a file. A missing one is passed on
// as a null text.
const char* NameOf(const ClassTable* c) { return c != nullptr ? c->name : nullptr; }
const char* NameOf(const StorMgrTable* s) { return s != nullptr ? s->name : nullptr; }
const char* NameOf(const SchemaTable* s) { return s != nullptr ? s->name : nullptr; }

// Count, then name and value pairs, in the order ReadProps expects. A change here has to be made
// there as well.
void WriteProps(Encoder& e, const Property* props) {
  e.Int("Prop Indx ", CountOf(props));
  for (const Property* p = props; p != nullptr; p = p->next) {
    e.String("Name", p->name);
    e.String("Value", p->value);
  }
}

void WriteClassList(Encoder& e, const ClassList* list) {
  e.Int("Num Class Lists", CountOf(list));
  for (const ClassList* c = list; c != nullptr; c = c->next) {
    e.String("Class Ref", NameOf(c->target));
    e.Long("Flags", c->flags);
    e.Long("smPolicy", c->policy);
    e.Int("Ver Depth", c->versionDepth);
    e.String("Stor Mgr", NameOf(c->storMgr));
  }
}

// The order of these calls is the file format. The first two fields are read by
// ozmiReadBinaryMaster itself and the rest by DecodeBody, so a field added or moved here must
// change there too. The labels serve the traces and are not stored.
void WriteMaster(Encoder& e, MasterTable* m, int32_t created) {
  e.String("Master Version", m->version);
  e.Int("ozmiWQVER", ozmiWQVER);
  e.String("Master Name", m->name);
  e.Long("Master Flags ", m->flags);
  // Only the first user record is stored, and a master without one gets null texts for both
  // fields.
  e.String("User Id", m->users != nullptr ? m->users->userId : nullptr);
  e.String("Host Name", m->users != nullptr ? m->users->host : nullptr);
  e.Long("Created", static_cast<uint32_t>(created));
  e.Int("File Count ", CountOf(m->files));
  for (const FileSpec* f = m->files; f != nullptr; f = f->next) {
    e.String("File Path", f->path);
    e.String("File WQ Ver", f->versionText);
    e.Int("File Ver", f->version);
    e.Long("File Timestamp", static_cast<uint32_t>(f->timeStamp));
  }
  e.Int("Class Count", CountOf(m->firstClass));
  for (const ClassTable* c = m->firstClass; c != nullptr; c = c->next) {
    e.String("Name", c->name);
    e.Long("Flags", c->flags);
    e.Enum("Rel Path", c->relPath);
    e.Enum("Phys Type", c->physType);
    e.Enum("Type", c->objType);
    e.String("Label", c->label);
    e.String("defSubdir", c->defSubdir);
    e.String("defName", c->defName);
    e.String("defModifier", c->defModifier);
    e.Int("Max Name Len", c->maxNameLen);
    e.Int("Rel Count", CountOf(c->relations));
    for (const Relation* r = c->relations; r != nullptr; r = r->next) {
      e.String("Rel Name", r->name);
      e.Enum("Type", r->relType);
      e.Enum("Ord ", r->cardinality);
    }
    WriteProps(e, c->props);
  }
  // The list must be walked in the same order as above, because the reader pairs this block with
  // the class headers by position alone.
  for (const ClassTable* c = m->firstClass; c != nullptr; c = c->next) {
    WriteClassList(e, c->parents);
    WriteClassList(e, c->children);
    e.Int("View Count ", CountOf(c->views));
    for (const View* v = c->views; v != nullptr; v = v->next) {
      e.String("View Name", v->name);
      e.Long("Flags ", v->flags);
      e.String("Ini Class Ref", NameOf(v->iniClass));
      e.String("View Class Ref", NameOf(v->viewClass));
      WriteClassList(e, v->classes);
    }
    // The count is written regardless of the version text, and DecodeBody expects it for all
    // accepted texts except "5.1dm". One list is written per relationship, so a list without
    // entries still takes its place as a count of 0.
    e.Int("Rel Count ", CountOf(c->relations));
    for (const Relation* r = c->relations; r != nullptr; r = r->next) WriteClassList(e, r->classes);
  }
  e.Int("Stor Mgr Count", CountOf(m->firstStorMgr));
  for (const StorMgrTable* s = m->firstStorMgr; s != nullptr; s = s->next) {
    e.String("Name", s->name);
    e.Enum("Stor Mgr Type", s->kind);
    e.Long("Flags", s->flags);
    e.Long("Policy ", s->policy);
    e.Int("Ver Depth ", s->versionDepth);
    WriteProps(e, s->props);
  }
  e.Int("Schema Count", CountOf(m->firstSchema));
  for (const SchemaTable* s = m->firstSchema; s != nullptr; s = s->next) {
    e.String("Schema Name", s->name);
    e.Long("Schema Flags", s->flags);
    WriteClassList(e, s->classes);
    WriteProps(e, s->props);
  }
  e.Int("Database Count", CountOf(m->firstDatabase));
  for (const DatabaseTable* d = m->firstDatabase; d != nullptr; d = d->next) {
    e.String("Database Name", d->name);
    e.Long("Flags", d->flags);
    e.Enum("Lock Mode", d->lockMode);
    e.Enum("Sort Mode", d->sortMode);
    e.String("Schema Ref", NameOf(d->schema));
    e.String("Stor Mgr Ref", NameOf(d->storMgr));
    WriteProps(e, d->props);
  }
  WriteProps(e, m->props);
}

}  // namespace

// Returns 0 on success and 1 on failure, the reverse of the field functions above, which return 1
// when they succeed.
int ozmiWriteBinaryMaster(MasterTable* master, const char* fileName) {
  if (ozmiKindOf(master) != ozmiKindMASTER || fileName == nullptr) {
    ozmTrace("\nCould not open file: %s\n", fileName ? fileName : "");
    return 1;
  }
  // The whole file is replaced once complete (os::ReplaceFile); it is
  // stamped with the time it is written, in the file-time form.
  const int32_t created = static_cast<int32_t>(os::Now() - os::TimezoneWest());
  // Set once the portable layer has accepted the stream, so that the message at the end can tell a
  // failed open from a failed write.
  bool opened = false;
  const os::ReplaceResult replaced = os::ReplaceFile(fileName, [&](FILE* stream) {
    kzDufsBID* f = nullptr;
    kzErrCatch opening(KZ_ERR_ALL);
    if (!opening.Run([&] { f = kzDufsBOpenStream(stream, "w"); })) opening.Swallow();
    // Returning false tells ReplaceFile that the content is not complete, so the target is not
    // replaced.
    if (f == nullptr) return false;
    opened = true;
    bool ok = false;
    // Catches what the field writes raise. In that case ok is never assigned and stays false, so a
    // raised error and a failed return value end the same way.
    kzErrCatch writing(KZ_ERR_ALL);
    if (!writing.Run([&] {
          Encoder e(f);
          WriteMaster(e, master, created);
          ok = e.ok();
        }))
      writing.Swallow();
    // The release is the left operand so that it runs even after a failed write. A failure to
    // release also counts as a failed file.
    return kzDufsBRelease(f) == 0 && ok;
  });
  if (replaced != os::ReplaceResult::kOk) {
    ozmTrace(opened ? "\nCould not write file: %s\n" : "\nCould not open file: %s\n", fileName);
    return 1;
  }
  return 0;
}
