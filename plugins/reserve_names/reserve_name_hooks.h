// The reserve-team name the host asks for: a team entry's own name, or the
// country's pattern (else "%s Res") with the club's name put in, written into
// the next of the host's result buffers.
//
// The three host variants (the game, editor build 13, other editor builds)
// differ only in where the inputs come from. That logic lives here, against a
// small seam to host memory and the editors' number routines, so that it runs
// natively with a host supplied by the tests; the DLL's thiscall routines only
// pass their ECX and stack argument on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostpatch/platform.h"
#include "reserve_names/reserve_name_list.h"

// The entries of the host routines that the plug-in's routines replace.
inline constexpr hostpatch::HostAddress kGameReserveNameSite = 0xEDBED0;
inline constexpr hostpatch::HostAddress kEditor13ReserveNameSite = 0x4C4110;
inline constexpr hostpatch::HostAddress kEditorOtherReserveNameSite = 0x4C5630;

// The pattern for a club whose country has no entry.
inline constexpr char16_t kFallbackReservePattern[] = u"%s Res";

// Writes pattern into buffer with every "%s" replaced by club_name and every
// "%%" by "%"; any other '%' stays as it is. The pattern is never used as a
// C format. At most capacity - 1 units are written, then the terminator;
// nothing is written when capacity is 0. Where the name is cut, a surrogate
// pair is kept whole or left out, never split.
void FormatReserveName(char16_t* buffer, std::size_t capacity, const char16_t* pattern,
                       const char16_t* club_name);

// How the routines reach the host. In the DLL, at() is the address itself and
// call_number_routine() calls the thiscall routine at routine with ECX = object.
struct ReserveHost {
  void* context;
  void* (*at)(void* context, hostpatch::HostAddress address);
  std::uint32_t (*call_number_routine)(void* context, hostpatch::HostAddress routine,
                                       hostpatch::HostAddress object);
};

// Where an editor build keeps what the routine needs.
struct EditorReserveLayout {
  hostpatch::HostAddress team_routine;     // team number of this + 8
  hostpatch::HostAddress country_routine;  // country number of this + 8, low 8 bits used
  hostpatch::HostAddress buffers[4];       // 60 units each
  hostpatch::HostAddress counter;          // the buffer rotation
};

inline constexpr EditorReserveLayout kEditor13ReserveLayout = {
    0x54ED70, 0x54EE00, {0x719E90, 0x719F08, 0x719F80, 0x719FF8}, 0x71A070};
inline constexpr EditorReserveLayout kEditorOtherReserveLayout = {
    0x550AC0, 0x550B50, {0x71BE50, 0x71BEC8, 0x71BF40, 0x71BFB8}, 0x71C030};

// The game's routine: self is the club object, club_name the address of the
// club's name. Uses the team number at self + 0xF0, the country byte at
// self + 0xEA and the game's two 64-unit buffers, flipping its flag first.
const char16_t* ReserveNameInGame(const ReserveHost& host, const ReserveNameList& country_entries,
                                  const ReserveNameList& team_entries, hostpatch::HostAddress self,
                                  hostpatch::HostAddress club_name);

// An editor's routine: self is the club object, name_index the club's name
// slot at self + 16 + 60 * index. Uses the counter's old value, then advances it.
const char16_t* ReserveNameInEditor(const ReserveHost& host, const EditorReserveLayout& layout,
                                    const ReserveNameList& country_entries,
                                    const ReserveNameList& team_entries,
                                    hostpatch::HostAddress self, std::uint32_t name_index);
