// The start routine of reserve_names: load the names file, recognise the host
// and send its reserve-name routine to the plug-in's.
#pragma once

#include "hostpatch/platform.h"
#include "reserve_names/reserve_name_hooks.h"
#include "reserve_names/reserve_name_list.h"

// Where this load of the library put its three routines.
struct ReserveNameRoutines {
  hostpatch::HostAddress game;
  hostpatch::HostAddress editor13;
  hostpatch::HostAddress editor_other;
};

// The editor's reserve-name routine sits where build 13 has it for the
// version suffix "13" exactly, and where the other builds have it for any
// other suffix.
constexpr hostpatch::HostAddress EditorReserveNameSite(const char16_t* suffix) {
  const bool build13 = suffix[0] == u'1' && suffix[1] == u'3' && suffix[2] == u'\0';
  return build13 ? kEditor13ReserveNameSite : kEditorOtherReserveNameSite;
}

inline constexpr char16_t kUnknownEditorText[] = u"Unknown Editor version: ";
inline constexpr char16_t kUnknownEditorCaption[] = u"hookloom";
// Capacity, in UTF-16 units with the terminator, of the notice's text.
inline constexpr std::size_t kUnknownEditorTextCapacity = 512;

// Loads the names file into the lists (whatever the host), then installs one
// jump hook: the game's routine in the game; in the editor, build 13's
// routine for the version suffix "13" and the other builds' routine for any
// other suffix. When the editor's version cannot be told, shows a notice
// naming the executable and installs nothing. Any other host: nothing.
void StartReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                       const ReserveNameRoutines& routines);
