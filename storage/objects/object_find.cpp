// Finding objects among the children or later siblings of an object.
//
// A search whose name and modifier are exact texts (no wildcard) goes through
// the parent's child index, so listing a directory, which looks every entry
// up before it inserts it, stays linear; every other search walks the
// siblings in order. Both answer the first match in sibling order.
#include "storage/objects/object_find.h"

#include <cstring>

#include "runtime/ascii.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "storage/masters/classes.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/listings/listings.h"
#include "storage/core/identity.h"
#include "storage/core/match.h"
#include "storage/objects/object_tree.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"

// Finds objects by class, path, name, modifier and version. ozmFindObj turns the mode into an
// owner whose children are searched, completes the patterns from the class and packs them into one
// Query; the sibling walk calls Matches on it directly, and the index lookup gets the same test
// through AcceptMatch. ozmiFindFiltered repeats that search for the classes of the start object's
// filters until one hits. ozmiNameTemplate stands apart from the search and works from properties,
// the database's master and the environment. The hook below, when set, runs on the start object
// before its children are searched.
int (*ozmiReadMetaHook)(ozmiObject* obj) = nullptr;

namespace {

bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }

bool HasWildcard(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

// Rewrites the text in place; its length stays the same, so an owned text needs no new allocation.
void Recase(char* text, bool upper) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) *p = upper ? ascii::ToUpper(*p) : ascii::ToLower(*p);
}

// Owned name and modifier patterns of one search.
struct Patterns {
  char* name;
  char* modifier;
  // Private copies, because ozmiApplyClassDefaults may replace or recase them while the caller's
  // patterns are const.
  Patterns(const char* n, const char* m) : name(kzStringDup(n)), modifier(kzStringDup(m)) {}
  ~Patterns() {
    ozmi::FreeText(&name);
    ozmi::FreeText(&modifier);
  }
  // A copy would free the same two texts a second time in its destructor.
  Patterns(const Patterns&) = delete;
  Patterns& operator=(const Patterns&) = delete;
};

// Borrows all its texts: name and modifier usually point into a Patterns object, which must
// therefore outlive the query.
struct Query {
  ClassTable* cls;
  const char* path;
  const char* name;
  const char* modifier;
  int version;
  bool includeNotOpen;
};

// Hidden objects are never found, not even with ozmFindNOTOPEN. The flag and number tests come
// before the three pattern matches, which cost more. A version of 0 is a real value here and
// accepts only version 0; just -1 accepts all.
bool Matches(const ozmiObject* c, const Query& q) {
  if (c->flags & ozmFlagHIDDEN) return false;
  if (!q.includeNotOpen && c->state != ozmStateOPEN) return false;
  if (q.cls != ozmiGlobals.classWild && c->cls != q.cls) return false;
  if (q.version != -1 && c->version != q.version) return false;
  return ozmMatch(q.path, c->physPath, ozmFlagNOCASE) && ozmMatch(q.name, c->name, ozmFlagNOCASE) &&
         ozmMatch(q.modifier, c->modifier, ozmFlagNOCASE);
}

int AcceptMatch(ozmiObject* child, void* arg) {
  return Matches(child, *static_cast<const Query*>(arg)) ? 1 : 0;
}

// An exact (name, modifier) pair; an empty pattern also matches a missing
// text, as the index's folded keys do.
bool ExactPair(const Query& q) {
  // Path and version need not be exact, since AcceptMatch still tests them on what the index
  // offers.
  return q.name != nullptr && q.modifier != nullptr && !HasWildcard(q.name) &&
         !HasWildcard(q.modifier);
}

}  // namespace

void ozmiApplyClassDefaults(char** name, const char* parentName, const ClassTable* cls,
                            char** modifier) {
  if (!IsClass(cls) || name == nullptr || modifier == nullptr) return;
  // Defaults are filled in before the case rule runs, so they are recased too: a default name
  // "Top" of a class with ozmFlagUPCASE ends as "TOP".
  if (*name == nullptr)
    *name = kzStringDup((cls->flags & ozmFlagRELNAME) ? parentName : cls->defName);
  if (*modifier == nullptr) *modifier = kzStringDup(cls->defModifier);
  if (cls->flags & ozmFlagUPCASE) {
    Recase(*name, true);
    Recase(*modifier, true);
  }
  // Runs last, so with both case flags set the lower case wins.
  if (cls->flags & ozmFlagDNCASE) {
    Recase(*name, false);
    Recase(*modifier, false);
  }
}

ozmiObject* ozmFindObj(int mode, ozmiObject* start, ClassTable* cls, const char* pathPattern,
                       const char* namePattern, const char* modifierPattern, int version,
                       int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(start, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (!IsClass(cls)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  const bool notOpen = (mode & ozmFindNOTOPEN) != 0;
  ozmiObject* owner = nullptr;  // whose children are searched
  ozmiObject* after = nullptr;  // search after this child
  // Only the plain modes remain once the not-open bit is masked off: 5 becomes 1, children, while
  // 3 is neither mode and fails.
  switch (mode & ~ozmFindNOTOPEN) {
    case ozmFindCHILDREN:
      if (!notOpen && start->state != ozmStateOPEN) {
        *status = ozmStPARENT_NOT_OPEN;
        return nullptr;
      }
      if (!ozmiClassMayBeChild(cls, start->cls)) {
        *status = ozmStBAD_CLASS;
        return nullptr;
      }
      // Done before firstChild is read below, so children that the hook adds are seen by this same
      // search.
      if ((start->flags & ozmiFlagREADMETA) && ozmiReadMetaHook != nullptr) {
        const int meta = ozmiReadMetaHook(start);
        if (meta != ozmStSUCCESS) {
          *status = meta;
          return nullptr;
        }
      }
      owner = start;
      break;
    case ozmFindSIBLINGS:
      owner = start->parent;
      after = start;
      break;
    default:
      *status = ozmStFAILURE;
      return nullptr;
  }
  // A start object without a parent leaves owner null in a sibling search, but then after is set
  // and owner is not touched here. The later uses of owner test it for null.
  ozmiObject* first = after != nullptr ? after->younger : owner->firstChild;
  if (first == nullptr) {
    *status = ozmStNOT_OPEN;
    return nullptr;
  }

  Patterns p(namePattern, modifierPattern);
  ozmiApplyClassDefaults(&p.name, owner != nullptr ? owner->name : nullptr, cls, &p.modifier);
  Query q{cls, pathPattern, p.name, p.modifier, version, notOpen};
  // A class with just one of the two flags is identified by path alone or by name alone, so the
  // other patterns and the version are opened up. With both flags or neither, everything given
  // must match. The "*" set for a path class also makes ExactPair false and sends the search to
  // the walk.
  const uint32_t identity = cls->flags & (ozmFlagEXCL_PATH | ozmFlagEXCL_NAME);
  if (identity == ozmFlagEXCL_PATH) {
    q.name = q.modifier = "*";
    q.version = -1;
  } else if (identity == ozmFlagEXCL_NAME) {
    q.path = "*";
    q.version = -1;
  }

  ozmiObject* found = nullptr;
  if (owner != nullptr && ExactPair(q)) {
    found = ozmiFindChildByName(owner, q.name, q.modifier, after, AcceptMatch, &q);
  } else {
    for (ozmiObject* c = first; c != nullptr && found == nullptr; c = c->younger)
      if (Matches(c, q)) found = c;
  }
  *status = found != nullptr ? ozmStSUCCESS : ozmStFAILURE;
  return found;
}

ozmiObject* ozmiFindFiltered(int mode, ozmiObject* start, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(start, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  const Filter* filters = start->filters;
  if (filters == nullptr)
    return ozmFindObj(mode, start, ozmiGlobals.classWild, "*", "*", "*", -1, status);
  struct Search {
    int mode;
    ozmiObject* start;
    const Filter* filter;
    ozmiObject* hit;
  } search{mode, start, nullptr, nullptr};
  // Filter order outranks sibling order: a match of the first filter wins even when a later filter
  // would match an older sibling. The status of each single search is dropped, so a class not
  // allowed under the start object just counts as no hit.
  for (const Filter* f = filters; f != nullptr && search.hit == nullptr; f = f->next) {
    search.filter = f;
    ozmiForEachFilterClass(
        f,
        [](ClassTable* cls, void* arg) -> int {
          auto* s = static_cast<Search*>(arg);
          int st = ozmStFAILURE;
          ozmiObject* hit = ozmFindObj(s->mode, s->start, cls, "*", s->filter->namePattern,
                                       s->filter->modPattern, s->filter->version, &st);
          if (st == ozmStSUCCESS) s->hit = hit;
          return s->hit != nullptr;
        },
        &search);
  }
  *status = search.hit != nullptr ? ozmStSUCCESS : ozmStFAILURE;
  return search.hit;
}

const char* ozmiNameTemplate(ozmiObject* obj, int* status) {
  // Shared by all calls: the next call overwrites the text answered by this one, so a caller that
  // needs it longer must copy it.
  static char buffer[OZM_PROP_VALUE_MAX + 1];
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (ozmiPropGet(obj->props, "CELLNAME", buffer) == ozmStSUCCESS) {
    buffer[511] = '\0';
    return buffer;
  }
  char kind[OZM_PROP_VALUE_MAX + 1];
  *status = ozmiPropGet(obj->props, "BLOCKNAME", kind);
  if (*status != ozmStSUCCESS) return nullptr;
  const char* value = nullptr;
  if (std::strcmp(kind, "BASENAME") == 0) {
    value = obj->name;
  } else if (std::strcmp(kind, "ENV") == 0) {
    const MasterTable* master = obj->database != nullptr ? obj->database->master : nullptr;
    value = master != nullptr && master->users != nullptr ? master->users->userId : nullptr;
  } else if (std::strcmp(kind, "FDESIGN") == 0) {
    value = kzGetenv("FDESIGN");
  } else if (std::strcmp(kind, "DEFAULT") == 0) {
    value = "def";
  } else {
    *status = ozmStFAILURE;
    return nullptr;
  }
  ozmStrNCopy(buffer, value, 511);
  buffer[511] = '\0';
  return buffer;
}
