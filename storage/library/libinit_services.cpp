// The answers the object model asks of the storage layer (libraries of the
// project, file paths, object and lock information, closing and deleting a
// block's file), given by the file-id interface, the object records and the
// lock files once a project is open.
#include "model/core/library_services.h"
#include "model/core/storage_hooks.h"
#include "storage/core/versions.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/locks/locks.h"
#include "storage/objects/wq_api.h"

namespace {

class ProjectLibraries final : public Qrl::Model::ILibraryServices {
 public:
  bool LibraryExists(const char* library) override { return qjpLibraryExists(library) != 0; }
  std::string FileSpec(ozmiObject* file) override { return qjpFileIDGetSpec(file); }
  std::string FileDirectory(ozmiObject* file) override { return qjpFileIDGetPath(file); }
  std::string PrimaryDirectory() override { return qjpGetPrimaryPath(); }

  bool GetObjectInfo(ozmiObject* file, Qrl::Model::StorageObjectInfo& info) override {
    const ozmObjInfo* found = ozmGetObjInfo(file);
    if (found == nullptr) return false;
    info.physicalType = found->physType;
    info.physicalPath = found->physPath;
    return true;
  }

  int ReopenObject(ozmiObject* file, int mode) override { return ozmReopenObj(file, static_cast<uint32_t>(mode)); }

  // A file without a lock file has no lock information.
  bool GetLockInfo(ozmiObject* file, Qrl::Model::StorageLockInfo& info) override {
    LockFullInfo* lock = ozmGetLockFullInfo(file);
    if (lock == nullptr) return false;
    const bool found = lock->found != 0;
    if (found) {
      info.owner = lock->owner != nullptr ? lock->owner : "";
      info.created = lock->created;
      info.processId = lock->procId;
      info.host = lock->hostId != nullptr ? lock->hostId : "";
    }
    ozmFreeLockFullInfo(lock);
    return found;
  }

  std::string TimeText(int32_t seconds) override { return ozmTimeText(seconds); }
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
