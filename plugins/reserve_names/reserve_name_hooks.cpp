#include "reserve_names/reserve_name_hooks.h"

#include <cstring>

#include "common/bounded_utf16.h"

using hostpatch::HostAddress;

namespace {

// The game's club object and result buffers.
constexpr HostAddress kGameTeamNumberOffset = 0xF0;
constexpr HostAddress kGameCountryOffset = 0xEA;
constexpr HostAddress kGameBuffers[2] = {0x3125208, 0x3125288};
constexpr HostAddress kGameFlag = 0x3124E9C;
constexpr std::size_t kGameBufferCapacity = 64;

// The editors' club object: the number routines work on the part at + 8, the
// names are 30-unit slots from + 16.
constexpr HostAddress kEditorNumbersOffset = 8;
constexpr HostAddress kEditorNameSlotsOffset = 16;
constexpr HostAddress kEditorNameSlotSize = 60;
constexpr std::size_t kEditorBufferCapacity = 60;

std::uint32_t ReadHostDword(const ReserveHost& host, HostAddress address) {
  std::uint32_t value;
  std::memcpy(&value, host.at(host.context, address), sizeof value);
  return value;
}

void StoreHostDword(const ReserveHost& host, HostAddress address, std::uint32_t value) {
  std::memcpy(host.at(host.context, address), &value, sizeof value);
}

char16_t* HostText(const ReserveHost& host, HostAddress address) {
  return static_cast<char16_t*>(host.at(host.context, address));
}

// The steps after the team lookup found nothing and the buffer is taken. The
// 8-bit country widens without sign, so an entry of 256 + C never matches C.
const char16_t* ComposeReserveName(const ReserveNameList& country_entries, std::uint8_t country,
                                   char16_t* buffer, std::size_t capacity,
                                   const char16_t* club_name) {
  const char16_t* pattern = FindReserveEntry(country_entries, country);
  FormatReserveName(buffer, capacity, pattern != nullptr ? pattern : kFallbackReservePattern,
                    club_name);
  return buffer;
}

}  // namespace

void FormatReserveName(char16_t* buffer, std::size_t capacity, const char16_t* pattern,
                       const char16_t* club_name) {
  common::BoundedUtf16 out{buffer, capacity};
  for (const char16_t* p = pattern; *p != u'\0'; ++p) {
    bool fits;
    if (p[0] == u'%' && p[1] == u's') {
      fits = common::AppendText(out, club_name);
      ++p;
    } else if (p[0] == u'%' && p[1] == u'%') {
      fits = common::Append(out, u'%');
      ++p;
    } else {
      fits = common::Append(out, *p);  // a lone '%' included
    }
    if (!fits) break;
  }
  common::Terminate(out);
}

const char16_t* ReserveNameInGame(const ReserveHost& host, const ReserveNameList& country_entries,
                                  const ReserveNameList& team_entries, HostAddress self,
                                  HostAddress club_name) {
  const auto team = static_cast<std::int32_t>(ReadHostDword(host, self + kGameTeamNumberOffset));
  if (const char16_t* name = FindReserveEntry(team_entries, team)) return name;

  const auto country =
      *static_cast<const std::uint8_t*>(host.at(host.context, self + kGameCountryOffset));
  // The flag flips first and the new value picks the buffer.
  const std::uint32_t flag = (ReadHostDword(host, kGameFlag) - 1) & 1;
  StoreHostDword(host, kGameFlag, flag);
  return ComposeReserveName(country_entries, country, HostText(host, kGameBuffers[flag]),
                            kGameBufferCapacity, HostText(host, club_name));
}

const char16_t* ReserveNameInEditor(const ReserveHost& host, const EditorReserveLayout& layout,
                                    const ReserveNameList& country_entries,
                                    const ReserveNameList& team_entries, HostAddress self,
                                    std::uint32_t name_index) {
  const HostAddress numbers = self + kEditorNumbersOffset;
  const auto team = static_cast<std::int32_t>(
      host.call_number_routine(host.context, layout.team_routine, numbers));
  if (const char16_t* name = FindReserveEntry(team_entries, team)) return name;

  const auto country = static_cast<std::uint8_t>(
      host.call_number_routine(host.context, layout.country_routine, numbers));
  // The counter's old value picks the buffer; masking it keeps a value the
  // host never stores (4 and up) from reaching past buffer 3.
  const std::uint32_t counter = ReadHostDword(host, layout.counter);
  StoreHostDword(host, layout.counter, (counter + 1) & 3);
  const HostAddress slot = self + kEditorNameSlotsOffset + kEditorNameSlotSize * name_index;
  return ComposeReserveName(country_entries, country, HostText(host, layout.buffers[counter & 3]),
                            kEditorBufferCapacity, HostText(host, slot));
}
