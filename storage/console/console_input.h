// Line input of the interactive consoles, through the OS layer's input so
// that tests can script it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ozmi {

// Reads the next line of console input, keeping at most `limit` characters
// (the rest of a longer line is dropped, never taken for a next command) and
// no line end. False at the end of the input with nothing read.
bool ReadConsoleLine(size_t limit, std::string* line);

// The blank-separated words of a line, each cut to `width` characters; at
// most `count` words.
std::vector<std::string> ConsoleWords(const std::string& line, size_t count, size_t width);

}  // namespace ozmi
