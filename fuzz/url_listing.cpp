// Fuzzes what the URL handler libraries read from a server for a directory:
// the first line is a name pattern, the rest the body, read both as an HTML
// index page and as an ftp name listing. Every entry must be a usable name
// (not empty, no "." or "..", a link that stays in its directory), taken
// from the body, and the pattern match must agree with a plain reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/url/modules/url_listing.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Wildcard match by table (quadratic, fine for the sizes here).
bool Reference(const std::string& t, const std::string& p) {
  std::vector<std::vector<char>> can(p.size() + 1, std::vector<char>(t.size() + 1, 0));
  can[0][0] = 1;
  for (size_t i = 1; i <= p.size(); ++i) {
    for (size_t j = 0; j <= t.size(); ++j) {
      if (p[i - 1] == '*') {
        can[i][j] = can[i - 1][j] || (j > 0 && can[i][j - 1]);
      } else {
        can[i][j] = j > 0 && can[i - 1][j - 1] && (p[i - 1] == '?' || Lower(p[i - 1]) == Lower(t[j - 1]));
      }
    }
  }
  return can[p.size()][t.size()];
}

void CheckEntries(const std::vector<urlmod::Entry>& entries, const std::string& body,
                  const std::string& pattern) {
  for (const urlmod::Entry& e : entries) {
    Check(!e.link.empty() && e.link != "." && e.link != "..");
    Check(e.link.find('/') == std::string::npos);
    Check(body.find(e.link) != std::string::npos);
    Check(e.name.size() <= e.link.size());
    Check(e.kind == 0 || e.kind == 2 || e.kind == 3);
    const std::string name = e.name.c_str();  // matched as a C string
    if (name.size() <= 256 && pattern.size() <= 64)
      Check(urlmod::Match(name.c_str(), pattern.c_str()) == Reference(name, pattern));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  std::string pattern = input.substr(0, eol);
  pattern = pattern.c_str();
  const std::string body = eol == std::string::npos ? std::string() : input.substr(eol + 1);

  const std::vector<urlmod::Entry> links = urlmod::HtmlEntries(body);
  CheckEntries(links, body, pattern);
  for (const urlmod::Entry& e : links) Check(e.kind == 2 || e.kind == 3);
  const std::vector<urlmod::Entry> names = urlmod::NameEntries(body);
  CheckEntries(names, body, pattern);
  for (const urlmod::Entry& e : names) Check(e.kind == 0 && e.name == e.link && e.link.find('\n') == std::string::npos);
  return 0;
}
