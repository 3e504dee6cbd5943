// ASCII character classes and case folding, independent of the process locale.
// Bytes above 127 are never letters, digits or space here.
#pragma once

namespace ascii {

constexpr bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(unsigned char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
// The white space of the C locale: blank, \t, \n, \v, \f, \r.
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr unsigned char ToLower(unsigned char c) {
  return IsUpper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
constexpr unsigned char ToUpper(unsigned char c) {
  return IsLower(c) ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}
constexpr char ToLower(char c) { return static_cast<char>(ToLower(static_cast<unsigned char>(c))); }
constexpr char ToUpper(char c) { return static_cast<char>(ToUpper(static_cast<unsigned char>(c))); }

}  // namespace ascii
