// Directory listings of the handler libraries (see url_listing.h).
#include "platform/url/modules/url_listing.h"

namespace urlmod {

namespace {

// Answers -1 for a character that is not a hex digit, which Unescape tests for before combining
// two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

}  // namespace

bool Match(const char* text, const char* pattern) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      // Lets the star cover nothing at first and remembers where to retry from.
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*text))) {
      ++pattern;
      ++text;
    } else if (star) {
      // After a mismatch the latest star takes one more character: with "a*bd" against "abcbd",
      // "b" first matches at index 1, "d" fails on "c", and the retries reach the "bd" at index 3.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex escape is copied as it stands. Decoded output is not read again, so
    // "%2541" gives "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (s.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 4;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<Entry> HtmlEntries(const std::string& page) {
  std::vector<Entry> out;
  size_t at = 0;
  while ((at = page.find("href=", at)) != std::string::npos) {
    at += 5;
    // Unquoted values are skipped; the search goes on from just past the "href=".
    if (at >= page.size() || (page[at] != '"' && page[at] != '\'')) continue;
    char quote = page[at++];
    size_t end = page.find(quote, at);
    if (end == std::string::npos) break;
    std::string link = page.substr(at, end - at);
    at = end + 1;
    int kind = 3;
    if (EndsWithSlash(link)) {
      // The slash goes before the filter below, which would otherwise reject "sub/" for containing
      // one; the kind keeps what it said.
      link.pop_back();
      kind = 2;
    }
    if (link.empty() || link.find_first_of("/?#:") != std::string::npos || link == "." ||
        link == "..")
      continue;
    // The link stays escaped for building a URL, while the unescaped name is what URL_Loop2
    // matches.
    out.push_back({link, Unescape(link), kind});
  }
  return out;
}

std::vector<Entry> NameEntries(const std::string& listing) {
  std::vector<Entry> out;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string name = listing.substr(at, end - at);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    size_t slash = name.rfind('/');  // some servers list paths
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // A line "pub/a.txt\r" arrives here as "a.txt". Kind 0 makes URL_Loop2 probe the entry when a
    // particular kind is wanted.
    if (!name.empty() && name != "." && name != "..") out.push_back({name, name, 0});
    at = end + 1;
  }
  return out;
}

}  // namespace urlmod
