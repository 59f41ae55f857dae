#include "season_year_a/season_year_a.h"

#include <span>

#include "hostpatch/host_identity.h"
#include "hostpatch/platform.h"
#include "season_common/season_settings.h"

using hostpatch::ApplyPatchTable;
using hostpatch::IsEditorHost;
using hostpatch::IsGameHost;
using hostpatch::PatchInputs;
using hostpatch::PatchSite;
using hostpatch::PlatformShowMessageA;

namespace {
constexpr char kStartDateCaption[] = "ZERB COLVANE";
}  // namespace

void ShowStartDate() {
  char text[kStartDateTextCapacity];
  FormatStartDate(SeasonStartYear, text, sizeof text);
  PlatformShowMessageA(text, kStartDateCaption);
}

void StartSeasonYearA(const char* settings_path) {
  ReadSeasonSettings(settings_path);  // closed again before the host is looked at

  std::span<const PatchSite> table;
  if (IsGameHost())
    table = SeasonSitesGameA;
  else if (IsEditorHost())  // only when the game test failed
    table = SeasonSitesEditor;
  else
    return;  // any other executable: nothing shown, nothing written

  // The user sees the date while the host is still unchanged.
  ShowStartDate();
  ApplyPatchTable(table, PatchInputs{SeasonStartYear, {}});
}
