// Views and their files: loading a view from its view list (or the DIR lines
// of a settings file), re-reading a loaded view in place, locating a view's
// file, and writing a view back into its file.
//
// A rewrite builds the complete new text first (the written view in place of
// its first form, every other view of a shared file kept) and replaces the
// file through a temporary file beside it, so a failure leaves it whole.
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/masters/classes.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/core/record_lists.h"
#include "storage/views/startup_rewrite.h"
#include "storage/views/startup_unify.h"
#include "storage/core/texts.h"
#include "storage/views/views.h"
#include "storage/views/views_internal.h"
#include "storage/objects/wq_api.h"
#include "storage/deflang/bnf_keywords.h"

// Moves the search paths of views between memory and the files that keep them. Loading goes from
// ozmLoadView through ozmiAttachViewFile, which opens the file and either fills the view afresh or
// reconciles a loaded one through a temporary view. The reader is chosen by the view's ini class:
// a parsed view list here, or the two hooks for DIR lines. Both directions meet in view->listFile,
// which has to be set before a read, and in ozmViewFlagMODIFIED, which a finished read clears and
// an ordinary write needs in order to do anything.
int (*ozmiReadDirLinesHook)(ozmiObject* project, View* view) = nullptr;
int (*ozmiWriteDirLinesHook)(ozmiObject* project, View* view) = nullptr;

namespace {

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
// Both ReadAttached and ozmWriteViewList ask this, so a view is written back in the same form it
// is read from.
bool DirLines(const View* view) {
  return IsClass(view->iniClass) && (view->iniClass->flags & ozmFlagFENMARK_INI);
}

// Only an object still in state ozmStateNEW is freed; one that has moved on to another state is
// left as it is.
void ReleaseNew(ozmiObject* obj) {
  if (IsObject(obj) && obj->state == ozmStateNEW) ozmiFreeObj(obj);
}

// The path a partialPath form gives; false when it gives none.
bool PartialPath(const ozmiViewListEntry& e, const char* listPath, const ozmiObject* owner,
                 std::string& path) {
  char base[ZV_PATH_MAX] = "";
  switch (e.base) {
    case BNFK_ABSOLUTE:
      path = e.path;
      return true;
    case BNFK_INIPATH:
      ozmSplitPath(listPath, base, nullptr);
      break;
    case BNFK_CWD: {
      const std::string cwd = os::GetCwd();
      ozmStrNCopy(base, cwd.c_str(), 254);
      break;
    }
    case BNFK_PARENT:
      if (owner->physPath == nullptr) return false;
      ozmStrNCopy(base, owner->physPath, 254);
      break;
    case BNFK_envVar: {
      const char* value = kzGetenv(e.variable.c_str());
      if (value == nullptr) return false;
      ozmStrNCopy(base, value, 254);
      break;
    }
    default:
      return false;
  }
  // Caps the base at 254 characters whichever case filled it, before the relative part is
  // appended.
  base[254] = '\0';
  // An empty relative part gives the base directory itself. With a parent base of "/proj" and the
  // path "lib", the result is the directory lib under /proj.
  if (!e.path.empty() && zvPathAppendDir(base, e.path.c_str()) != 0) return false;
  if (e.base == BNFK_CWD) zvPathFullCached(base);
  path = base;
  return true;
}

// Declared ahead because ReadAttached calls it and its body follows further down.
int ReadViewList(ozmiObject* project, View* view, const char* formName);

// Reads the view from its attached file by the file's kind; a view list's
// form is the one named formName.
int ReadAttached(ozmiObject* project, View* view, const char* formName) {
  if (DirLines(view))
    return ozmiReadDirLinesHook != nullptr ? ozmiReadDirLinesHook(project, view) : ozmStFAILURE;
  return ReadViewList(project, view, formName);
}

}  // namespace

// ---- Reading ----

int ozmiReadViewList(ozmiObject* project, View* view) {
  return ReadViewList(project, view, view->name);
}

namespace {

// The form's name is passed apart from the view because Reread fills the temporary view from the
// form that carries the real view's name. Entries are added to view->name, not to formName.
int ReadViewList(ozmiObject* project, View* view, const char* formName) {
  const ozmiObject* file = view->listFile;
  const char* listPath = IsObject(file) ? file->physPath : nullptr;
  std::vector<ozmiViewListForm> forms;
  if (!ozmiParseViewList(listPath, forms)) return ozmStFAILURE;
  int errors = 0;
  const ozmiViewListForm* form = nullptr;
  // The first form with a matching name wins and later duplicates are passed over. A form without
  // a name counts as an error but does not stop the search.
  for (const ozmiViewListForm& f : forms) {
    if (!f.named) {
      ++errors;
    } else if (form == nullptr && ozmiSameText(f.name.c_str(), formName)) {
      form = &f;
    }
  }
  if (form == nullptr) return ozmStFAILURE;
  // The disabled word is the one flag word acted on, and it only sets the flag: a form without it
  // leaves an already disabled view disabled.
  for (int word : form->flagWords)
    if (word == BNFK_ozmViewFlagDISABLED) view->flags |= ozmViewFlagDISABLED;
  if (!form->hasList) return ozmStSUCCESS;
  errors += form->errors;

  bool failedAdd = false;
  for (const ozmiViewListEntry& e : form->entries) {
    // A broken entry is skipped here, while its error in form->errors still turns the final result
    // into ozmStFAILURE.
    if (e.broken) continue;
    std::string path;
    bool hasPath = false;
    if (e.pathKind == ozmiViewListEntry::kPath) {
      path = e.path;
      hasPath = true;
    } else if (e.pathKind == ozmiViewListEntry::kPartial) {
      // When the base cannot be resolved, such as an unset environment variable, the entry is
      // still handed on, with a null path text and its library name.
      hasPath = PartialPath(e, listPath, project, path);
    }
    int st = ozmStSUCCESS;
    SrchPath* entry = ozmAddSrchPath(project, nullptr, view->name, hasPath ? path.c_str() : nullptr,
                                     e.name.c_str(), e.type, e.hasWorkspace ? e.workspace.c_str() : nullptr,
                                     e.flags, 0, &st);
    // A directory that is already open is no failure. A real failure is only remembered, so one
    // missing library does not keep the later entries out of the view.
    if (st != ozmStSUCCESS && st != ozmStALREADY_OPEN) failedAdd = true;
    if (entry == nullptr) continue;
    size_t slot = 0;
    for (const std::string& alias : e.aliases) {
      if (slot == ozmALIAS_COUNT) break;
      // An empty alias still uses up its slot: "a", "", "c" go to slots 0 and 2, and slot 1 stays
      // untouched. Aliases beyond ozmALIAS_COUNT are dropped.
      if (!alias.empty()) ozmi::SetText(&entry->aliases[slot], alias.c_str());
      ++slot;
    }
  }
  // Form errors outrank directories that failed to open, so one of each gives ozmStFAILURE.
  // Entries added before either problem stay in the view.
  if (errors > 0) return ozmStFAILURE;
  return failedAdd ? ozmStLIBS_NOT_OPENED : ozmStSUCCESS;
}


// Re-reads the view by reconciliation unless the file is its file and not
// newer than readTime, the time its file had when it was read.
int Reread(ozmiObject* project, View* view, ozmiObject* file, int32_t readTime) {
  // An equal time counts as unchanged: with readTime 100, a file time of 100 returns at once and
  // 101 re-reads. When the file's time cannot be had, the re-read goes ahead.
  if (file == view->listFile) {
    int32_t fileTime = 0;
    if (zvFileInfo(file->physPath, &fileTime, nullptr, nullptr) == 0 && fileTime <= readTime)
      return ozmStSUCCESS;
  }
  const std::string name = view->name;
  // Adding the temporary view makes it current, so whether this view was the current one must be
  // noted first.
  ozmiObject* const wasCurrent = project->curView == view ? project : nullptr;
  if (ozmAddView(project, OZM_DUMMY_VIEW, 1) != ozmStSUCCESS) return ozmStFAILURE;
  View* temp = ozmiViewByName(project, OZM_DUMMY_VIEW);
  temp->listFile = file;
  temp->iniClass = file->cls;
  temp->viewClass = view->viewClass;
  temp->classes = view->classes;  // borrowed, as the real view borrows it
  temp->flags = view->flags;
  ReadAttached(project, temp, name.c_str());
  ozmReopenObj(file, 0);

  // Entries whose directory the file still names keep it open.
  const ozmiViewIndex& named = ozmiViewIndexOf(temp);
  for (SrchPath* p = view->srchPaths; p != nullptr; p = p->next)
    if (p->dirObj != nullptr && named.dirs.count(p->dirObj) != 0) p->flags |= ozmiSrchFlagMARK;
  // Say the view had A and B and the file now names B and C. B is marked, A is removed with
  // ozmRemoveSrchPath, and B's old entry is merely unlinked afterwards, since the temporary view's
  // own entry for B goes on using the directory.
  for (SrchPath* p = view->srchPaths; p != nullptr;) {
    // Taken before the removal, after which p may no longer be followed.
    SrchPath* next = p->next;
    if (!(p->flags & ozmiSrchFlagMARK)) ozmRemoveSrchPath(project, p);
    p = next;
  }
  while (SrchPath* p = view->srchPaths) ozmiUnlinkSrchPath(p, 1);
  // The entries change lists: both indexes are rebuilt on their next use.
  ozmiViewIndexDrop(view);
  ozmiViewIndexDrop(temp);
  view->srchPaths = temp->srchPaths;
  // The entries were created for the temporary view, so their back pointers must follow them to
  // the real one.
  for (SrchPath* p = view->srchPaths; p != nullptr; p = p->next) p->view = view;
  // Emptied so that removing the temporary view below does not take the moved entries with it.
  temp->srchPaths = nullptr;
  // Linking entries marks a view modified, and that mark must not reach the real view, which now
  // matches its file.
  view->flags = temp->flags & ~ozmViewFlagMODIFIED;
  view->listFile = temp->listFile;
  // The class list was borrowed from the real view, so it is detached before the temporary view is
  // removed.
  temp->classes = nullptr;
  ozmiRemoveObjView(project, temp);
  if (wasCurrent != nullptr || project->curView == nullptr) ozmSetCurView(project, name.c_str());
  ozmiObjModTime(file);  // the time of the file as read
  return ozmStSUCCESS;
}

}  // namespace

// The time is taken before anything reopens the file, because a reopen forgets it.
int ozmiRereadView(ozmiObject* project, View* view, ozmiObject* file) {
  return Reread(project, view, file, ozmiObjModTime(file));
}

int ozmiAttachViewFile(ozmiObject* project, View* view, ozmiObject* file) {
  if (IsClass(file->cls) && ozmStrCaseCmp(file->cls->name, "ozmClassLINTARA_INI") == 0)
    zvIniUnifyDirs(file->physPath);
  // The time the view's file had when it was read; a reopen forgets it.
  const int32_t readTime = IsObject(view->listFile) ? ozmiObjModTime(view->listFile) : 0;
  int st = ozmStSUCCESS;
  ozmiObject* opened = ozmiOpenOrReopen(file, ozmModeREAD, &st);
  if (opened != nullptr) file = opened;
  // The file was open already and the view has entries, so this is a repeated load. An unmodified
  // view is reconciled in place; a modified one loses its unsaved entries and is read again from
  // the start.
  if (st == ozmStALREADY_OPEN && view->listFile != nullptr && view->srchPaths != nullptr) {
    if (!(view->flags & ozmViewFlagMODIFIED)) return Reread(project, view, file, readTime);
    ozmiClearViewEntries(project, view);
  } else if (st != ozmStSUCCESS && st != ozmStALREADY_OPEN) {
    // On a failed open the view is left without a file, and a file object made just for this load
    // is freed.
    ReleaseNew(file);
    view->listFile = nullptr;
    return st;
  }
  // Must come before the read: ReadViewList takes the path to parse from view->listFile.
  view->listFile = file;
  const int read = ReadAttached(project, view, view->name);
  ozmReopenObj(file, 0);
  ozmiObjModTime(file);  // the time of the file as read
  view->flags &= ~ozmViewFlagMODIFIED;  // just read: as its file has it
  return read;
}

int ozmiLocateViewFile(ozmiObject* project, View* view, const char** path) {
  // The next call overwrites this buffer, so a caller has to use or copy the path before locating
  // another file.
  static char location[256];
  if (path != nullptr) *path = nullptr;
  if (view == nullptr || !IsClass(view->iniClass)) return ozmStBAD_VIEW;
  int st = ozmStSUCCESS;
  const char* own = ozmObjPhysPath(project, view->iniClass, nullptr, nullptr, 0, &st);
  // Clears what the previous call left. Further down, an empty location means that the project
  // offers no place to copy the file to.
  location[0] = '\0';
  if (own != nullptr) {
    ozmStrNCopy(location, own, sizeof location - 1);
    location[sizeof location - 1] = '\0';
    if (zvFileStatus(location, ZV_KIND_FILE) == 0) {
      if (path != nullptr) *path = location;
      return ozmStSUCCESS;
    }
  }
  const char* fileName = ozmObjFileName(nullptr, view->iniClass, nullptr, nullptr, 0, &st);
  char found[ZV_PATH_MAX] = "";
  if (fileName == nullptr || zvFdirFindFile(fileName, found) != 0) return ozmStNO_INI;
  zvPathFullCached(found);
  // ozmViewFlagINI_COPY_WRITE (0x1400) contains the no-copy bit 0x400, so such a view uses the
  // found file where it lies. Its other bit, 0x1000, is ozmiViewFlagFIRST_WRITE, which makes
  // ozmWriteViewList move to a file in the project on the first write.
  if ((view->flags & ozmViewFlagINI_NO_COPY) || location[0] == '\0') {
    ozmStrNCopy(location, found, sizeof location - 1);
  } else {
    const int copied = zvFileCopy(found, location);
    if (copied == 3) return ozmStDISK_FULL;
    if (copied != 0) return ozmStNO_COPY;
  }
  if (path != nullptr) *path = location;
  return ozmStSUCCESS;
}

int ozmLoadView(ozmiObject* project, const char* viewName, const char* settingsPath) {
  const int check = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(project, viewName);
  if (view == nullptr) return ozmStBAD_VIEW;
  if (view->iniClass == nullptr) return ozmStSUCCESS;
  // Set before the file is looked for, so the view remains current when one of the early returns
  // below reports a failure.
  project->curView = view;

  int st = ozmStSUCCESS;
  ozmiObject* file = nullptr;
  if (settingsPath != nullptr) {
    file = ozmOpenRef(nullptr, settingsPath, 0, &st);
    if (file == nullptr) return st;
    char found[ZV_PATH_MAX] = "";
    // A reference that resolved into the file system root's database is a plain file, not yet an
    // object of the project. It is replaced by a new object of the view's ini class under the
    // project.
    const bool plain = ozmiFs.fileSystemRoot != nullptr &&
                       file->database == ozmiFs.fileSystemRoot->database;
    if (plain && file->physPath != nullptr && zvFdirFindFile(file->physPath, found) == 0) {
      ozmiObject* own = ozmiNewObj(project, view->iniClass, file->name, file->modifier,
                                   file->version, found, -1, &st);
      // Released only now because the new object was built from its name, modifier and version.
      ReleaseNew(file);
      file = own;
      if (file == nullptr) return st;
      file->flags |= ozmFlagWQEXISTS;
    } else if (!(file->flags & ozmFlagEXISTS)) {
      ReleaseNew(file);
      return ozmStNO_INI;
    }
  } else {
    const char* located = nullptr;
    if (ozmiLocateViewFile(project, view, &located) != ozmStSUCCESS) return ozmStNO_INI;
    char name[ZV_PATH_MAX] = "", ext[ZV_PATH_MAX] = "";
    zvPathSplit(located, nullptr, nullptr, name, ext);
    file = ozmiNewObj(project, view->iniClass, name, ext, 0, located, -1, &st);
    if (file == nullptr) return st;
    file->flags |= ozmFlagWQEXISTS;
  }

  const int attached = ozmiAttachViewFile(project, view, file);
  int primaries = 0;
  for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next)
    if ((p->searchType & ozmSearchPRIMARY) && p->dirObj != nullptr) ++primaries;
  // The primary checks outrank the attach status, and only primaries with an open directory count.
  // Two primary entries of which one failed to open therefore pass as one. ozmViewFlagSP_NO_PRIM
  // permits none, but never two.
  if (primaries == 0 && !(view->flags & ozmViewFlagSP_NO_PRIM)) return ozmStNO_PRIMARY;
  if (primaries > 1) return ozmStDUP_PRIMARY;
  return attached;
}

// Stops at the first view that fails; views loaded before it keep their entries.
int ozmLoadAllViews(ozmiObject* project, const char* settingsPath) {
  const int check = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  for (View* v = project->views; v != nullptr; v = v->next) {
    const int st = ozmLoadView(project, v->name, settingsPath);
    if (st != ozmStSUCCESS) return st;
  }
  return ozmStSUCCESS;
}

// ---- Writing ----

namespace {

// The new text of the file: the view in place of the first form of its name
// among the target's views (at the end when none), the others kept.
std::string ListText(const View* view, const std::string& target) {
  std::vector<ozmiViewListForm> forms;
  if (!target.empty() && os::IsFile(target)) ozmiParseViewList(target.c_str(), forms);
  std::string text = "(viewList\n";
  bool written = false;
  // For a target holding A, B, A, writing A gives the new A followed by the old B; the second A is
  // dropped. Forms without a name are not carried over.
  for (const ozmiViewListForm& f : forms) {
    if (!f.named) continue;
    if (ozmiSameText(f.name.c_str(), view->name)) {
      if (!written) text += ozmiViewFormText(view);
      written = true;
    } else {
      text += ozmiViewFormText(f);
    }
  }
  if (!written) text += ozmiViewFormText(view);
  return text + ")\n";
}

}  // namespace

int ozmWriteViewList(ozmiObject* obj, const char* viewName, const char* target) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(obj, viewName);
  if (view == nullptr) return ozmStBAD_VIEW;
  if (view->iniClass == nullptr) return ozmStSUCCESS;
  // An unmodified view is skipped only for its own file; an explicit target is written regardless.
  if (!(view->flags & ozmViewFlagMODIFIED) && target == nullptr) return ozmStSUCCESS;
  if (DirLines(view))
    return ozmiWriteDirLinesHook != nullptr ? ozmiWriteDirLinesHook(obj, view) : ozmStFAILURE;

  ozmiObject* file = view->listFile;
  std::string path;
  if (target == nullptr) {
    if (!IsObject(file) || ozmReopenObj(file, ozmModeREAD_WRITE) != ozmStSUCCESS ||
        file->physPath == nullptr)
      return ozmStFILE_OPEN;
    path = file->physPath;
    // The first write of a view read from a file elsewhere. The object is reopened with mode 0,
    // pointed at the same file name in the project's directory and reopened with create, in that
    // order, so the original file is not the one replaced. Clearing the flag lets later writes go
    // straight to the new path.
    if (view->flags & ozmiViewFlagFIRST_WRITE) {
      if (ozmReopenObj(file, 0) != ozmStSUCCESS || obj->physPath == nullptr) return ozmStFILE_OPEN;
      char composed[ZV_PATH_MAX] = "";
      if (zvPathCompose(composed, nullptr, obj->physPath, file->name, file->modifier) != 0)
        return ozmStFILE_OPEN;
      ozmi::SetText(&file->physPath, composed);
      path = composed;
      if (ozmReopenObj(file, ozmModeREAD_WRITE | ozmModeCREATE) != ozmStSUCCESS)
        return ozmStFILE_OPEN;
      view->flags &= ~ozmiViewFlagFIRST_WRITE;
    }
  } else {
    path = target;
  }

  const ozmiReplaceResult written = ozmiReplaceFile(path, ListText(view, path));
  // Runs before the write result is examined, so a failed replacement does not leave the file open
  // for writing.
  const int closed = IsObject(file) && target == nullptr ? ozmReopenObj(file, 0) : ozmStSUCCESS;
  switch (written) {
    case ozmiReplaceResult::kOk:
      break;
    case ozmiReplaceResult::kWriteFailed:
      return ozmStDISK_FULL;
    case ozmiReplaceResult::kBusy:
      return ozmStLOCKED;
    default:
      return ozmStFAILURE;
  }
  if (closed != ozmStSUCCESS) return ozmStFILE_OPEN;
  // Writing to another target leaves the mark in place, because the view's own file still lacks
  // the changes.
  if (target == nullptr) view->flags &= ~ozmViewFlagMODIFIED;
  return ozmStSUCCESS;
}

// View lists sent to one target gather there, since each write keeps the forms of the other views.
// A failure ends the loop with the earlier views already written.
int ozmWriteAllViewLists(ozmiObject* obj, const char* target) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  for (View* v = obj->views; v != nullptr; v = v->next) {
    const int st = ozmWriteViewList(obj, v->name, target);
    if (st != ozmStSUCCESS) return st;
  }
  return ozmStSUCCESS;
}
