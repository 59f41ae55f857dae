// Words the --game verdicts program.cpp reaches for a player and as codes
// for --json: whether each plug-in fits a program and why, the places it
// writes, what the program is to the plug-ins and where the year comes from.
#pragma once

#include <string>

#include "datcheck/game.h"

namespace datcheck {

// --game: a plug-in's verdict and its reason, as codes for --json and in
// words; a place's kind as a code and as a short label ("year+2", "table 1").
const char* VerdictCode(Verdict verdict);
const char* ReasonCode(Reason reason);
std::string ReasonText(const ProgramReport& report, const PluginCheck& check);
const char* SiteKindCode(SiteKind kind);
std::string SiteLabel(const PlannedSite& site);

// What a program is to the plug-ins, for a player: "the game (by its name)".
std::string RoleText(const ProgramReport& report);
// Where the year the season plug-ins would write comes from.
std::string YearText(const ProgramReport& report);

}  // namespace datcheck
