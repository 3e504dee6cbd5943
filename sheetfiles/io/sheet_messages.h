// Numbers of the application-catalogue messages the sheet reader reports
// (texts in runtime/messages/lintara.msg; argument lists beside each).
#pragma once

namespace Qrl::SheetFiles {

// ---- Record loop and field readers ----
inline constexpr int kMsgNotVersionRecord = 2254;  // kind, block
inline constexpr int kMsgVersionRefused = 2251;    // kind, block, version, line
inline constexpr int kMsgIntMissing = 2252;        // -1, line
inline constexpr int kMsgRealMissing = 2253;       // -1.0, line
inline constexpr int kMsgTextMissing = 2259;       // line
inline constexpr int kMsgEndMissing = 2255;        // kind, block, line
inline constexpr int kMsgZeroBytes = 2256;         // kind, block, lines, first line
inline constexpr int kMsgTextCut = 2229;           // length, limit, line
inline constexpr int kMsgUnknownRecord = 2247;     // kind, block, character code, line
inline constexpr int kMsgBlockType = 2215;         // block, value, replacement, line
inline constexpr int kMsgSheetSize = 2216;         // kind, block, value, replacement, line
inline constexpr int kMsgReadSummary = 2240;       // block, warnings, errors
inline constexpr int kMsgReadCancelled = 1132;     // none
inline constexpr int kMsgBlockRead = 1037;         // block
inline constexpr int kMsgOutOfDate = 5112;         // count, " is" or "s are"

// ---- Record readers (kind, block, value, replacement, line unless noted) ----
inline constexpr int kMsgTextSize = 2227;
inline constexpr int kMsgOrientation = 2221;
inline constexpr int kMsgOrigin = 2222;
inline constexpr int kMsgScope = 2224;
inline constexpr int kMsgVisibility = 2223;
inline constexpr int kMsgSense = 2225;
inline constexpr int kMsgLabelName = 2246;       // kind, block, text, line
inline constexpr int kMsgLabelOwner = 2230;      // kind, block, line
inline constexpr int kMsgLabelSegment = 2231;    // kind, block, line
inline constexpr int kMsgAttrOwner = 2232;       // kind, block, line
inline constexpr int kMsgAttrSegment = 2233;     // kind, block, line
inline constexpr int kMsgCaseChanged = 1261;     // attribute name, text
inline constexpr int kMsgCaseChangedOld = 1263;  // attribute name, text
inline constexpr int kMsgColor = 2217;
inline constexpr int kMsgLineStyle = 2218;
inline constexpr int kMsgFillStyle = 2219;
inline constexpr int kMsgFont = 2220;
inline constexpr int kMsgRadius = 2236;
inline constexpr int kMsgPointCount = 2228;      // kind, block, count, line
inline constexpr int kMsgIdRaised = 2235;        // kind, block, counter, identifier
inline constexpr int kMsgNetId = 2248;           // block, identifier, line
inline constexpr int kMsgPinId = 2249;           // block, identifier, line
inline constexpr int kMsgInstanceId = 2250;      // block, identifier, line
inline constexpr int kMsgPinSide = 2239;         // block, value, replacement, line
inline constexpr int kMsgJointOwner = 2241;      // block, line
inline constexpr int kMsgJointType = 2238;       // block, value, replacement, line
inline constexpr int kMsgSegmentOwner = 2242;    // block, line
inline constexpr int kMsgSegmentJoint = 2243;    // block, line
inline constexpr int kMsgSegmentSame = 2244;     // block, line
inline constexpr int kMsgSegmentFull = 2258;     // block, line
inline constexpr int kMsgSheetNumber = 2234;
inline constexpr int kMsgScale = 2226;           // kind, block, scale, 1.0, line (reals)
inline constexpr int kMsgConnectionOwner = 2245;  // block, line
inline constexpr int kMsgPinNumberSymbol = 2267;  // block, line

// ---- After-read pass ----
inline constexpr int kMsgNetNotTree = 2237;        // block, net identifier
inline constexpr int kMsgJointTwice = 12003;       // block name, sheet, instance, pin
inline constexpr int kMsgConnectionDropped = 2204;  // net identifier
inline constexpr int kMsgDroppedAt = 2205;          // x, y (reals, display unit)
inline constexpr int kMsgPinNotPlaced = 2206;       // block name, sheet, net, x, y
inline constexpr int kMsgPinsNotPlaced = 2207;      // none
inline constexpr int kMsgEntryWithoutNet = 1095;    // none
inline constexpr int kMsgUnclaimedPinJoint = 2260;  // block, x, y (reals, display unit)

}  // namespace Qrl::SheetFiles
