// Instance dates of components and the package-file version of symbols. A
// package file lives in the "pkt" directory beside the symbol's directory;
// its path is composed in a growable string and a symbol path with fewer
// than two separators has none.
#include "model/nets/component_dates_internal.h"

#include <cstdio>
#include <string>

#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "platform/utils/attribute_names.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "settings/app_configuration_utils.h"

namespace {

// The name under which an instance date is stored among occurrence items; lookup and creation both
// use it, so they must stay in step.
constexpr const char kDateItem[] = "DATE";

// Decides where qjSetCompDate stores a date. Only symbols of block type 0 or 1 get a date per
// occurrence; with other types, or without a symbol, the date stays in the component even while
// occurrence mode is on.
bool OccurrenceDates(const component* c) {
  if (qjHatModeOn() != 1 || c->GetSymbol() == nullptr) return false;
  const int type = c->GetSymbol()->GetBlockType();
  return type == 0 || type == 1;
}

// The component's "DATE" item of the current occurrence context, or null.
HopInfo* CurrentDateItem(component* c) {
  // Contexts are compared by pointer, so an item belongs to one context object and not to others
  // with an equal path. A null context matches items that were stored with a null context.
  const HatCtxt* context = qjHatFindCurrentContext();
  for (HopInfo* item = c->GetOccurrenceDateItems(); item != nullptr; item = item->next) {
    if (item->context == context && item->name != nullptr && kzStrMatch(item->name, kDateItem) != 0) return item;
  }
  return nullptr;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = ascii::ToLower(ch);
  return s;
}

}  // namespace

// Each search starts behind the previous word, 11 and 7 being the lengths of "packagefile" and
// "version", so the order is fixed. In <packageFile version="1.2A"> the words are found at 1 and
// 13, "=" at 20 and the quotes at 21 and 26, which gives the four characters 1.2A. The output is
// written only on success, and empty quotes count as success.
bool PackageFileVersionOfLine(const std::string& line, std::string& version) {
  // Lowering keeps the length, so positions found in the copy also hold in the line itself, from
  // which the version is cut with its letter case intact.
  const std::string lower = Lower(line);
  size_t pos = lower.find("packagefile");
  if (pos == std::string::npos) return false;
  pos = lower.find("version", pos + 11);
  if (pos == std::string::npos) return false;
  pos = line.find('=', pos + 7);
  if (pos == std::string::npos) return false;
  const size_t open = line.find('"', pos + 1);
  if (open == std::string::npos) return false;
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return false;
  version = line.substr(open + 1, close - open - 1);
  return true;
}

// ---- Package files ----

int q_symbol_uses_package_file(block* symbol) {
  if (symbol == nullptr || q_get_qvbx_file(symbol) == nullptr || q_get_qvbx_bind(symbol) == nullptr) return 0;
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_PIN) continue;
    auto* p = dynamic_cast<pin*>(o);
    if (p == nullptr) continue;
    for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetType() == OBJ_ATTRIBUTE && t->GetString() == NQrlUtils::NAttributeNames::pinNumber) {
        // The first pin-number attribute met decides for the whole symbol; later pins are not
        // looked at. Pins without one are passed over.
        return t->GetAttValue().find('_') != std::string::npos ? 1 : 0;
      }
    }
  }
  return 0;
}

char* q_get_package_file_version(block* symbol) {
  if (symbol == nullptr) return nullptr;
  const char* fileValue = q_get_qvbx_file(symbol);
  if (fileValue == nullptr) return nullptr;
  // The copy is needed because the value sits in a static buffer that a later attribute query may
  // overwrite.
  const std::string file = Lower(fileValue);
  // The value names a file of the package folder, never a path out of it.
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\:") != std::string::npos)
    return nullptr;
  Qrl::Model::StorageObjectInfo info;
  if (symbol->GetFileObject() == nullptr ||
      !Qrl::Model::GetLibraryServices().GetObjectInfo(symbol->GetFileObject(), info)) {
    return nullptr;
  }
  std::string path = info.physicalPath;
  // The directory above the symbol's directory, with its trailing "\".
  const size_t last = path.rfind('\\');
  // A separator at position 0 has nothing above it, and last - 1 would wrap round to a search of
  // the whole string.
  if (last == std::string::npos || last == 0) return nullptr;
  const size_t above = path.rfind('\\', last - 1);
  if (above == std::string::npos) return nullptr;
  path.resize(above + 1);
  path += "pkt\\" + file + ".xml";

  FILE* stream = zvFopen(path.c_str(), "r");
  if (stream == nullptr) {
    qErrReport(1019, path.c_str());
    return nullptr;
  }
  char* result = nullptr;
  std::string version;
  // The first line that declares a version wins. Reading stops there, and both ways out of the
  // loop pass through the close below.
  for (const char* line = zvReadLine(stream); line != nullptr; line = zvReadLine(stream)) {
    if (PackageFileVersionOfLine(line, version)) {
      result = kzStringDup(version.c_str());
      break;
    }
  }
  zvFclose(stream);
  return result;
}

const char* qjGetDateIfPktUsed(block* symbol, const char* date) {
  if (q_symbol_uses_package_file(symbol) == 0) return nullptr;
  char* version = q_get_package_file_version(symbol);
  if (version == nullptr) return nullptr;
  // The version is already in the static buffer when it is freed. The result lasts only until the
  // next static concatenation, so callers that keep it must copy it.
  const char* result = kzStrConcatStatic(kzStrConcatStatic(date, "*"), version);
  qStringFree(version);
  return result;
}

// ---- Dates ----

const char* qjGetCompDate(const component* c) { return c != nullptr ? c->GetDate() : nullptr; }

void qjSetCompDate(component* c, const char* date) {
  if (c == nullptr) return;
  std::string stamped;
  bool hasText = date != nullptr;
  if (date != nullptr) stamped = date;
  if (q_symbol_uses_package_file(c->GetSymbol()) != 0) {
    if (char* version = q_get_package_file_version(c->GetSymbol())) {
      stamped = stamped + "*" + version;
      // A version alone is enough to store a date: a null date with version 3 becomes "*3", and
      // date 100 becomes "100*3".
      hasText = true;
      qStringFree(version);
    }
  }
  if (!OccurrenceDates(c)) {
    c->SetDateOwned(hasText ? kzStringDup(stamped.c_str()) : nullptr);
    return;
  }
  // An existing item is updated in place, which keeps one date per context. The new text was built
  // beforehand, so the date passed in may point into the value freed here.
  if (HopInfo* item = CurrentDateItem(c)) {
    qStringFree(item->value);
    item->value = kzStringDup(stamped.c_str());
    return;
  }
  HopInfo* item = qjHopAllocInfoItem();
  if (item == nullptr) return;
  Qrl::Model::IOccurrenceHooks* hooks = Qrl::Model::GetOccurrenceHooks();
  HatCtxt* context = hooks != nullptr ? hooks->AllocCurrentContext() : qjHatFindCurrentContext();
  item->context = context;
  item->name = kzStringDup(kDateItem);
  const std::string reference = ObjectReference(c, q_get_block());
  const bool hasPath = context != nullptr && context->path != nullptr && context->path[0] != '\0';
  // The path is the context's path, a backslash and the component's reference: A\B with U1 gives
  // A\B\U1. Without a context path it is the reference alone.
  item->path = kzStringDup(hasPath ? (std::string(context->path) + "\\" + reference).c_str() : reference.c_str());
  item->value = kzStringDup(stamped.c_str());
  // The accessor yields the list head itself, so the finished item is linked in front of the older
  // ones.
  item->next = c->OccurrenceDateItems();
  c->OccurrenceDateItems() = item;
}

int qjGetCompOod(const component* c) {
  if (c == nullptr || Qrl::iAppConfigurationUtils::Instance().GetMode("CHECK_COMP_DATES") == 0) return 0;
  if (qjHatModeOn() != 1) return c->GetOod();
  // The cast only serves the lookup, which changes nothing. An occurrence without a date item
  // counts as up to date (0); the component's own mark is not consulted.
  const HopInfo* item = CurrentDateItem(const_cast<component*>(c));
  return item != nullptr ? item->outOfDate : 0;
}

void qjSetCompOod(component* c, int ood) {
  if (c != nullptr) c->SetOod(ood);
}
