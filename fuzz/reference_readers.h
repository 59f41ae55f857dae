// The settings readers as they were before they took lines as spans of bytes,
// for the fuzz targets only: the readers the plug-ins use must give exactly
// what these give on every input (reference_readers.cpp says more).
#pragma once

#include "reserve_names/reserve_names_file.h"
#include "season_common/season_settings.h"

namespace reference {

SeasonFileYear ReadSeasonFile(const char* path, const SeasonLineObserver* observer);

void LoadReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                      const char* path, const ReserveLineObserver* observer);

}  // namespace reference
