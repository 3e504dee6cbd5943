// The conversion of a text master definition file into its binary form: the
// ascii reader, then the binary writer, with one status for either failing.
#include "storage/masters/convert.h"

#include "storage/core/record_lists.h"
#include "storage/masters/master_files.h"

int ozmConvertDefinitionFile(int facId, const char* facVersion, const char* textPath,
                             const char* binaryPath, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStFAILURE;
  if (textPath == nullptr || binaryPath == nullptr) return *status;
  int read = ozmStFAILURE;
  MasterTable* master = ozmiReadAsciiMaster(textPath, facId, facVersion, 0, &read);
  // 53: the file was read into its master before; that master is written.
  if (master == nullptr || (read != ozmStSUCCESS && read != ozmStALREADY_OPEN)) return *status;
  if (ozmiWriteBinaryMaster(master, binaryPath) != 0) return *status;
  *status = ozmStSUCCESS;
  return *status;
}
