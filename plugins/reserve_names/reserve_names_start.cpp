#include "reserve_names_start.h"

#include "hostpatch/host_identity.h"
#include "hostpatch/patch.h"
#include "reserve_name_hooks.h"

namespace {

// Appends text to buffer (capacity units, kept terminated) from position n.
std::size_t Append(char16_t* buffer, std::size_t capacity, std::size_t n, const char16_t* text) {
  for (; *text != u'\0' && n + 1 < capacity; ++text) buffer[n++] = *text;
  buffer[n] = u'\0';
  return n;
}

}  // namespace

void StartReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                       const ReserveNameRoutines& routines) {
  LoadReserveNames(country_entries, team_entries);

  if (IsGameHost()) {
    InstallJumpHook(kGameReserveNameSite, routines.game);
    return;
  }
  if (!IsEditorHost()) return;

  // Fetched before the version, for the notice should the version fail.
  char16_t name[kExecutableNameCapacity] = {};
  GetHostExecutableName(name);
  char16_t suffix[kEditorVersionCapacity];
  if (GetEditorVersion(suffix)) {
    const HostAddress site = EditorReserveNameSite(suffix);
    InstallJumpHook(site,
                    site == kEditor13ReserveNameSite ? routines.editor13 : routines.editor_other);
    return;
  }
  // The executable name is text, never a format.
  char16_t text[kUnknownEditorTextCapacity];
  Append(text, kUnknownEditorTextCapacity,
         Append(text, kUnknownEditorTextCapacity, 0, kUnknownEditorText), name);
  PlatformShowMessageW(text, kUnknownEditorCaption);
}
