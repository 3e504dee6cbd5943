// What the model needs of the object-storage layer: the opaque file object a
// block keeps, closing or deleting it, and the primary library's name. The
// storage layer installs its services when a project opens (qjProjInit);
// without it no block has a file.
#pragma once

#include "runtime/export.h"

// The storage-manager object of an open file; the model never looks inside.
struct ozmiObject;

namespace Qrl::Model {

class LINTARA_API IStorageServices {
 public:
  virtual ~IStorageServices();
  // Close mode 0: close and unlock. Releases the object; 1 on success.
  virtual int FileClose(ozmiObject* file, int mode) = 0;
  // Deletes the file and releases the object.
  virtual int FileDelete(ozmiObject* file) = 0;
  // The library name of the primary library directory, or null.
  virtual const char* PrimaryName() = 0;
};

LINTARA_API void SetStorageServices(IStorageServices* services);
LINTARA_API IStorageServices* GetStorageServices();

}  // namespace Qrl::Model
