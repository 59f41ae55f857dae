#include "season_year_b/season_year_b.h"

#include "hostpatch/host_identity.h"
#include "season_common/season_settings.h"

using hostpatch::ApplyPatchTable;
using hostpatch::IsGameHost;
using hostpatch::PatchInputs;

void StartSeasonYearB(const char* settings_path) {
  ReadSeasonSettings(settings_path);  // closed again before the host is looked at
  if (!IsGameHost()) return;          // the editor included: this build serves the game only
  ApplyPatchTable(SeasonSitesGameB, PatchInputs{SeasonStartYear, {}});
}
