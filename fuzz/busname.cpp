// Fuzzes the bus-name engine. The first byte picks the bracket style, the
// separator set and a small buffer size; the rest is "A\nB" (two names, each
// cut to 512 bytes). Checks: the iteration yields exactly q_bus_width members,
// never a member longer than its name; a copied state yields the same rest;
// every member that names itself is contained in A; and the joined list
// expands back to the members fed.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/buses/busname.h"

namespace {

const char* const kSeparators[] = {",", ",", " ;", "", ",{", "[", ", ", ":/"};
const int kStyles[] = {0, 1, 2, 7};
constexpr size_t kMaxName = 512;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Expand(const std::string& name) {
  std::vector<std::string> out;
  std::vector<char> buf(name.size() + 1);
  const int size = static_cast<int>(buf.size());
  for (vecrec* st = q_bus_next_member(nullptr, name.c_str(), buf.data(), size); st != nullptr;
       st = q_bus_next_member(st, name.c_str(), buf.data(), size))
    out.emplace_back(buf.data());
  Check(q_get_bus_error() != 8);  // a member is never longer than its name
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A text that is a name of exactly one member: itself.
bool NamesItself(const std::string& m) {
  if (m.find('\0') != std::string::npos || q_bus_width(m.c_str()) != 1) return false;
  const std::vector<std::string> e = Expand(m);
  return e.size() == 1 && e[0] == m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  q_set_bus_bracket_style(kStyles[mode & 3]);
  q_set_bus_separators(kSeparators[(mode >> 2) & 7]);
  const int smallSize = mode >> 5;  // 0 to 7

  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.substr(0, text.find('\0'));
  const size_t nl = text.find('\n');
  const std::string a = text.substr(0, std::min(nl, kMaxName));
  const std::string b = nl == std::string::npos ? std::string() : text.substr(nl + 1, kMaxName);

  // Width and iteration agree.
  const int width = q_bus_width(a.c_str());
  const int error = q_get_bus_error();
  // The name check flags the same bad token; a valid name passes it.
  const int bad = q_bus_check_name(a.c_str());
  if (bad != 0) Check(width == 0 && q_get_bus_error() == error);
  if (error == 0) Check(bad == 0);
  const std::vector<std::string> members = Expand(a);
  Check(static_cast<int>(members.size()) == width);

  // A small buffer fails cleanly or works.
  char small[8];
  vecrec* st = q_bus_next_member(nullptr, a.c_str(), small, smallSize);
  Check(st == nullptr || std::strlen(small) < static_cast<size_t>(smallSize));

  // A copy made in the middle yields the remaining members.
  if (width > 1) {
    std::vector<char> buf(a.size() + 1);
    const int bsize = static_cast<int>(buf.size());
    q_free_bus_iter(st);
    st = nullptr;
    const size_t half = members.size() / 2;
    for (size_t i = 0; i <= half; ++i) st = q_bus_next_member(st, a.c_str(), buf.data(), bsize);
    vecrec* copy = q_bus_copy_vecrec(st);
    q_free_bus_iter(st);
    st = nullptr;
    size_t rest = 0;
    while ((copy = q_bus_next_member(copy, nullptr, buf.data(), bsize)) != nullptr) {
      Check(members[half + 1 + rest] == buf.data());
      ++rest;
    }
    Check(half + 1 + rest == members.size());
  }
  q_free_bus_iter(st);

  // Containment.
  q_bus_contains(a.c_str(), b.c_str());
  q_bus_contains(b.c_str(), a.c_str());
  for (size_t i = 0; i < members.size() && i < 8; ++i)
    if (NamesItself(members[i])) Check(q_bus_contains(a.c_str(), members[i].c_str()) == 1);

  // Joining: the result expands back to the members fed (letter case aside)
  // when each of them names itself.
  const bool canList = kSeparators[(mode >> 2) & 7][0] != '\0';
  if (width > 0 && width <= 4096) {
    const std::string m = b.empty() ? members[0] : b;
    const std::string joined = q_bus_join_member(m.c_str(), "NC", a.c_str(), 0, "X1[0:1]");
    bool plain = NamesItself(m);
    for (size_t i = 0; i < members.size() && plain; ++i) plain = NamesItself(members[i]);
    if (canList && plain && q_get_bus_error() == 0) {
      const std::vector<std::string> back = Expand(joined);
      Check(back.size() == members.size() + 1);
      for (size_t i = 0; i < back.size(); ++i)
        Check(Lower(back[i]) == Lower(i < members.size() ? members[i] : m));
    }
    q_bus_join_member(m.c_str(), "NC", a.c_str(), 1, a.c_str());
    q_bus_remove_member(members[0].c_str(), "SIGNAL", ("P;" + a).c_str());
  }
  q_bus_join_member(nullptr, nullptr, nullptr, 0, nullptr);
  return 0;
}
