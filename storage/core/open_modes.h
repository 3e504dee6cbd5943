// The open modes of the storage manager's file calls (the mode words of
// qjpFileOpen and its family) and the texts of its status codes: what a host
// needs to open a file of a library and to say why an open failed.
#pragma once

#include "runtime/export.h"

// ---- Open-mode word (ozmiObject.openMode, mode arguments) ----
#define ozmModeNONE 0x0u
#define ozmModeREAD 0x1u
#define ozmModeWRITE 0x2u
#define ozmModeREAD_WRITE 0x3u
#define ozmModeAPPEND 0x6u
#define ozmModeCREATE 0x8u
#define ozmModeEXCL 0x18u
#define ozmModeBINARY 0x20u
#define ozmModeLEVEL1 0x40u
#define ozmModeRAW 0xC0u
#define ozmModeDUFSB 0x80u
#define ozmModeWRITE_PROT 0x100u
#define ozmModeREAD_PROT 0x200u
#define ozmModeCREATE_ERR 0x800u
#define ozmModeUNLOCK 0x1000u
#define ozmModeLOCK 0x2000u
#define ozmModeKEEP_FPTR 0x4000u
#define ozmModeNO_FPTR 0x8000u
#define ozmModeFORCE 0x80000u  // close: ignore errors, always free

LINTARA_C_BEGIN

// The text of a status code ("Ini file not found" for 71); "" outside the
// table and for the codes it leaves empty.
LINTARA_API const char* ozmStatusMessage(int status);

LINTARA_C_END
