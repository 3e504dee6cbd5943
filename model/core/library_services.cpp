// The built-in storage answers of the block-name functions: no libraries,
// paths or locks until the storage layer installs its own.
#include "model/core/library_services.h"

#include <cstdio>

#include "os/os.h"

namespace Qrl::Model {

namespace {

// Holds the process-wide choice of storage services and the answers used while none is installed.
// GetLibraryServices picks the object on each call, so a reference obtained earlier still points
// at the previous object after SetLibraryServices. The pointer is borrowed, so an installed object
// must outlive its installation.
ILibraryServices* g_installed = nullptr;

}  // namespace

ILibraryServices::~ILibraryServices() = default;
bool ILibraryServices::LibraryExists(const char*) { return false; }
std::string ILibraryServices::FileSpec(ozmiObject*) { return std::string(); }
std::string ILibraryServices::FileDirectory(ozmiObject*) { return std::string(); }
std::string ILibraryServices::PrimaryDirectory() { return std::string(); }
bool ILibraryServices::GetObjectInfo(ozmiObject*, StorageObjectInfo&) { return false; }
int ILibraryServices::ReopenObject(ozmiObject*, int) { return 0; }
bool ILibraryServices::GetLockInfo(ozmiObject*, StorageLockInfo&) { return false; }

std::string ILibraryServices::TimeText(int32_t seconds) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const os::Calendar c = os::LocalCalendar(seconds);
  char buf[64];
  // Month counts from 0 and the remainder wraps 12 back to Jan. Month 2, day 5, year 2024 at
  // 9:03:07 gives "Mar 5 2024 9:03:07", with only minutes and seconds padded.
  std::snprintf(buf, sizeof buf, "%s %d %d %d:%02d:%02d", kMonths[c.month % 12], c.day, c.year, c.hour, c.minute,
                c.second);
  return buf;
}

void SetLibraryServices(ILibraryServices* services) { g_installed = services; }

ILibraryServices& GetLibraryServices() {
  // Never destroyed, so destructors running at exit can still call it.
  static ILibraryServices* builtIn = new ILibraryServices();  // deliberately leaked
  return g_installed != nullptr ? *g_installed : *builtIn;
}

}  // namespace Qrl::Model
