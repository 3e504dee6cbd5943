// The answers the object model asks of the storage layer (libraries of the
// project, file paths, closing and deleting a block's file), given by the
// file-id interface once a project is open.
#include "model/core/library_services.h"
#include "model/core/storage_hooks.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"

namespace {

class ProjectLibraries final : public Qrl::Model::ILibraryServices {
 public:
  bool LibraryExists(const char* library) override { return qjpLibraryExists(library) != 0; }
  std::string FileSpec(ozmiObject* file) override { return qjpFileIDGetSpec(file); }
  std::string FileDirectory(ozmiObject* file) override { return qjpFileIDGetPath(file); }
  std::string PrimaryDirectory() override { return qjpGetPrimaryPath(); }
};

class ProjectFiles final : public Qrl::Model::IStorageServices {
 public:
  int FileClose(ozmiObject* file, int mode) override { return qjpFileClose(file, mode != 0); }
  int FileDelete(ozmiObject* file) override { return qjpFileDelete(file); }
  const char* PrimaryName() override {
    return q_primary_dir != nullptr ? q_get_primary_name() : nullptr;
  }
};

}  // namespace

void q_install_model_services(void) {
  static ProjectLibraries* libraries = new ProjectLibraries();  // never destroyed
  static ProjectFiles* files = new ProjectFiles();              // never destroyed
  Qrl::Model::SetLibraryServices(libraries);
  Qrl::Model::SetStorageServices(files);
}

void q_remove_model_services(void) {
  Qrl::Model::SetLibraryServices(nullptr);
  Qrl::Model::SetStorageServices(nullptr);
}
