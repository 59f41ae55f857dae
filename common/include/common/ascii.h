// ASCII letter case, for any character type: only A-Z and a-z are folded,
// every other unit compares exactly.
#pragma once

namespace common {

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + 32) : c;
}

template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - 32) : c;
}

template <typename Char>
constexpr bool EqualIgnoringAsciiCase(Char a, Char b) {
  return AsciiLower(a) == AsciiLower(b);
}

template <typename Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
constexpr bool IsAsciiLetter(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

}  // namespace common
