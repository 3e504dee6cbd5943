// Converters between the design database's display records and in-memory
// objects: FromPellan makes objects of records (lengths through Db2Env under
// the pushed read resolution), FromQrl makes records of objects (lengths
// through Env2Db). Their fill-style and visibility tables are exact inverses,
// so a stored and reloaded object keeps its style.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/pellan_handles.h"
#include "platform/db/pellan_records.h"
#include "platform/db/pellan_views.h"
#include "runtime/export.h"

class object;
class simple_object;
class circle;
class arc;
class text;
class block;

namespace Qrl::Pellan::DataModel::DataConverters {

namespace FromPellan {

// Database fill code to in-memory fill style (codes outside 0-31 give 0).
LINTARA_API int FillStyle(int code) noexcept;
// Database visibility (0-4) to the in-memory two-bit visibility; other values give 0.
LINTARA_API int Visibility(int visibility) noexcept;
// Parts of a segment reference: the low 16 bits of the net's id (0 to
// 65535) and the segment's ordinal.
LINTARA_API int SegmentNetId(int32_t reference) noexcept;
LINTARA_API int SegmentNumber(int32_t reference) noexcept;

// Line style, fill style, colour and thickness of the object from the record.
LINTARA_API void CopyGraphicsData(const ::Pellan::StyleDataQrl& style, object* o);
// New objects (owned by the caller). A line's chain holds the record's points
// in their order.
LINTARA_API simple_object* CreateLine(const ::Pellan::LineDataQrl& data);
LINTARA_API simple_object* CreateBox(const ::Pellan::RectDataQrl& data);
LINTARA_API circle* CreateCircle(const ::Pellan::CircleDataQrl& data);
LINTARA_API arc* CreateArc(const ::Pellan::ArcDataQrl& data);
// Value (unmangled), position, size, orientation, origin, colour and font.
LINTARA_API void CopyTextData(const ::Pellan::TextDataQrl& data, text* t);
LINTARA_API text* CreateText(const ::Pellan::TextDataQrl& data);
// A label text (type 8) of a label record, and the same into a given text:
// the text part, the label style and the visibility.
LINTARA_API text* MakeLabelText(const ::Pellan::LabelDataQrl& data);
LINTARA_API void FillLabelText(const ::Pellan::LabelDataQrl& data, text* t);
// A graphical net's record names its net by its label text ("A|B,C": the
// main name, then the merged ones). Records written by other tools may keep
// that text only in the label display: it is then taken as the name.
LINTARA_API void TakeLabelAsName(::Pellan::NetDataQrl& data);

// The record of a view graphic; a failed read is thrown as its result.
LINTARA_API ::Pellan::LineDataQrl GetLineData(const ::Pellan::ContainerT<::Pellan::ILineQrl const>& line);
LINTARA_API ::Pellan::RectDataQrl GetRectData(const ::Pellan::ContainerT<::Pellan::IRectQrl const>& rect);
LINTARA_API ::Pellan::CircleDataQrl GetCircleData(const ::Pellan::ContainerT<::Pellan::ICircleQrl const>& circle);
LINTARA_API ::Pellan::ArcDataQrl GetArcData(const ::Pellan::ContainerT<::Pellan::IArcQrl const>& arc);
LINTARA_API ::Pellan::TextDataQrl GetTextData(const ::Pellan::ContainerT<::Pellan::ITextQrl const>& text);

// Append one object per entry of the iterator to the block's object list,
// each carrying its view object's Index; failures are thrown.
LINTARA_API void LoadLines(block* b, ::Pellan::IteratorT<::Pellan::ILineQrl const>& lines);
LINTARA_API void LoadBoxes(block* b, ::Pellan::IteratorT<::Pellan::IRectQrl const>& rects);
LINTARA_API void LoadCircles(block* b, ::Pellan::IteratorT<::Pellan::ICircleQrl const>& circles);
LINTARA_API void LoadArcs(block* b, ::Pellan::IteratorT<::Pellan::IArcQrl const>& arcs);
LINTARA_API void LoadTexts(block* b, ::Pellan::IteratorT<::Pellan::ITextQrl const>& texts);

}  // namespace FromPellan

namespace FromQrl {

LINTARA_API void CopyGraphicsData(const object* o, ::Pellan::StyleDataQrl& style);
LINTARA_API ::Pellan::LineDataQrl CreateLineData(const simple_object* line);
// A chain shorter than the record needs gives (0, 0) for the missing points.
LINTARA_API ::Pellan::RectDataQrl CreateBoxData(const simple_object* box);
LINTARA_API ::Pellan::CircleDataQrl CreateCircleData(const circle* c);
// An arc without its three-point record gives zero points.
LINTARA_API ::Pellan::ArcDataQrl CreateArcData(const arc* a);
LINTARA_API ::Pellan::TextDataQrl CreateTextData(const text* t);
LINTARA_API ::Pellan::AttrDataQrl CreateAttrData(const text* t);
LINTARA_API ::Pellan::LabelDataQrl CreateLabelData(const text* t);
// In-memory two-bit visibility to the database code (masked to two bits).
LINTARA_API ::Pellan::EVisibility Visibility(int visibility) noexcept;

}  // namespace FromQrl

// In-memory fill style to the database fill code (0 outside 1-31).
LINTARA_API int FillStyleToDb(int style) noexcept;
// A coordinate or length in database units. One that the database's 32-bit
// fields cannot hold (past about 845 inches) is refused with a thrown
// std::string naming it, so a store fails instead of writing it wrapped.
LINTARA_API int32_t EnvToDbField(long value);
// The reference of the net segment a text is attached to; 0 for a text not
// owned by a net, and 0 with a warning on standard output when its segment is
// not in the net's chain. The net's id is kept to its low 16 bits (the
// loader finds the net among the drawings of its database net); a text on a
// segment whose ordinal does not fit 16 bits (kMaxSegmentOrdinal on) is
// refused with a thrown std::string naming the text and the net, so a store
// fails instead of losing it.
inline constexpr int64_t kMaxSegmentOrdinal = 0xFFFF;
LINTARA_API int32_t SegmentReference(const text* t);
// low + (high << 16), with 32-bit wrap-around.
LINTARA_API int32_t PackSegmentReference(int32_t low, int32_t high) noexcept;
LINTARA_API std::string UIntToString(uint32_t number);

}  // namespace Qrl::Pellan::DataModel::DataConverters

namespace Qrl::Pellan::DataModel {

// The graphics of a block view or component view, appended to the block in
// this order: lines, rectangles, circles, arcs, texts. Failures are thrown.
LINTARA_API void LoadViewGraphics(const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>& view, block* b);
LINTARA_API void LoadCompViewGraphics(const ::Pellan::ContainerT<::Pellan::ICompViewQrl const>& view, block* b);

}  // namespace Qrl::Pellan::DataModel
