// The built-in answers of the reader's seam: object files are opened through
// the runtime's file layer from the path the library services give, blocks
// come from the loaded-block lists (or new empty ones), and the steps of
// other subsystems are theirs.
#include "sheetfiles/io/read_seam_internal.h"

#include <string>
#include <unordered_map>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/library_services.h"
#include "model/core/object_alloc.h"
#include "model/core/sheet_name.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/library/libinit.h"

namespace Qrl::SheetFiles {

namespace {

// Streams stay here from a successful open in ObjectStream until ReleaseObjectStream. A failed
// open leaves no entry, so the next request for that file tries again.
std::unordered_map<ozmiObject*, FILE*>& OpenStreams() {
  static auto* streams = new std::unordered_map<ozmiObject*, FILE*>();  // never destroyed
  return *streams;
}

IReadServices& BuiltIn() {
  static IReadServices* services = new IReadServices();  // never destroyed
  return *services;
}

IReadServices* g_services = nullptr;
// Indexed by the ReadStep values 0 to 2, with null for a step that is not installed. A new
// ReadStep value needs a larger array and a higher bound of 3 in the three functions below.
ReadStepFn g_steps[3] = {nullptr, nullptr, nullptr};

}  // namespace

IReadServices::~IReadServices() = default;

FILE* IReadServices::ObjectStream(ozmiObject* file) {
  if (file == nullptr) return nullptr;
  auto& streams = OpenStreams();
  // A repeated request gets the same stream at the position the last reading left it; nothing
  // rewinds it here.
  if (auto it = streams.find(file); it != streams.end()) return it->second;
  const std::string path = Qrl::Model::GetLibraryServices().FileSpec(file);
  if (path.empty()) return nullptr;
  // Binary mode keeps a carriage return in the data; LineReader::ReadLine strips it from the end
  // of a line.
  FILE* stream = zvFopen(path.c_str(), "rb");
  if (stream != nullptr) streams.emplace(file, stream);
  return stream;
}

void IReadServices::ReleaseObjectStream(ozmiObject* file) {
  auto& streams = OpenStreams();
  auto it = streams.find(file);
  if (it == streams.end()) return;
  zvFclose(it->second);
  // The entry must go together with the stream, or the next ObjectStream call would hand out a
  // closed one.
  streams.erase(it);
}

block* IReadServices::LoadBlock(int kind, const char* library, const char* name, int sheet, int mode, int* status) {
  // With a project open, symbols come from its libraries.
  if (q_cur_project != nullptr) return qjBlockLoad(kind, library, name, sheet, mode, status);
  if (status != nullptr) *status = 0;
  // The caller's extra reference is taken here for a block already loaded. NewEmptyBlock takes its
  // own, so its result is passed on as it is.
  if (block* found = FindLoadedBlock(kind, library, name, sheet)) return q_copy_block(found);
  return NewEmptyBlock(kind, library, name, sheet);
}

void SetReadServices(IReadServices* services) { g_services = services; }
IReadServices& GetReadServices() { return g_services != nullptr ? *g_services : BuiltIn(); }

// A null fn uninstalls the step; a value outside the table is ignored.
void SetReadStep(ReadStep step, ReadStepFn fn) {
  const int i = static_cast<int>(step);
  if (i >= 0 && i < 3) g_steps[i] = fn;
}

ReadStepFn GetReadStep(ReadStep step) {
  const int i = static_cast<int>(step);
  return i >= 0 && i < 3 ? g_steps[i] : nullptr;
}

void RunReadStep(ReadStep step, block* b) {
  const int i = static_cast<int>(step);
  if (i >= 0 && i < 3 && g_steps[i] != nullptr && b != nullptr) g_steps[i](b);
}

block* FindLoadedBlock(int kind, const char* library, const char* name, int sheet) {
  return find_block_in_memory(kind, library, name, sheet);
}

block* NewEmptyBlock(int kind, const char* library, const char* name, int sheet) {
  block* b = q_alloc_block(kind);
  if (b == nullptr) return nullptr;
  b->SetNameOwned(kzStringDup(name != nullptr ? name : ""));
  b->SetLibraryOwned(kzStringDup(library != nullptr ? library : ""));
  b->SetSheetName(Qrl::SheetName(sheet));
  // The bits are added to those the allocation set, not put in their place.
  b->SetFlags(b->GetFlags() | 0x1a);
  // Name, library and sheet are set before the block enters the list, since FindLoadedBlock looks
  // blocks up by them.
  qjBlockAddToDTBlockList(b);
  return q_copy_block(b);
}

}  // namespace Qrl::SheetFiles
