// What the block-name, block-file and package-file functions ask of the
// object-storage layer: libraries of the project, file and directory paths,
// object and lock information. The storage layer installs its answers, every
// one of them, when a project opens (qjProjInit) and takes them back when it
// ends; without a project there are no libraries, no paths and no locks.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/export.h"

struct ozmiObject;

namespace Qrl::Model {

// Physical type of a megafile member in StorageObjectInfo.
inline constexpr int kPhysicalMegafileMember = 3;

struct StorageObjectInfo {
  int physicalType = 0;
  std::string physicalPath;  // at most 254 characters
};

struct StorageLockInfo {
  std::string owner;
  int32_t created = 0;  // seconds since 1970
  int32_t processId = 0;
  std::string host;
};

class LINTARA_API ILibraryServices {
 public:
  virtual ~ILibraryServices();
  // Whether the current project has a library of that name.
  virtual bool LibraryExists(const char* library);
  // The full physical path of a file (empty without information).
  virtual std::string FileSpec(ozmiObject* file);
  // The path of the directory that holds a file.
  virtual std::string FileDirectory(ozmiObject* file);
  // The path of the primary library directory (empty without one).
  virtual std::string PrimaryDirectory();
  // Object information of a file; false for an invalid object.
  virtual bool GetObjectInfo(ozmiObject* file, StorageObjectInfo& info);
  // Closes the object and reopens it with the open mode (0: left closed).
  virtual int ReopenObject(ozmiObject* file, int mode);
  // The lock of a file; false when it has no lock information.
  virtual bool GetLockInfo(ozmiObject* file, StorageLockInfo& info);
  // A time as "%s %d %d %d:%02d:%02d" (month, day, year, local time of day).
  virtual std::string TimeText(int32_t seconds);
};

// Installs the services (null restores the built-in ones, which answer as
// above); the caller keeps ownership.
LINTARA_API void SetLibraryServices(ILibraryServices* services);
LINTARA_API ILibraryServices& GetLibraryServices();

}  // namespace Qrl::Model
