// UTF-16 text written into a buffer of fixed capacity, cut to fit and always
// terminated. A cut keeps surrogate pairs whole: when the last unit that fits
// is the first half of a pair, it goes too, so a host never reads a lone half
// where a character was. Header-only and free of the C++ run-time, for the
// plug-ins as much as for the tools.
#pragma once

#include <cstddef>

namespace common {

constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The length of text cut after its first kept units: one unit less when the
// unit before the cut is the first half of a surrogate pair.
constexpr std::size_t KeepPairsWhole(const char16_t* text, std::size_t kept) {
  return kept != 0 && IsHighSurrogate(text[kept - 1]) ? kept - 1 : kept;
}

// A text being written into buffer, which holds capacity units with the
// terminator. Once a unit finds no room the text is cut there and nothing
// more is taken, even where the cut freed a unit.
struct BoundedUtf16 {
  char16_t* buffer;
  std::size_t capacity;
  std::size_t length = 0;  // units written, without the terminator
  bool cut = false;
};

// Appends unit; false, and the text cut, when no room is left for it.
constexpr bool Append(BoundedUtf16& out, char16_t unit) {
  if (!out.cut && out.length + 1 < out.capacity) {
    out.buffer[out.length++] = unit;
    return true;
  }
  if (!out.cut) {
    out.cut = true;
    out.length = KeepPairsWhole(out.buffer, out.length);
  }
  return false;
}

// Appends text up to its terminator; false when it did not fit whole.
constexpr bool AppendText(BoundedUtf16& out, const char16_t* text) {
  for (; *text != u'\0'; ++text)
    if (!Append(out, *text)) return false;
  return true;
}

// Appends the units of [first, end); false when they did not fit whole.
constexpr bool AppendRange(BoundedUtf16& out, const char16_t* first, const char16_t* end) {
  for (; first != end; ++first)
    if (!Append(out, *first)) return false;
  return true;
}

// Writes the terminator after the text (nothing into a buffer of capacity 0)
// and returns the text's length.
constexpr std::size_t Terminate(BoundedUtf16& out) {
  if (out.capacity != 0) out.buffer[out.length] = u'\0';
  return out.length;
}

}  // namespace common
