/*
 * Fills both lists from the names file, then recognises the host and installs at most one jump
 * hook: the game's routine in the game, or in the editor the routine matching its version suffix.
 * When the editor's version cannot be read, a message naming the executable is shown instead and
 * nothing is hooked.
 */
#include "reserve_names/reserve_names_start.h"

#include "common/bounded_utf16.h"
#include "hostpatch/host_identity.h"
#include "hostpatch/patch.h"
#include "reserve_names/reserve_name_hooks.h"
#include "reserve_names/reserve_names_file.h"

using hostpatch::GetEditorVersion;
using hostpatch::GetHostExecutableName;
using hostpatch::HostAddress;
using hostpatch::InstallJumpHook;
using hostpatch::IsEditorHost;
using hostpatch::IsGameHost;
using hostpatch::kEditorVersionCapacity;
using hostpatch::kExecutableNameCapacity;
using hostpatch::PlatformShowMessageW;

void StartReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                       const ReserveNameRoutines& routines) {
  // Runs before any host check, so the lists are filled even in a host that gets no hook.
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
    // Only the suffix "13" yields build 13's site, paired with routines.editor13; every other
    // suffix takes editor_other.
    InstallJumpHook(site,
                    site == kEditor13ReserveNameSite ? routines.editor13 : routines.editor_other);
    return;
  }
  // The executable name is text, never a format.
  char16_t text[kUnknownEditorTextCapacity];
  common::BoundedUtf16 out{text, kUnknownEditorTextCapacity};
  // The notice reads as the fixed prefix followed by the executable name.
  common::AppendText(out, kUnknownEditorText);
  common::AppendText(out, name);
  common::Terminate(out);
  PlatformShowMessageW(text, kUnknownEditorCaption);
}
