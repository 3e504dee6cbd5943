// The occurrence project interface, and the installation of the occurrence
// code into the model (block release hooks, the current context) and into the
// sheet reader (applying after a read) when the library is loaded.
#include "sheetfiles/occurrence/project.h"

#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_files.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/apply_internal.h"
#include "sheetfiles/occurrence/new_attribute.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"

using namespace Qrl::SheetFiles::Occurrence;

namespace {

// What jov_oat_set_project leaves for jov_oat_end_project. The flag starts at 1, so ending a
// project that was never set removes no file.
struct ProjectState {
  int fileExisted = 1;
  std::string backup;  // empty: none remembered
  std::string attributeName;
};

ProjectState& Project() {
  static auto* state = new ProjectState();  // never destroyed
  return *state;
}

// Pins are not accepted as the object itself; callers address them through the separate sub-object
// argument.
bool IsAttributeOwner(const object* o) {
  return o != nullptr && (o->GetType() == OBJ_NET || o->GetType() == OBJ_COMPONENT || o->GetType() == OBJ_WIRE);
}

// The occurrence code as the model's block hooks see it.
class Hooks : public Qrl::Model::IOccurrenceHooks {
 public:
  void UnApplyTheHats(block* b) override { qjHatUnApplyTheHats(b); }
  // The block ends: its contexts, date lists and the occurrence lists of its
  // texts go with it.
  void FreeWhichContexts(block* b) override {
    qjHatFreeWhichContexts(b);
    if (b == nullptr) return;
    for (object* o : b->GetObjects()) {
      if (o->GetType() != OBJ_ATTRIBUTE) continue;
      HatString* items = static_cast<text*>(o)->GetOccurrenceItems();
      qjHatFreeStringItems(&items);
      // The list has just been freed, so the text must let go of its pointer before anything else
      // can reach it.
      static_cast<text*>(o)->SetOccurrenceItems(nullptr);
    }
  }
  int SetTheHats(block* b) override { return qjHatSetTheHats(b); }
  bool FreeEntries(WhichHatsEntry* entries) override {
    // The cast below is valid only for lists built by the occurrence records. For others, false
    // tells the model that nothing was freed.
    if (qjHatOwnsSymbols(entries) == 0) return false;
    auto* symbols = static_cast<WhichSymbols*>(entries);
    qjHatFreeWhichSymbols(&symbols);
    return true;
  }
  HatCtxt* AllocCurrentContext() override { return qjHatAllocCurrentContext(); }
};

// A read schematic takes its own occurrence file and every loaded set. With
// no set loaded and no context of its own it has nothing to take and nothing
// to undo: its objects are not walked.
void ApplyAfterRead(block* b) {
  if (qjHatModeOn() == 0 || b == nullptr || b->GetKind() != KIND_SCHEMATIC) return;
  // This comes before the test for loaded sets, because it may itself load the set that the test
  // looks for.
  qjHatSetTheHats(b);
  if (qjHatState().sets == nullptr && b->FileWords().contexts == nullptr) return;
  qjHatApplyTheHats(b, 0);
}

// The occurrence code joins the model and the reader when the library is
// loaded, before any block can be read or end.
[[maybe_unused]] const bool g_installed = [] {
  // The object is never destroyed, as the model keeps the pointer and may call it during shutdown.
  static Hooks* hooks = new Hooks();  // never destroyed: blocks end until the process does
  Qrl::Model::SetOccurrenceHooks(hooks);
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kApplyOccurrences, ApplyAfterRead);
  return true;
}();

// Gives the part before the last backslash, or an empty string when there is none, which the
// caller handles separately.
std::string Directory(const std::string& path) {
  const size_t at = path.find_last_of('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

}  // namespace

int jov_oat_set_project(void) {
  ProjectState& p = Project();
  p.fileExisted = 1;
  p.backup.clear();
  OccurrenceState& state = qjHatState();
  state.project = 1;
  block* b = q_get_block();
  if (b == nullptr) return 0;
  const std::string file = OatPathOf(b);
  if (zvFileExists(file.c_str()) == 0) {
    p.fileExisted = 0;
    const std::string dir = Directory(file);
    const std::string name = b->GetName() != nullptr ? b->GetName() : "";
    // Only the name is remembered here; nothing is created. For "d\amp.oat" and a block named
    // "amp" it is "d\bac\amp.oat". An occurrence file that already exists leaves the name empty,
    // so its backup survives the end of the project.
    p.backup = (dir.empty() ? std::string("bac") : dir + "\\bac") + "\\" + name + ".oat";
  }
  if (qjHatSetTheHats(b) != 0) {
    qjHatApplyTheHats(b, 1);
    // The loop runs over a copy of the block list, so a change to the list while occurrences are
    // applied cannot invalidate the iteration. The current block was done first and is skipped.
    for (block* other : std::vector<block*>(q_dtypes[KIND_SCHEMATIC].blocks.begin(),
                                            q_dtypes[KIND_SCHEMATIC].blocks.end())) {
      if (other != b) qjHatApplyTheHats(other, 1);
    }
  }
  state.currentTopBlock = b;
  // The state owns this name, so the old one is released before the copy replaces it.
  qStringFree(state.currentTopName);
  state.currentTopName = kzStringDup(b->GetName());
  return 1;
}

void jov_oat_end_project(void) {
  ProjectState& p = Project();
  qjHatState().project = 0;
  // A backup is removed only if the occurrence file did not exist when the project was set.
  // Clearing the name and resetting the flag makes a second call harmless to files.
  if (p.fileExisted == 0 && !p.backup.empty()) {
    if (zvFileExists(p.backup.c_str()) != 0) zvFileRemove(p.backup.c_str(), 3);
    p.backup.clear();
  }
  p.fileExisted = 1;
}

int jov_oat_set_path(const char* instance) {
  OccurrenceState& state = qjHatState();
  qStringFree(state.currentPath);
  // The old path is dropped and the top block updated even with HATS off; only the new path
  // depends on the mode.
  state.currentPath = nullptr;
  state.currentTopBlock = q_get_block();
  if (qjHatModeOn() == 0) return 1;
  const char* p = instance != nullptr ? instance : "";
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  // The last element names the object itself and is cut off: "$1I5\$2I7" leaves "$1I5", and "$1I5"
  // alone leaves the empty top-level path.
  state.currentPath = kzStringDup(NonPinInstance(p).path.c_str());
  return 1;
}

int jov_oat_m_attr(const char* textValue, text* attribute) {
  ProjectState& p = Project();
  p.attributeName.clear();
  if (attribute == nullptr || attribute->GetType() != OBJ_ATTRIBUTE || textValue == nullptr) return 0;
  p.attributeName = q_attr_name(textValue);
  // The lock must be obtained before the text changes; if it is refused, the attribute keeps its
  // value and 0 is answered.
  if (qjBlockLockOatFile(q_get_block()) != 0) return 0;
  char* copy = kzStringDup(textValue);
  qjResetString(attribute, copy, 1, q_get_block());
  qStringFree(copy);
  object* owner = attribute->GetOwner();
  // The occurrence is recorded after the new string is in place. The array element matters only
  // for components; other owners record 0.
  qjHatRecordOccurrence(attribute, IsComponent(owner) ? ArrayElement(static_cast<component*>(owner)) : 0);
  return 1;
}

int jov_oat_m_attr_mangled(const char* textValue, text* attribute) {
  if (textValue == nullptr) return 0;
  // The mangled string is a temporary that lives until the call returns, so its characters stay
  // valid throughout.
  return jov_oat_m_attr(mangleAttributeString(textValue).c_str(), attribute);
}

// Answers 1 when the attribute may be added. A name that q_oattr_exists does not report is
// allowed, apart from the "#" case below; a reported name is allowed only for the few names and
// object kinds at the end, and not while a symbol is being edited.
int jov_oat_legal_attr(object* o, void* sub, const char* textValue) {
  if (qjHatModeOn() == 0 || textValue == nullptr) return 0;
  const std::string name = q_attr_name(textValue);
  auto* owner = dynamic_cast<net_comp_or_pin*>(o);
  if (q_oattr_exists(name.c_str(), owner, sub) == 0) {
    // A "#" on a sub-object is refused when a text of that same sub-object already shows exactly
    // "#". Each shown string is a copy that must be released before the loop goes on or returns.
    if (name == "#" && IsComponent(o) && sub != nullptr) {
      for (text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) {
        if (t->GetSubObject() != sub) continue;
        char* shown = qjGetStringDup(t, 1);
        const bool taken = shown != nullptr && std::strcmp(shown, "#") == 0;
        qStringFree(shown);
        if (taken) return 0;
      }
    }
    return 1;
  }
  const block* current = q_get_block();
  if (current != nullptr && current->GetKind() == KIND_SYMBOL) return 0;
  // These two belong to the component as a whole, so a sub-object rules them out.
  if (name == "SIGNAL" || name == "EQUATE") return IsComponent(o) && sub == nullptr ? 1 : 0;
  if (name == "PARAM") return 1;
  if (name == "PROBE") return IsNetObject(o) ? 1 : 0;
  return 0;
}

text* jov_oat_add_attr(void* sub, const char* textValue, object* o) {
  if (qjHatModeOn() == 0 || !IsAttributeOwner(o) || jov_oat_legal_attr(o, sub, textValue) == 0) return nullptr;
  const std::string name = q_attr_name(textValue);
  auto* owner = dynamic_cast<net_comp_or_pin*>(o);
  block* b = q_get_block();
  // Three cases are tried in order: an existing occurrence attribute is modified, an existing
  // instance attribute gets the new string, and only when neither is found is an attribute
  // created. Changing the order could create a duplicate beside an existing one.
  text* t = q_get_inst_oattribute(name.c_str(), owner, sub);
  char* copy = kzStringDup(textValue);
  if (t != nullptr) {
    jov_oat_m_attr(textValue, t);
  } else if ((t = q_get_inst_attribute(name.c_str(), owner, sub)) != nullptr) {
    qjResetString(t, copy, 1, b);
  } else if ((t = qjJovAAttribute(b, name.c_str(), o, sub, 0)) != nullptr) {
    qjSetString(t, copy, 1, b);
  }
  qStringFree(copy);
  if (t == nullptr) return nullptr;
  if (name == "#") t->SetVisibility(3);
  // This also covers the second and third cases, which, unlike jov_oat_m_attr, have not recorded
  // the occurrence themselves.
  qjHatRecordOccurrence(t, IsComponent(o) ? ArrayElement(static_cast<component*>(o)) : 0);
  return t;
}

int jov_oat_a_attribute(const char* textValue, object* o, void* sub) {
  // A null object passes this test but is refused by jov_oat_add_attr, so the answer is still 0.
  if (qjHatModeOn() == 0 || (o != nullptr && !IsAttributeOwner(o))) return 0;
  if (jov_oat_legal_attr(o, sub, textValue) == 0) return 0;
  return jov_oat_add_attr(sub, textValue, o) != nullptr ? 1 : 0;
}

int jov_oat_a_attribute_mangled(const char* textValue, object* o, void* sub) {
  if (textValue == nullptr) return 0;
  return jov_oat_a_attribute(mangleAttributeString(textValue).c_str(), o, sub);
}

text* q_alloc_oattribute(void) {
  if (qjHatModeOn() == 0) return nullptr;
  block* b = q_get_block();
  // Without a current block the attribute is allocated with id 0.
  return q_alloc_attribute(b != nullptr ? b->GetLastAttrId().Value() : 0);
}

// Answers the first component, in the block's object order, that q_oat_find_array accepts for the
// number, or null when none does or there is no block.
component* jov_oat_find_array(block* b, uint32_t number) {
  if (b == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    if (IsComponent(o) && q_oat_find_array(static_cast<component*>(o), number) != 0) return static_cast<component*>(o);
  }
  return nullptr;
}
