/*
 * Checks whether a program file is a 32-bit Windows game or editor that the plug-ins can patch,
 * and for each plug-in says whether its planned sites fit. CheckProgram reads the whole file,
 * parses its PE headers, and rejects anything but a 32-bit x86 program that is not a DLL. It also
 * reads the season start year from the season file in the plugins folder beside the program. The
 * role, editor version and year choose the plug-in plans. Examine reads each planned site's
 * current bytes and where they lie, and Judge turns those into a verdict and a reason. A failure
 * before the plans leaves its text in report.error, which makes ExitStatus return 2.
 */
#include "datcheck/game.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_closer.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "datcheck/file_errors.h"
#include "datcheck/platform.h"
#include "datcheck/printable.h"
#include "datcheck/settings.h"
#include "hostpatch/host_identity.h"
#include "pe/pe_image.h"
#include "season_common/season_settings.h"

using hostpatch::kExecutableNameCapacity;
using hostpatch::kHostImageBase;
using hostpatch::SplitFileName;

namespace datcheck {
namespace {

// The whole file; false with why when it cannot be read or is too big to be
// a program of the game.
bool ReadProgram(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* why) {
  int error = 0;
  const platform::FileRead whole = platform::ReadWholeFile(path, kMaxProgramBytes, bytes, &error);
  if (whole == platform::FileRead::kRead) return true;
  *why = whole == platform::FileRead::kTooLarge
             ? "larger than " + std::to_string(kMaxProgramBytes >> 20) +
                   " MiB: not a program of the game"
             : NotReadWhy(whole, error);
  return false;
}

// What keeps headers that ReadHeaders took from being a 32-bit Windows
// program; "" when nothing does.
std::string NotAProgram(const pe::Headers& h) {
  // Checked in this order, so an x64 program is reported as PE32+ rather than as made for the
  // wrong machine.
  if (h.IsPe32Plus()) return "a 64-bit program (PE32+), not a 32-bit one";
  if (h.machine != pe::kMachineI386)
    return "made for machine " + common::Hex(h.machine) + ", not for 32-bit x86 (0x14C)";
  if (h.IsDll()) return "a DLL, not a program";
  return "";
}

SiteCheck Examine(std::span<const std::uint8_t> file, const pe::Headers& h,
                  const PlannedSite& planned) {
  // Starts with held false, now sized to the site's length, and in_image and in_code true; the
  // loop below can only clear the two flags.
  SiteCheck site{planned, false, std::vector<std::uint8_t>(planned.length), true, true};
  site.held = pe::ReadVirtual(file, h, planned.address, site.now);
  // A site that is not held keeps no bytes, so code that reads now must check held first.
  if (!site.held) site.now.clear();
  // Walks every byte of the site in 64 bits, so address plus length cannot wrap; one byte outside
  // every section clears in_image, and one outside an executable section clears in_code.
  for (std::uint64_t va = planned.address; va < std::uint64_t{planned.address} + planned.length;
       ++va) {
    // Addresses below the image base, or more than 4 GiB above it, have no 32-bit RVA and count as
    // in no section.
    const pe::Section* section = va >= h.image_base && va - h.image_base <= 0xFFFFFFFFu
                                     ? h.SectionAt(static_cast<std::uint32_t>(va - h.image_base))
                                     : nullptr;
    if (section == nullptr) site.in_image = false;
    if (section == nullptr || (section->characteristics & pe::kSectionExecute) == 0)
      site.in_code = false;
  }
  return site;
}

// The stored 32-bit little-endian value minus the site's operand, in unsigned arithmetic: a stored
// 2030 with operand 10 gives 2020. It needs at least four held bytes in now.
std::int32_t YearAt(const SiteCheck& site) {
  return static_cast<std::int32_t>(common::LoadLe32(site.now.data()) -
                                   static_cast<std::uint32_t>(site.planned.operand));
}

// The verdict and its reason, from the places and then from the bytes.
void Judge(const ProgramReport& report, Evidence evidence, PluginCheck* c) {
  // Every early return leaves kDoesNotFit; only the evidence checks below set kFits or
  // kCannotTell.
  c->verdict = Verdict::kDoesNotFit;
  if (report.Movable()) {
    c->reason = Reason::kMovable;
    return;
  }
  if (report.image_base != kHostImageBase) {
    c->reason = Reason::kOtherBase;
    return;
  }
  // Sites are checked in order, and site names the first that fails: a cleared site need only lie
  // in the image, any other must be held in the file, and a jump must also lie in executable code.
  for (std::size_t i = 0; i < c->sites.size(); ++i) {
    const SiteCheck& s = c->sites[i];
    c->site = i;
    if (s.planned.kind == SiteKind::kCleared) {
      if (!s.in_image) return void(c->reason = Reason::kOutsideImage);
    } else if (!s.held) {
      return void(c->reason = Reason::kNotInFile);
    } else if (s.planned.kind == SiteKind::kJump && !s.in_code) {
      return void(c->reason = Reason::kNotCode);
    }
  }
  c->site = 0;
  switch (evidence) {
    case Evidence::kSeasonYears: {
      // The first year site sets the year the others must match; a mismatch reports the
      // disagreeing site and its year.
      bool first = true;
      for (std::size_t i = 0; i < c->sites.size(); ++i) {
        if (c->sites[i].planned.kind != SiteKind::kYear) continue;
        const std::int32_t year = YearAt(c->sites[i]);
        if (first) {
          first = false;
          c->other_site = i;
          c->other_year = year;
        } else if (year != c->other_year) {
          c->reason = Reason::kYearsDisagree;
          c->site = i;
          c->year = year;
          return;
        }
      }
      c->site = c->other_site;
      c->year = c->other_year;
      // Agreeing years must also lie from kFirstSeasonYear to kLastSeasonYear, both included.
      if (c->year < kFirstSeasonYear || c->year > kLastSeasonYear) {
        c->reason = Reason::kNoSeasonYear;
        return;
      }
      c->verdict = Verdict::kFits;
      c->reason = Reason::kYearsAgree;
      return;
    }
    case Evidence::kTableAddresses:
      for (std::size_t i = 0; i < c->sites.size(); ++i) {
        const SiteCheck& s = c->sites[i];
        if (s.planned.kind != SiteKind::kTableAddress) continue;
        const std::uint32_t address = common::LoadLe32(s.now.data());
        // Comparing address - image_base with size_of_image avoids overflowing image_base +
        // size_of_image.
        if (address < report.image_base || address - report.image_base >= report.size_of_image) {
          c->reason = Reason::kNoAddress;
          c->site = i;
          return;
        }
      }
      c->verdict = Verdict::kFits;
      c->reason = Reason::kTablesInImage;
      return;
    case Evidence::kNone:
      break;
  }
  // With no evidence to weigh, sites that passed the checks above give no verdict either way.
  c->verdict = Verdict::kCannotTell;
  c->reason = Reason::kSitesInCode;
}

}  // namespace

SeasonYearBeside SeasonYearBesideProgram(const std::string& path) {
  SeasonYearBeside season;
  // The season file is looked for in the plugins folder beside the program, under kSeasonFileName.
  season.file = platform::JoinPath(platform::WithName(path, "plugins"), kSeasonFileName);
  season.file_found = platform::Exists(season.file);
  // A folder, a pipe or a device is not read: a pipe or a device may hold
  // the read for ever.
  season.is_file = !platform::IsFolder(season.file) && !platform::IsPipeOrDevice(season.file);
  // As the plug-ins read it: a file that cannot be opened gives no year.
  SeasonFileYear found{false, 0, 0};
  if (season.is_file) {
    common::FileCloser file(platform::OpenForReading(season.file));
    if (file.file != nullptr) found = ReadSeasonStream(file.file);
  }
  season.year_found = found.found;
  // Without a year in the file, kDefaultSeasonStartYear is used and year_found stays false.
  season.year = found.found ? found.year : kDefaultSeasonStartYear;
  return season;
}

ProgramReport CheckProgram(const std::string& path, std::optional<ProgramRole> as) {
  ProgramReport report;
  report.path = path;
  char16_t name[kExecutableNameCapacity];
  // The bare file name, cut to kExecutableNameCapacity UTF-16 units by SplitFileName.
  SplitFileName(common::Utf8ToUtf16(path).c_str(), name, kExecutableNameCapacity);
  report.name = common::Utf16ToUtf8(name);
  report.role = RoleOfProgramName(path, &report.editor_version);
  // A role given with as overrides the one the name implies; the version read from the name is
  // kept only when both roles agree.
  if (as) {
    report.role_given = true;
    if (*as != report.role) report.editor_version.clear();
    report.role = *as;
  }

  std::vector<std::uint8_t> file;
  if (!ReadProgram(path, &file, &report.error)) return report;
  // An empty file is refused here rather than being handed to the header reader.
  if (file.empty()) {
    report.error = "the file is empty (0 bytes), not a program";
    return report;
  }
  pe::Headers h;
  try {
    h = pe::ReadHeaders(file);
  } catch (const pe::PeError& e) {
    // The reader's words may hold the file's own bytes (a section's name).
    report.error = "not a Windows program: " + Printable(e.what());
    return report;
  }
  // An empty string from NotAProgram means the headers pass; only then are the image fields and
  // the season year filled in.
  report.error = NotAProgram(h);
  if (!report.error.empty()) return report;
  report.image_base = h.image_base;
  report.size_of_image = h.size_of_image;
  report.dynamic_base = h.DynamicBase();
  report.relocations = h.HasRelocations();

  const SeasonYearBeside season = SeasonYearBesideProgram(path);
  report.season_file = season.file;
  report.season_file_found = season.file_found;
  report.season_file_is_file = season.is_file;
  report.year_found = season.year_found;
  report.year = season.year;

  // One PluginCheck per plan, in the order PluginsActingIn gives, each with one SiteCheck per
  // planned site.
  for (const PluginPlan& plan : PluginsActingIn(report.role, report.editor_version, report.year)) {
    PluginCheck check;
    check.plugin = plan.plugin;
    check.host = plan.host;
    for (const PlannedSite& site : plan.sites) check.sites.push_back(Examine(file, h, site));
    Judge(report, plan.evidence, &check);
    report.plugins.push_back(std::move(check));
  }
  return report;
}

int ExitStatus(const ProgramReport& report) { return report.error.empty() ? 0 : 2; }

bool HasProgramEnding(const std::string& path) {
  // The comparison ignores case, so PROGRAM.EXE counts, and a name of exactly ".exe" does too.
  return path.size() >= 4 && common::AsciiLowered(path.substr(path.size() - 4)) == ".exe";
}

}  // namespace datcheck
