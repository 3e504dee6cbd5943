// Reading what a server sends back for a directory: the links of an HTML
// index page, the names of an ftp name listing, and the wildcard match that
// picks entries by name. Shared by the handler libraries; no libcurl here.
#pragma once

#include <string>
#include <vector>

namespace urlmod {

// One entry of a directory listing: the name as it goes into a URL, the name
// to match, and the kind when the listing tells it (0: unknown, 2: directory,
// 3: file).
struct Entry {
  std::string link;
  std::string name;
  int kind;
};

// ASCII case-insensitive wildcard match: "*" any run, "?" one character.
bool Match(const char* text, const char* pattern);
// "%XX" escapes and "&amp;" read back.
std::string Unescape(const std::string& s);
// The links of an HTML index page that name entries of that directory.
std::vector<Entry> HtmlEntries(const std::string& page);
// The names of an ftp name listing, one per line.
std::vector<Entry> NameEntries(const std::string& listing);

}  // namespace urlmod
