// Internal helpers of the occurrence records: instance-text splitting and the
// small text rules the reader, the applier and the collector share.
#pragma once

#include <string>
#include <string_view>

struct WhichHats;
struct WhichPaths;

namespace Qrl::SheetFiles::Occurrence {

// What splitting an instance text gives: the path of the sheet that holds the
// object, and the sheet number of the last reference read (-1 without).
struct Split {
  std::string path;
  int sheet = -1;
};

// Components and nets: every element but the last, joined with "\" (a single
// element gives the empty path); the sheet of the last element.
Split NonPinInstance(std::string_view text);
// Pins: the running path of "$..I" elements up to a "$..P" one, less its last
// instance; the sheet of the last reference read.
Split PinInstance(std::string_view text);

// The path record of a context line (P splits as a pin), or null; the sheet
// number of the split is stored.
WhichPaths* FindContextPath(const WhichHats* set, char letter, std::string_view text, int* sheet);

// The text before and after its last "\" (no "\": empty and the text).
std::pair<std::string, std::string> SplitLast(std::string_view text);

// ASCII case-blind equality and order (null reads as empty).
bool EqualNoCase(const char* a, const char* b);
int CompareNoCase(const char* a, const char* b);

}  // namespace Qrl::SheetFiles::Occurrence
