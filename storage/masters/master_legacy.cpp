// Masters of version 5.1.0: a stream of fixed-size records in the machine's
// byte order, without the portable header. Old class flags are converted to
// today's words.
//
// The whole image is read into memory and decoded before anything changes:
// every count is checked against the bytes left, every text is taken within
// its record (a record's text need not be terminated), and class and schema
// indexes outside the master are ignored. A damaged image changes nothing.
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "storage/core/globals.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/core/versions.h"
#include "storage/masters/classes.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

// Decodes an image of fixed-size records into plain structs and then applies them to a master
// found or created by name. A reader walks the bytes front to back, and its first shortfall makes
// the decode fail as a whole. Class and schema references are stored as indexes, so decoding first
// rebuilds the name order from the existing master plus the image's own records and turns each
// index into a name. Applying creates symbols and classes first, then resolves the names in the
// class lists, then adds schemas, databases and properties. The existing master must not change
// between the two phases, since the layout read depends on its relationships and views.
bool TraceAbove1() { return ozmTraceMask != 0 && ozmTraceMask != 1; }

// Record sizes of the image.
constexpr size_t kHeader = 275, kSymbol = 576, kClass = 267, kClassText = 255,
                 kSkipped = 263, kView = 259, kStorMgr = 267, kSchema = 259,
                 kDatabase = 267, kListEntry = 4 + 16, kProperty = 767;
// Images larger than this are not masters.
constexpr size_t kMaxImage = 64u << 20;

// ---- Decoded image ----
struct LegacyProp {
  std::string name, value;
};
struct LegacyView {
  std::string name;
  uint32_t flags = 0;
};
struct LegacyClass {
  std::string name;
  // Kept as stored; the conversion to current flag words happens when the image is applied.
  uint32_t oldFlags = 0;
  int32_t physType = 0, objType = 0;
  std::string texts[4];  // label, default subdirectory, name, modifier
  std::vector<LegacyProp> props;
  std::vector<LegacyView> views;
};
// A class list: class names (empty for an index outside the master).
using LegacyList = std::vector<std::string>;
struct LegacyViewLists {
  std::string iniClass, viewClass;
  LegacyList classes;
};
// The lists of one class, stored apart from its record because they may name classes that come
// later in the image.
struct LegacyClassLists {
  LegacyList parents, children;
  // Filled only for a class the existing master already holds; a class new to the master has no
  // relationships, so the image is read as holding no such lists for it.
  std::vector<LegacyList> relations;     // of the class's relationships, in order
  std::vector<LegacyViewLists> views;    // of the class's views, in order
};
struct LegacySchema {
  std::string name;
  LegacyList classes;
  std::vector<LegacyProp> props;
};
struct LegacyDatabase {
  // The schema is held by name, empty when its index matched no schema.
  std::string name, schema;
  std::vector<LegacyProp> props;
};
struct LegacyImage {
  std::string name, version;
  std::vector<LegacyProp> symbols;
  std::vector<LegacyClass> classes;
  // Parallel to classes: lists[i] belongs to classes[i].
  std::vector<LegacyClassLists> lists;
  std::vector<LegacySchema> schemas;
  std::vector<LegacyDatabase> databases;
  std::vector<LegacyProp> props;
};

// Reads records from the image; the first shortfall sticks.
class Reader {
 public:
  // Keeps a reference only, so the bytes must outlive the reader and the record pointers it hands
  // out.
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }

  // The next record of the size, or null.
  const char* Record(size_t size) {
    // The position never passes the end, so the subtraction cannot wrap. After one failure every
    // later request fails too, which lets callers check ok() once after a run of reads.
    if (!ok_ || bytes_.size() - pos_ < size) {
      ok_ = false;
      return nullptr;
    }
    const char* record = bytes_.data() + pos_;
    pos_ += size;
    return record;
  }
  int32_t Word() {
    // Yields 0 on a shortfall, which looks like a valid index or count, so a result counts only if
    // ok() still holds at the end.
    const char* r = Record(4);
    return r != nullptr ? Word(r, 4) : 0;
  }
  // A count of records of the size that must fit in what is left.
  int Count(size_t recordSize) {
    const int32_t n = Word();
    // Dividing the bytes left avoids the overflow that multiplying the count could cause. With
    // 1000 bytes left and 767-byte records, a count of 1 passes and 2 fails the whole read.
    if (ok_ && (n < 0 || static_cast<size_t>(n) > (bytes_.size() - pos_) / recordSize)) ok_ = false;
    return ok_ ? n : 0;
  }

  // Little-endian word of up to four bytes of a record.
  static int32_t Word(const char* at, size_t bytes) {
    uint32_t v = 0;
    // Bytes are combined one by one because records are not aligned. Fewer than four bytes leave
    // the high ones zero, so a three-byte field is never sign-extended: FF FF FF gives 16777215.
    for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // The text at a record's offset, ending at its terminator or the field's end.
  static std::string Text(const char* record, size_t offset, size_t length) {
    const char* at = record + offset;
    // The length bound keeps an unterminated text from running into the next field.
    return std::string(at, strnlen(at, length));
  }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::vector<LegacyProp> ReadProps(Reader& r) {
  std::vector<LegacyProp> props;
  // The count checks only that the property records themselves fit; each record is still fetched
  // through the reader, which moves the position.
  const int n = r.Count(kProperty);
  for (int i = 0; i < n && r.ok(); ++i)
    if (const char* p = r.Record(kProperty))
      props.push_back({Reader::Text(p, 0, 64), Reader::Text(p, 64, kProperty - 64)});
  return props;
}

// A class list by index into the master's classes (names in master order).
LegacyList ReadList(Reader& r, const std::vector<std::string>& classNames) {
  LegacyList list;
  const int n = r.Count(kListEntry);
  for (int i = 0; i < n && r.ok(); ++i) {
    const char* e = r.Record(kListEntry);
    if (e == nullptr) break;
    // Only the first four of the entry's 20 bytes are used. A bad index still adds an empty name,
    // which is passed over when the list is applied.
    const int32_t index = Reader::Word(e, 4);
    list.push_back(index >= 0 && static_cast<size_t>(index) < classNames.size() ? classNames[index]
                                                                                 : std::string());
  }
  return list;
}

// Also serves for schema names. An empty result means the index was out of range.
std::string ClassAt(int32_t index, const std::vector<std::string>& names) {
  return index >= 0 && static_cast<size_t>(index) < names.size() ? names[index] : std::string();
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return ozmStrCaseCmp(a.c_str(), b.c_str()) == 0;
}

// Appends name unless the list holds it (ignoring case).
void AddName(std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (SameNoCase(n, name)) return;
  names.push_back(name);
}

// Fills the image without touching the master. On false the image may be partly filled and must be
// dropped.
bool Decode(const std::string& bytes, MasterTable* existing, LegacyImage& image) {
  Reader r(bytes);
  const char* header = r.Record(kHeader);
  if (header == nullptr) return false;
  image.version = Reader::Text(header, 0, 16);
  image.name = Reader::Text(header, 16, kHeader - 16);
  // Six bytes are compared so that the terminator counts: a longer version text starting with the
  // same characters does not match.
  if (std::memcmp(header, "5.1.0", 6) != 0) return false;
  // Needed before any list is read, because the existing master's classes, relationships, views
  // and schemas determine both the index numbering and how many lists follow.
  if (existing == nullptr) existing = ozmiFindMaster(image.name.c_str());

  const int symbols = r.Count(kSymbol);
  for (int i = 0; i < symbols && r.ok(); ++i)
    if (const char* s = r.Record(kSymbol))
      image.symbols.push_back({Reader::Text(s, 0, 64), Reader::Text(s, 64, 512)});

  const int classes = r.Count(kClass);
  for (int i = 0; i < classes && r.ok(); ++i) {
    const char* c = r.Record(kClass);
    if (c == nullptr) break;
    LegacyClass cls;
    cls.name = Reader::Text(c, 0, 256);
    cls.oldFlags = static_cast<uint32_t>(Reader::Word(c + 256, 4));
    cls.physType = Reader::Word(c + 260, 4);
    // Three bytes are left here, 264 to 266; asking for four would read into the next record.
    cls.objType = Reader::Word(c + 264, kClass - 264);  // the record ends inside the word
    for (std::string& text : cls.texts)
      if (const char* t = r.Record(kClassText)) text = Reader::Text(t, 0, kClassText);
    const int skipped = r.Count(kSkipped);
    // These records are not kept, but they must be stepped over for the properties after them to
    // be read from the right place.
    for (int k = 0; k < skipped && r.ok(); ++k) r.Record(kSkipped);
    cls.props = ReadProps(r);
    const int views = r.Count(kView);
    for (int v = 0; v < views && r.ok(); ++v)
      if (const char* vr = r.Record(kView))
        cls.views.push_back({Reader::Text(vr, 0, 256),
                             static_cast<uint32_t>(Reader::Word(vr + 256, kView - 256))});
    image.classes.push_back(std::move(cls));
  }
  // Stops before the class lists, whose indexes make sense only against a complete set of class
  // names.
  if (!r.ok()) return false;

  // The master's classes once the records above are in, in its order, and
  // the relationships and views each class will hold.
  std::vector<std::string> classNames;
  // A nameless class still takes a slot, as an empty string, so that the indexes after it stay
  // right.
  for (ClassTable* c = existing ? existing->firstClass : nullptr; c != nullptr; c = c->next)
    classNames.push_back(c->name ? c->name : "");
  for (const LegacyClass& c : image.classes) AddName(classNames, c.name);

  // One group of lists per class record, in record order: parents, children, one list per
  // relationship already held, then one group per view.
  for (const LegacyClass& c : image.classes) {
    if (!r.ok()) break;
    ClassTable* held = existing ? ozmiFindMasterClass(existing, c.name.c_str()) : nullptr;
    LegacyClassLists lists;
    lists.parents = ReadList(r, classNames);
    lists.children = ReadList(r, classNames);
    for (Relation* rel = held ? held->relations : nullptr; rel != nullptr && r.ok(); rel = rel->next)
      lists.relations.push_back(ReadList(r, classNames));
    // The views the class will have after applying: those it holds now, then the image's new ones.
    // Example: with A and B held and B and C in the record, three groups are read, for A, B and C.
    std::vector<std::string> viewNames;
    for (View* v = held ? held->views : nullptr; v != nullptr; v = v->next)
      viewNames.push_back(v->name ? v->name : "");
    for (const LegacyView& v : c.views) {
      bool listed = false;
      // This comparison is case-sensitive, unlike the one for class and schema names.
      for (const std::string& n : viewNames) listed = listed || n == v.name;
      if (!listed) viewNames.push_back(v.name);
    }
    for (size_t v = 0; v < viewNames.size() && r.ok(); ++v) {
      LegacyViewLists view;
      view.iniClass = ClassAt(r.Word(), classNames);
      view.viewClass = ClassAt(r.Word(), classNames);
      view.classes = ReadList(r, classNames);
      lists.views.push_back(std::move(view));
    }
    image.lists.push_back(std::move(lists));
  }

  const int storMgrs = r.Count(kStorMgr);
  for (int i = 0; i < storMgrs && r.ok(); ++i) {
    // Storage managers are read past and dropped; their records and properties are consumed only
    // to reach the schemas.
    r.Record(kStorMgr);
    ReadProps(r);
  }

  // Databases refer to schemas by index, so the numbering is built the same way as for classes:
  // the master's schemas first, then new names from the image.
  std::vector<std::string> schemaNames;
  for (SchemaTable* s = existing ? existing->firstSchema : nullptr; s != nullptr; s = s->next)
    schemaNames.push_back(s->name ? s->name : "");
  const int schemas = r.Count(kSchema);
  for (int i = 0; i < schemas && r.ok(); ++i) {
    const char* s = r.Record(kSchema);
    if (s == nullptr) break;
    LegacySchema schema;
    schema.name = Reader::Text(s, 0, kSchema);
    AddName(schemaNames, schema.name);
    schema.classes = ReadList(r, classNames);
    schema.props = ReadProps(r);
    image.schemas.push_back(std::move(schema));
  }
  const int databases = r.Count(kDatabase);
  for (int i = 0; i < databases && r.ok(); ++i) {
    const char* d = r.Record(kDatabase);
    if (d == nullptr) break;
    LegacyDatabase db;
    db.name = Reader::Text(d, 0, 256);
    db.schema = ClassAt(r.Word(), schemaNames);
    // The word must still be consumed, or the property count after it would be read four bytes
    // early.
    r.Word();  // not used
    db.props = ReadProps(r);
    image.databases.push_back(std::move(db));
  }
  image.props = ReadProps(r);
  // Any shortfall along the way, even in a loop that merely stopped early, makes the whole decode
  // fail here.
  return r.ok();
}

// ---- Applying ----
struct OldFlag {
  uint32_t bit, flag;
};
// Old bit to current flag. Bit 0x1 is missing because it becomes a relative-path rule, not a flag;
// bits not listed are dropped.
constexpr OldFlag kOldFlags[] = {
    {0x2, 0x200},        {0x4, 0x2},          {0x8, 0x4},         {0x10, 0x10000000},
    {0x20, 0x10000},     {0x40, 0x1000000},   {0x80, 0x2000000},  {0x100, 0x80000},
    {0x200, 0x4000000},  {0x400, 0x40000},    {0x800, 0x400},     {0x1000, 0x100000},
};

const char* TextOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// An empty value is passed on as null, not as an empty text.
void SetProps(Property** head, const std::vector<LegacyProp>& props) {
  for (const LegacyProp& p : props) ozmiPropSet(head, p.name.c_str(), TextOrNull(p.value), 1);
}

void AddList(MasterTable* master, ClassList** head, const LegacyList& list) {
  for (const std::string& name : list) {
    ClassTable* target = name.empty() ? nullptr : ozmiFindMasterClass(master, name.c_str());
    // Skips the empty names left by bad indexes as well as names the master does not hold.
    if (target == nullptr) continue;
    int status = 0;
    ozmiAddClassList(head, target, &status);
  }
}

ClassTable* ClassNamed(MasterTable* master, const std::string& name) {
  return name.empty() ? nullptr : ozmiFindMasterClass(master, name.c_str());
}

// Runs only on a fully decoded image. Classes are created in a first pass and linked in a second,
// so a list can refer to a class defined later in the image.
void Apply(const LegacyImage& image, MasterTable* master) {
  for (const LegacyProp& s : image.symbols) {
    int status = 0;
    ozmiNewSymbol(master, s.name.c_str(), s.value.c_str(), &status);
  }
  std::vector<ClassTable*> classes;
  for (const LegacyClass& c : image.classes) {
    int status = 0;
    ClassTable* cls = ozmiNewClass(master, c.name.c_str(), &status);
    // Pushed even when null, so that positions stay in step with image.lists.
    classes.push_back(cls);
    if (cls == nullptr) continue;
    // Replaces the flags and the relative-path rule of a class that already existed; they are not
    // merged.
    cls->flags = ozmiLegacyFlags(c.oldFlags, &cls->relPath);
    cls->physType = c.physType;
    cls->objType = c.objType;
    // Applies only when old bit 0x1 was clear, since a PARENT rule set just above is not 0. The
    // physical types from DIR to MEGA then get ABSOLUTE; others keep 0.
    if (cls->relPath == 0 && cls->physType >= ozmPhysTypeDIR && cls->physType <= ozmPhysTypeMEGA)
      cls->relPath = ozmRelPathABSOLUTE;
    char** slots[] = {&cls->label, &cls->defSubdir, &cls->defName, &cls->defModifier};
    // An empty text in the image leaves the class's present text in place.
    for (int i = 0; i < 4; ++i)
      if (!c.texts[i].empty()) ozmi::SetText(slots[i], c.texts[i].c_str());
    SetProps(&cls->props, c.props);
    for (const LegacyView& v : c.views) {
      int found = 0;
      // The flags are set whether the view is new or was already there.
      if (View* view = ozmiAddView(&cls->views, v.name.c_str(), &found)) view->flags = v.flags;
    }
  }
  for (size_t i = 0; i < image.lists.size() && i < classes.size(); ++i) {
    ClassTable* cls = classes[i];
    if (cls == nullptr) continue;
    const LegacyClassLists& lists = image.lists[i];
    AddList(master, &cls->parents, lists.parents);
    AddList(master, &cls->children, lists.children);
    size_t r = 0;
    // Relationships and decoded lists are paired by position. Nothing applied before this point
    // adds a relationship, so the order is the one seen while decoding.
    for (Relation* rel = cls->relations; rel != nullptr && r < lists.relations.size(); rel = rel->next)
      AddList(master, &rel->classes, lists.relations[r++]);
    size_t v = 0;
    // Views are paired by position too, so their order here must match the one assumed in
    // decoding: held views first, then new ones in record order.
    for (View* view = cls->views; view != nullptr && v < lists.views.size(); view = view->next) {
      const LegacyViewLists& vl = lists.views[v++];
      // Unlike the lists, which are added to, both class links are overwritten, and become null
      // when the index was out of range.
      view->iniClass = ClassNamed(master, vl.iniClass);
      view->viewClass = ClassNamed(master, vl.viewClass);
      AddList(master, &view->classes, vl.classes);
    }
  }
  for (const LegacySchema& s : image.schemas) {
    int status = 0;
    SchemaTable* schema = ozmiNewSchema(master, s.name.c_str(), &status);
    if (schema == nullptr) continue;
    AddList(master, &schema->classes, s.classes);
    SetProps(&schema->props, s.props);
  }
  for (const LegacyDatabase& d : image.databases) {
    int status = 0;
    DatabaseTable* db = ozmiNewDatabase(master, TextOrNull(d.name), &status);
    if (db == nullptr) continue;
    // With no valid schema index, the database keeps the schema it has.
    if (!d.schema.empty()) db->schema = ozmiFindSchema(master, d.schema.c_str());
    SetProps(&db->props, d.props);
  }
  SetProps(&master->props, image.props);
}

// Gives an empty text when the variable is unset, so the %s in the warning never receives null.
const char* FdirValue() {
  const char* fdir = os::GetEnv("FDIR");
  return fdir != nullptr ? fdir : "";
}

}  // namespace

// Example: 0x7 gives flags 0x202 (0x2 becomes 0x200, 0x4 becomes 0x2) and, through bit 0x1, the
// PARENT rule. A null relPath is accepted when only the flags are wanted.
uint32_t ozmiLegacyFlags(uint32_t oldFlags, int32_t* relPath) {
  uint32_t flags = 0;
  for (const OldFlag& f : kOldFlags)
    if (oldFlags & f.bit) flags |= f.flag;
  if (relPath != nullptr) *relPath = (oldFlags & 0x1) ? ozmRelPathPARENT : 0;
  return flags;
}

MasterTable* ozmiReadLegacyMaster(const char* fileName, int facId, const char* facVersion,
                                  int appData) {
  std::string bytes;
  if (fileName == nullptr || !os::IsFile(fileName) || !os::ReadFile(fileName, bytes)) return nullptr;
  // The size test comes first so that the comparison has enough bytes, and it turns away files
  // over 64 MiB before decoding.
  if (bytes.size() < kHeader || bytes.size() > kMaxImage || std::memcmp(bytes.data(), "5.1.0", 6) != 0)
    return nullptr;
  LegacyImage image;
  // Decoding finishes before the master is created or looked up for change, so a damaged image
  // returns null and leaves no empty master behind.
  if (!Decode(bytes, nullptr, image)) return nullptr;

  ozmTrace("\nWarning: The binary database file \"%s\" contains ", fileName);
  ozmTrace("\n       a version 5.1.0 database which, although it can");
  ozmTrace("\n       be read by this version (%s) of the database", ozmCurrentVersion());
  ozmTrace("\n       reader, is out of date and may result in some");
  ozmTrace("\n       unexpected behavior. Please check your \"FDIR\"");
  ozmTrace("\n      environment variable, currently set to ");
  ozmTrace("\n             \"%s\"", FdirValue());
  ozmTrace("\n      to ensure that it is set correctly. If the file is");
  ozmTrace("\n      located in the current working directory it should");
  ozmTrace("\n      be removed or replaced with the appropriate file.\n");

  int status = 0;
  MasterTable* master = ozmiNewMaster(image.name.c_str(), &status);
  if (master == nullptr) return nullptr;
  if (status == ozmStALREADY_EXISTS) {
    if (TraceAbove1()) ozmTrace("\n   Note: Redefining existing master database.");
  } else {
    // Set only on a new master; an existing one keeps its own value.
    master->appData = appData;
  }
  // The version text comes from the image and replaces that of an existing master as well.
  ozmi::SetText(&master->version, image.version.c_str());
  ozmiNewUserInfo(master, facId, facVersion, fileName);
  Apply(image, master);
  return master;
}
