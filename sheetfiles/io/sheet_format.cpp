// Field validators of the sheet file.
#include "sheetfiles/io/sheet_format.h"

#include <cfloat>

using namespace Qrl::SheetFiles;

namespace {
// Both ends belong to the range: Within(53, 38, 53) gives 1, Within(54, 38, 53) gives 0.
constexpr int Within(int v, int lo, int hi) { return v >= lo && v <= hi ? 1 : 0; }
}  // namespace

int qjValidateVersion(int version) { return Within(version, kOldestVersion, kCurrentVersion); }
int qjValidateCoordinate(int32_t) { return 1; }
// Type 2 is refused, and so is the old type 5, which the reader turns into 3 before it asks here.
int qjValidateBlockType(int type) { return type == 0 || type == 1 || type == kNonElectricalBlockType || type == kPortBlockType ? 1 : 0; }
int qjValidateSheetSize(int size) { return Within(size, 0, kLastSheetSize); }
int qjValidateColor(int index) { return Within(index, 0, kPaletteSize - 1); }
int qjValidateFillStyle(int style) { return Within(style, 0, kLastFillStyle); }

int qjValidateFont(int objectType, int font) {
  const bool hasFont = objectType == 2 || objectType == 6 || objectType == 8;
  // Other object types get 0 whatever the font, even for font 0.
  return hasFont ? Within(font, 0, kLastFont) : 0;
}

int qjValidateLineStyle(int style) { return Within(style, 0, kLastLineStyle); }
int qjValidateRadius(int32_t radius) { return radius >= 0 && radius < 2147483647 ? 1 : 0; }
int qjValidateOrientation(int orientation) { return Within(orientation, 0, kLastOrientation); }
int qjValidateOrigin(int origin) { return Within(origin, kFirstOrigin, kLastOrigin); }
int qjValidateVisibility(int visibility) { return Within(visibility, 0, kLastVisibility); }
int qjValidateScope(int scope) { return Within(scope, 0, 1); }
int qjValidateSense(int sense) { return Within(sense, 0, 1); }
int qjValidateID(int32_t counter, int32_t id) { return id > 0 && id <= counter ? 1 : 0; }
// Unlike qjValidateID this lets an id of 0 or less pass: counter 5 with id 0 gives 1 here and 0
// there.
int qjValidateLastID(int32_t counter, int32_t id) { return counter > 0 && id <= counter ? 1 : 0; }
int qjValidateSide(int side) { return Within(side, 0, kLastPinSide); }
int qjValidateJointType(int type) { return Within(type, 0, kLastJointType); }
int qjValidateSheetNumber(int number) { return Within(number, 1, kLastSheetNumber); }

// A scale is kept as a float: it must be a number above 0 that a float holds
// and does not round to 0.
int qjValidateScale(double scale) {
  // NaN fails the first comparison. The FLT_MAX test stands before the cast because converting a
  // double beyond the float range is undefined. 1e-60 passes both but becomes 0.0f and fails the
  // last.
  return scale > 0.0 && scale <= FLT_MAX && static_cast<float>(scale) > 0.0f ? 1 : 0;
}

int qjValidateSize(int32_t size) { return size >= 0 ? 1 : 0; }

int qjValidateNumJointsAndSegments(int joints, int segments) {
  // Only the counts are compared: 3 joints with 2 segments pass, a ring of 3 and 3 does not.
  return joints > 1 && segments > 0 && joints == segments + 1 ? 1 : 0;
}
