// The line-oriented sheet file of one sheet or symbol: record kinds, versions,
// field limits, the colour palette, sheet sizes, joint types and the field
// validators that both the reader and the writer go by.
#pragma once

#include <cstdint>

#include "runtime/export.h"

namespace Qrl::SheetFiles {

// ---- Versions ----
inline constexpr int kOldestVersion = 38;
inline constexpr int kCurrentVersion = 53;  // the version written
// Up to this version an arc record holds five numbers and ends the read.
inline constexpr int kLastFiveNumberArcVersion = 42;
// Versions whose pin joints (2, 8) are read as end joints (1, 7).
inline constexpr int kFirstPinAsEndVersion = 42;
inline constexpr int kLastPinAsEndVersion = 44;
// From this version on, dropped connections are reported.
inline constexpr int kFirstReportedConnectionVersion = 45;
// From this version on, instances keep their connection records when the
// count matches their symbol's pins.
inline constexpr int kFirstCountedConnectionVersion = 39;
// From this version on, unconnected pins join the net ends lying on them.
inline constexpr int kFirstPinToNetEndVersion = 42;
// Files older than this holding ripper instances are read as this version
// (the next one with unlimited texts).
inline constexpr int kRipperVersion = 51;

// ---- Lines and fields ----
inline constexpr char kContinuationChar = '+';
inline constexpr int kEndOfFileByte = 26;     // control-Z: the file ends here
inline constexpr int kWrittenLineWidth = 80;  // longest physical line written
inline constexpr int kFieldMax = 511;         // characters kept of one field
inline constexpr int kTextMax = 1024;         // of a text field, unless UNLIMITED_TEXT
inline constexpr int kSymbolFieldMax = 287;   // of an instance's symbol field
inline constexpr char kNoRefdes[] = "'";      // instance text meaning "no reference"

// ---- Rippers ----
// Ripper symbols are built by the library, in a library whose name holds a
// blank, which no field can: the symbol field spells it with "_" instead, and
// the reader answers the built symbol of that name. A ripper's signal map
// goes into an attribute of its instance, pairs "net:bus" joined by ",".
inline constexpr char kGeneratedLibrary[] = "run-time generated";
inline constexpr char kGeneratedLibraryField[] = "run-time_generated";
inline constexpr char kRipperMapAttribute[] = "RipperSignalInfo";

// ---- Block flags set by reading ----
inline constexpr uint32_t kBlockReadOnly = 0x2;
inline constexpr uint32_t kBlockVersionRefused = 0x8;
// Texts longer than the limit were cut while the block was read: saving it
// asks first, since the file would lose what was cut.
inline constexpr uint32_t kBlockTextsCut = 0x2000;
// The file ended without its end record (E): cut short, by an interrupted
// copy or a crashed writer, so that its last records may be missing. The
// read counts it as an error (message 2255).
inline constexpr uint32_t kBlockEndMissing = 0x4000;
// The file holds zero bytes before its end record: damaged (a crash or a
// network file system's hole leaves a zeroed page), so that what the zeros
// replaced is lost. The read counts it as an error (message 2256).
inline constexpr uint32_t kBlockZeroBytes = 0x8000;

// ---- Colour palette of the Q record (stored values, 0x00BBGGRR) ----
inline constexpr int kPaletteSize = 16;
inline constexpr uint32_t kPalette[kPaletteSize] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// The palette index of a stored colour, or -1.
constexpr int PaletteIndex(uint32_t color) noexcept {
  for (int i = 0; i < kPaletteSize; ++i) {
    if (kPalette[i] == color) return i;
  }
  return -1;
}

// ---- Sheet sizes (Z): codes 0-10, their sizes from the settings ----
enum SheetSize : int { SIZE_A, SIZE_B, SIZE_C, SIZE_D, SIZE_E, SIZE_A4, SIZE_A3, SIZE_A2, SIZE_A1, SIZE_A0, SIZE_Z };
inline constexpr int kLastSheetSize = SIZE_Z;
// Extents of a block other than a schematic whose size was refused.
inline constexpr int32_t kFallbackExtent = 100;

// ---- Block types (Y) ----
inline constexpr int kNonElectricalBlockType = 3;
inline constexpr int kPortBlockType = 4;
inline constexpr int kOldNonElectricalBlockType = 5;  // read as 3

// ---- Joint types (J): the model's types, 6 added on a bus ----
inline constexpr int kLastJointType = 11;
inline constexpr int kBusEndJoint = 7;
inline constexpr int kBusPinJoint = 8;

// ---- Field ranges ----
inline constexpr int kLastOrientation = 7;
inline constexpr int kFirstOrigin = 1, kLastOrigin = 9;
inline constexpr int kLastVisibility = 3;
inline constexpr int kLastFont = 12;
inline constexpr int kLastFillStyle = 31;
inline constexpr int kLastLineStyle = 7;
inline constexpr int kLastPinSide = 4;
inline constexpr int kLastSheetNumber = 999;
inline constexpr int kDefaultPinSide = 2;
inline constexpr int32_t kDefaultRadius = 10;
// Visibility of the reference designators and pin numbers the reader makes.
inline constexpr int kMadeAttributeVisibility = 3;

}  // namespace Qrl::SheetFiles

LINTARA_C_BEGIN

// Field validators: 1 when the value may stand in a file, else 0.
LINTARA_API int qjValidateVersion(int version);  // 38 to 53
LINTARA_API int qjValidateCoordinate(int32_t value);  // always
LINTARA_API int qjValidateBlockType(int type);        // 0, 1, 3, 4
LINTARA_API int qjValidateSheetSize(int size);        // 0 to 10
LINTARA_API int qjValidateColor(int index);           // palette index 0 to 15
LINTARA_API int qjValidateFillStyle(int style);       // 0 to 31
// Only texts (2), attributes (6) and labels (8) have a font, 0 to 12.
LINTARA_API int qjValidateFont(int objectType, int font);
LINTARA_API int qjValidateLineStyle(int style);  // 0 to 7
LINTARA_API int qjValidateRadius(int32_t radius);  // 0 <= r < 2147483647
LINTARA_API int qjValidateOrientation(int orientation);  // 0 to 7
LINTARA_API int qjValidateOrigin(int origin);            // 1 to 9
LINTARA_API int qjValidateVisibility(int visibility);    // 0 to 3
LINTARA_API int qjValidateScope(int scope);              // 0 or 1
LINTARA_API int qjValidateSense(int sense);              // 0 or 1
// 0 < id <= counter.
LINTARA_API int qjValidateID(int32_t counter, int32_t id);
// counter > 0 and id <= counter: the counter need not be raised.
LINTARA_API int qjValidateLastID(int32_t counter, int32_t id);
LINTARA_API int qjValidateSide(int side);             // 0 to 4
LINTARA_API int qjValidateJointType(int type);        // 0 to 11
LINTARA_API int qjValidateSheetNumber(int number);    // 1 to 999
LINTARA_API int qjValidateScale(double scale);        // above 0
LINTARA_API int qjValidateSize(int32_t size);         // 0 or more
// The segments of a net form a tree: two joints or more, one more than segments.
LINTARA_API int qjValidateNumJointsAndSegments(int joints, int segments);

LINTARA_C_END
