// Process-wide state of the legacy interface: start-up (q_lintara_init), the
// current block, the start values it sets, the load-time objects and the
// registry of non-owning block pointers that a destroyed block clears.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "model/core/sheet_name.h"
#include "runtime/export.h"
#include "settings/app_configuration_utils.h"

class block;
class object;

// The library version that q_lintara_init answers, and the current sheet-file
// format version.
inline constexpr int kLintaraVersion = 531;
inline constexpr int32_t kCurrentDataVersion = 53;

LINTARA_C_BEGIN

// Start-up: with true installs a DefaultApplicationHost first. Every call
// fills the block-kind table and the start values and loads the settings;
// 531, or -1 when the settings loader answers 0.
LINTARA_API int q_lintara_init(bool installHost);

// The current block of the flat interface (holds no reference).
LINTARA_API extern block* cur_block;
LINTARA_API block* q_get_block(void);
LINTARA_API void q_set_block(block* b);

// Start values set by q_lintara_init.
LINTARA_API extern int q_bad_data;
LINTARA_API extern char* q_path;  // owned (qStringFree)
LINTARA_API extern block* q_fub_block;
LINTARA_API extern point* q_two_pts;  // a two-point buffer
LINTARA_API extern int q_rippers_enabled;
// The debug switch.
LINTARA_API extern int q_debug;
LINTARA_API extern int32_t q_current_data_version;  // 0 until start-up, then 53
LINTARA_API extern int q_lintara_version;           // 0 until start-up, then 531

// Suppresses informational printing while loading, reading and checking.
LINTARA_API extern int q_quiet;
// Set once the legacy settings files have been read; cleared by start-up.
// Nothing in this system sets it, so the answers that wait for it stay off.
LINTARA_API extern int q_legacy_ini_loaded;

// Allocation and release functions of the object kinds by type code.
typedef object* (*q_alloc_fn)(void);
typedef void (*q_free_fn)(object* o);
LINTARA_API extern q_alloc_fn q_alloc_fns[11];
LINTARA_API extern q_free_fn q_free_fns[11];

LINTARA_C_END

// Display data of the object kinds 0-10, filled by the block-list interface.
LINTARA_API extern Qrl::object_info yg_q_objects[11];

namespace Qrl::Model {

// The default sheet names built at load: sheet 1 for generated symbols and
// the symbol loader, sheet 1 for new blocks, and a name of no sheet.
LINTARA_API const SheetName& GeneratedSymbolSheetName();
LINTARA_API const SheetName& DefaultSheetName();
LINTARA_API const SheetName& NoSheetName();

// A process-wide pointer to a block that holds no reference: the destruction
// of that block sets it to null. Slots stay registered until untracked.
LINTARA_API void TrackBlockPointer(block** slot);
LINTARA_API void UntrackBlockPointer(block** slot);

}  // namespace Qrl::Model

// The sink of the database loader's trace texts; the one built at load
// ignores every text.
class LINTARA_API TraceSink {
 public:
  virtual ~TraceSink();
  virtual void Trace(const char* text);
};

LINTARA_API TraceSink* GetTraceSink();
// Replaces the sink, deleting the old one (a null sink restores one that
// ignores its input).
LINTARA_API void SetTraceSink(TraceSink* sink);
