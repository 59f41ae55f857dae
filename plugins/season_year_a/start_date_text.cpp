// The start-date text, in an object of its own: the settings checker
// formats it too, without the message box and its USER32 import.
#include <cstdint>

#include "season_year_a/season_year_a.h"

namespace {

constexpr char kStartDatePrefix[] = "Start Date: 01.07.";

// Appends one character while room for the terminator remains.
void Put(char c, char* text, std::size_t capacity, std::size_t& length) {
  if (length + 1 < capacity) text[length++] = c;
}

}  // namespace

std::size_t FormatStartDate(std::int32_t year, char* text, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t length = 0;
  for (const char* p = kStartDatePrefix; *p != '\0'; ++p) Put(*p, text, capacity, length);

  // The magnitude in unsigned arithmetic, so the most negative year has one.
  const bool negative = year < 0;
  std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(year) : static_cast<std::uint32_t>(year);
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  // Width 4 with zero padding; the sign goes first and takes one of the four.
  if (negative) Put('-', text, capacity, length);
  for (std::size_t width = count + (negative ? 1 : 0); width < 4; ++width)
    Put('0', text, capacity, length);
  while (count != 0) Put(digits[--count], text, capacity, length);
  text[length] = '\0';
  return length;
}
