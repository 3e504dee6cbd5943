// Inside the lock files: the values of one lock file with whole texts, its
// text layout, and where the lock file of a guarded file lies.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace ozmi {

// One lock file's values; texts whole, as read or as they will be written.
struct LockValues {
  int32_t state = 1;
  std::string owner;
  int32_t created = 0;
  int32_t facId = 0;
  std::string facVer;
  std::string wqVer;
  int32_t procId = -1;
  std::string host;
  std::string className;  // empty for files before "5.1dm"
  int32_t lockTest = 0;
  // The name the owner goes by (USERID, else the login name): an eleventh
  // line "OwnerName: ..." that readers of ten lines pass over; empty for a
  // file without it.
  std::string ownerName;
  // The holder's liveness mark (os::LivenessMark) in the lock's folder: a
  // line "Alive: ..." after the owner's name; empty for a file of an older
  // writer, whose holder is judged by its process id.
  std::string alive;
  // Read, not written: the user id that owns the lock file (-1 unknown).
  int64_t fileUid = -1;
};

// Reads the lines of a lock file in order: 0, or 12 when a line of the first
// eight is missing or unparsable, the writer's version is unknown, or a newer
// file lacks its class or lock-test line. The owner's name and the holder's
// liveness mark are read from the lines after the ten when they are there
// (else they are empty). Fields not read keep their values.
int ReadLockValues(FILE* stream, LockValues& values);
// The ten lines, the owner's name and the liveness mark when there are ones,
// and the 212 blanks that close a lock file.
std::string LockFileText(const LockValues& values);

// The directory "lock" beside the guarded file and the lock file in it, from
// the file's one on-disk spelling (so that every reference to the file, in
// any letter case, names one lock file). False for an empty path.
bool LockPathOf(const char* path, std::string& lockDir, std::string& lockPath);

}  // namespace ozmi
