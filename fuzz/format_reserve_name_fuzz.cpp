// FormatReserveName on arbitrary patterns, club names and capacities: the
// result is terminated, at most capacity - 1 units long, and equal to a plain
// composition of the same pattern cut to that length, one unit less where the
// cut would leave the first half of a surrogate pair last.
//
// Input: one byte of capacity, then UTF-16LE units: the pattern, a 0 unit,
// the club's name (to the next 0 unit or the end).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input_file.h"
#include "reserve_names/reserve_name_hooks.h"

namespace {

// %s gives the club's name, %% a percent sign; any other percent sign stays
// and the unit after it is read as usual.
std::u16string Compose(const std::u16string& pattern, const std::u16string& club) {
  std::u16string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool percent = pattern[i] == u'%' && i + 1 < pattern.size();
    if (percent && pattern[i + 1] == u's') {
      out += club;
      ++i;
    } else if (percent && pattern[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0];
  std::u16string units;
  for (std::size_t i = 1; i + 1 < size; i += 2)
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::size_t split = units.find(u'\0');
  const std::u16string pattern = units.substr(0, split);
  std::u16string club;
  if (split != std::u16string::npos) {
    club = units.substr(split + 1);
    club = club.substr(0, club.find(u'\0'));
  }

  // Exactly capacity units, so that AddressSanitizer sees a unit written past them.
  constexpr char16_t kUntouched = 0xA5A5;
  const std::unique_ptr<char16_t[]> buffer(new char16_t[capacity == 0 ? 1 : capacity]);
  for (std::size_t i = 0; i < (capacity == 0 ? 1 : capacity); ++i) buffer[i] = kUntouched;
  FormatReserveName(buffer.get(), capacity, pattern.c_str(), club.c_str());

  if (capacity == 0) {
    fuzz::Check(buffer[0] == kUntouched, "capacity 0: nothing written");
    return 0;
  }
  std::size_t length = 0;
  while (length < capacity && buffer[length] != u'\0') ++length;
  fuzz::Check(length < capacity, "the name is terminated within the buffer");
  std::u16string expected = Compose(pattern, club);
  if (expected.size() > capacity - 1) {
    expected.resize(capacity - 1);
    // A cut leaves no first half of a surrogate pair last.
    if (!expected.empty() && expected.back() >= 0xD800 && expected.back() <= 0xDBFF)
      expected.pop_back();
  }
  fuzz::Check(std::u16string(buffer.get(), length) == expected,
              "the name is the composition, cut to capacity - 1 units with pairs whole");
  return 0;
}
