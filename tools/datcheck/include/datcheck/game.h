// Decides for datcheck --game whether each plug-in that acts in a program
// fits it. Read from the executable file alone, nothing run: the headers,
// then, for every place a plug-in writes, whether the file holds it (in code,
// for a jump) and the bytes there now, and from those bytes what they can
// confirm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datcheck/plan.h"
#include "datcheck/settings.h"

namespace datcheck {

enum class Verdict : std::uint8_t { kFits, kDoesNotFit, kCannotTell };

// What a verdict rests on: for kDoesNotFit the first thing wrong.
enum class Reason : std::uint8_t {
  kYearsAgree,     // fits: every year row gives year
  kTablesInImage,  // fits: every table-address row holds an address in the image
  kSitesInCode,    // cannot-tell: the places lie where they should
  kMovable,        // dynamic base and relocations: Windows may load it elsewhere
  kOtherBase,      // its preferred base is not the one the addresses assume
  kNotInFile,      // site: bytes the file does not hold
  kOutsideImage,   // site (cleared): outside every section
  kNotCode,        // site (jump): not in an executable section
  kYearsDisagree,  // site gives year, other_site other_year
  kNoSeasonYear,   // the rows agree on year, outside the years a season starts in
  kNoAddress,      // site (table address) holds no address in the image
};

struct SiteCheck {
  PlannedSite planned;
  bool held = false;              // the file holds every byte
  std::vector<std::uint8_t> now;  // held: the bytes there
  bool in_image = false;          // every byte lies in a section
  bool in_code = false;           // every byte lies in an executable section
};

struct PluginCheck {
  const char* plugin = "";
  const char* host = "";
  Verdict verdict = Verdict::kCannotTell;
  Reason reason = Reason::kSitesInCode;
  std::size_t site = 0;        // the place the reason names, an index into sites
  std::size_t other_site = 0;  // kYearsDisagree: the first year row's
  std::int32_t year = 0;       // kYearsAgree, kNoSeasonYear; kYearsDisagree: site's
  std::int32_t other_year = 0;
  std::vector<SiteCheck> sites;
};

// A 32-bit season year is read from the row's four bytes now, less its
// addend, and judged against kFirstSeasonYear..kLastSeasonYear (check.h).

// Bigger files are not read: no program of the game comes near.
inline constexpr std::uint64_t kMaxProgramBytes = 512u << 20;

struct ProgramReport {
  std::string error;  // why it cannot be read or is not a 32-bit Windows program
  std::string path;   // as given
  std::string name;   // the file name the plug-ins compare (no folder, no extension)
  ProgramRole role = ProgramRole::kNone;
  bool role_given = false;  // --as
  std::u16string editor_version;
  std::uint64_t image_base = 0;
  std::uint32_t size_of_image = 0;
  bool dynamic_base = false;
  bool relocations = false;
  std::int32_t year = 0;    // what the season plug-ins would write from
  std::string season_file;  // plugins/season.dat beside the program
  bool season_file_found = false;
  bool season_file_is_file = false;  // no folder, pipe or device there: read
  bool year_found = false;           // a key line in it
  std::vector<PluginCheck> plugins;

  bool Movable() const { return dynamic_base && relocations; }
};

// The year the season plug-ins would take now from plugins/season.dat beside
// the program at path, read as they read it: 2012 without one or without a
// key line in it.
struct SeasonYearBeside {
  std::string file;
  bool file_found = false;
  bool is_file = false;  // no folder, pipe or device there: read
  bool year_found = false;
  std::int32_t year = 0;
};
SeasonYearBeside SeasonYearBesideProgram(const std::string& path);

// Reads the program at path (UTF-8; opened by platform::OpenForReading), its
// role from its name unless as says it, and checks every plug-in
// that acts in it.
ProgramReport CheckProgram(const std::string& path, std::optional<ProgramRole> as);

// 0 when the report was made, whatever the verdicts; 2 when the file cannot
// be read or is not a 32-bit Windows program.
int ExitStatus(const ProgramReport& report);

// Named like a program: ends in ".exe", letter case ignored.
bool HasProgramEnding(const std::string& path);

}  // namespace datcheck
