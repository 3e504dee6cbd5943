// ozmconvert: turns an ascii master definition file into its binary form.
//   ozmconvert INPUT.mdb OUTPUT.bdb
// Fails (status 1) when the ascii file does not read cleanly (any definition
// that failed, any message printed) or the binary file cannot be written, so
// that a faulty master stops the build.
#include <cstdio>
#include <string>

#include "storage/core/globals.h"
#include "storage/masters/master_files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ozmconvert INPUT.mdb OUTPUT.bdb\n");
    return 2;
  }
  ozmTraceMask = 1;  // warnings and errors only
  int status = 0;
  MasterTable* master = ozmiReadAsciiMaster(argv[1], 0, "1", 0, &status);
  if (master == nullptr || status != 0) {
    std::fprintf(stderr, "\nozmconvert: %s did not read cleanly (status %d)\n", argv[1], status);
    return 1;
  }
  if (ozmiWriteBinaryMaster(master, argv[2]) != 0) return 1;
  return 0;
}
