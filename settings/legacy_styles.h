// Legacy palette indices and styles of the object kinds: the built-in table
// and the reader of such lines ("NET 12 1 0") in a legacy settings file.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "settings/app_configuration_utils.h"

namespace Qrl::LegacyStyles {

// Palette index, fill and line style of the ten object kinds of the legacy
// editor, keyed (and so ordered) by kind name.
std::map<std::string, layer_info> BuildDefaultObjectIndices();

// Reads the text line by line: a line that begins with a kind's name (exact
// case) gives, as "%d %d %d" reads the rest, palette index, fill and line
// style of that kind; every such line counts as a match. Stops and answers
// true once the matches equal the number of kinds; false at the end of the
// text (the table then holds what the lines gave so far).
bool Read(std::string_view text, std::map<std::string, layer_info>& table);

}  // namespace Qrl::LegacyStyles
