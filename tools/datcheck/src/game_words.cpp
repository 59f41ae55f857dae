/*
 * Turns check results into words: short fixed codes for verdicts, reasons and place kinds, and
 * English phrases for a reason, a place's label, a program's role and the season year. ReasonText
 * reads the site indices, years and image size stored in a PluginCheck and ProgramReport, so it
 * relies on those fields being filled for the reason given.
 */
#include "datcheck/game_words.h"

#include "common/little_endian.h"
#include "common/text.h"
#include "datcheck/printable.h"

using hostpatch::kHostImageBase;

namespace datcheck {
namespace {

// Counts the plug-in's places of one kind, such as its year rows.
std::size_t CountOf(const PluginCheck& check, SiteKind kind) {
  std::size_t n = 0;
  for (const SiteCheck& s : check.sites) n += s.planned.kind == kind ? 1 : 0;
  return n;
}

// "row 5 at 0x00830D6D"
std::string Row(const PluginCheck& check, std::size_t site) {
  // Rows are numbered from one, so site index 4 reads "row 5".
  return "row " + std::to_string(site + 1) + " at " +
         common::Hex8(check.sites[site].planned.address);
}

}  // namespace

const char* VerdictCode(Verdict verdict) {
  switch (verdict) {
    case Verdict::kFits:
      return "fits";
    case Verdict::kDoesNotFit:
      return "does-not-fit";
    case Verdict::kCannotTell:
      return "cannot-tell";
  }
  // Reached only for a value outside the listed enumerators; the empty string marks it.
  return "";
}

const char* ReasonCode(Reason reason) {
  switch (reason) {
    case Reason::kYearsAgree:
      return "years_agree";
    case Reason::kTablesInImage:
      return "tables_in_image";
    case Reason::kSitesInCode:
      return "sites_in_code";
    case Reason::kMovable:
      return "movable";
    case Reason::kOtherBase:
      return "other_base";
    case Reason::kNotInFile:
      return "not_in_file";
    case Reason::kOutsideImage:
      return "outside_image";
    case Reason::kNotCode:
      return "not_code";
    case Reason::kYearsDisagree:
      return "years_disagree";
    case Reason::kNoSeasonYear:
      return "no_season_year";
    case Reason::kNoAddress:
      return "no_address";
  }
  return "";
}

std::string ReasonText(const ProgramReport& report, const PluginCheck& check) {
  // check.site must index a real place even for reasons that do not name one, since it is read
  // before the switch.
  const SiteCheck& site = check.sites[check.site];
  const std::string at = common::Hex8(site.planned.address);
  switch (check.reason) {
    case Reason::kYearsAgree: {
      // With one year row the phrase is "its one year row gives 2005". With three it is "all 3
      // year rows give 2005".
      const std::size_t rows = CountOf(check, SiteKind::kYear);
      return (rows == 1 ? "its one year row gives "
                        : "all " + std::to_string(rows) + " year rows give ") +
             std::to_string(check.year);
    }
    case Reason::kTablesInImage:
      return "each of the " + std::to_string(CountOf(check, SiteKind::kTableAddress)) +
             " table-address rows holds an address in the program's image";
    case Reason::kSitesInCode:
      return "the routine at " + at +
             " lies in the program's code, but nothing in its bytes tells whether it is the one "
             "the plug-in replaces";
    case Reason::kMovable:
      return "Windows may load this program at another address (dynamic base, with "
             "relocations), where the plug-in's fixed addresses miss";
    case Reason::kOtherBase:
      // A 32-bit image: its base fits in 32 bits.
      return "its preferred base is " + common::Hex(static_cast<std::uint32_t>(report.image_base)) +
             "; the plug-in's addresses assume " + common::Hex(kHostImageBase);
    case Reason::kNotInFile:
      return at + " (" + SiteLabel(site.planned) +
             "): not bytes of the program's file (outside every section or past its data)";
    case Reason::kOutsideImage:
      return at + " (" + Plural(site.planned.length, "byte", "bytes") +
             " cleared): outside every section of the program";
    case Reason::kNotCode:
      return at + ": the jump would go into a section that is not code";
    case Reason::kYearsDisagree:
      // Names both disagreeing rows by their one-based number and address, with each row's year.
      return Row(check, check.site) + " gives " + std::to_string(check.year) + ", " +
             Row(check, check.other_site) + " gives " + std::to_string(check.other_year) +
             ": not the build this table is for";
    case Reason::kNoSeasonYear:
      return Row(check, check.site) + " gives " + std::to_string(check.year) +
             ", not a year a season starts in (" + std::to_string(kFirstSeasonYear) + " to " +
             std::to_string(kLastSeasonYear) + "): not the build this table is for";
    case Reason::kNoAddress:
      // Reads the first four bytes at the place as a little-endian word, so site.now must hold at
      // least four bytes. The range shown runs from the expected base to base plus the image size.
      return at + " (" + SiteLabel(site.planned) + ") holds " +
             common::Hex8(common::LoadLe32(site.now.data())) +
             ", not an address in the program's image (" + common::Hex(kHostImageBase) + " to " +
             common::Hex(kHostImageBase + report.size_of_image) + ")";
  }
  return "";
}

const char* SiteKindCode(SiteKind kind) {
  switch (kind) {
    case SiteKind::kYear:
      return "year";
    case SiteKind::kFixed:
      return "fixed";
    case SiteKind::kTableAddress:
      return "table_address";
    case SiteKind::kCleared:
      return "cleared";
    case SiteKind::kJump:
      return "jump";
  }
  return "";
}

// Year places show their offset from the year: operand 0 gives "year", 2 gives "year+2", and -1
// gives "year-1", with the minus coming from to_string. Fixed places show just the operand.
std::string SiteLabel(const PlannedSite& site) {
  switch (site.kind) {
    case SiteKind::kYear:
      return site.operand == 0  ? std::string("year")
             : site.operand > 0 ? "year+" + std::to_string(site.operand)
                                : "year" + std::to_string(site.operand);
    case SiteKind::kFixed:
      return std::to_string(site.operand);
    case SiteKind::kTableAddress:
      return "table " + std::to_string(site.operand);
    case SiteKind::kCleared:
      return "cleared";
    case SiteKind::kJump:
      return "jump";
  }
  return "";
}

std::string RoleText(const ProgramReport& report) {
  std::string role;
  switch (report.role) {
    case ProgramRole::kGame:
      role = "the game";
      break;
    case ProgramRole::kEditor:
      role = "the editor";
      // The editor's version string is converted from UTF-16 and made printable before it is
      // quoted.
      if (!report.editor_version.empty())
        role += ", version \"" + Printable(common::Utf16ToUtf8(report.editor_version)) + "\"";
      break;
    case ProgramRole::kNone:
      return "neither the game nor the editor, by its name";
  }
  // Tells whether the role came from --as or from the file's name. kNone returned earlier without
  // this suffix.
  return role + (report.role_given ? " (as --as says)" : " (by its name)");
}

std::string YearText(const ProgramReport& report) {
  const std::string file = Printable(report.season_file);
  // report.year is given in every case; only the note after it changes, telling a read file from a
  // non-file, a file naming no year, and no file at all.
  if (report.year_found) return std::to_string(report.year) + ", from " + file;
  if (report.season_file_found && !report.season_file_is_file)
    return std::to_string(report.year) + " (" + file +
           " beside the program is a folder, pipe or device, not a file: not read)";
  return std::to_string(report.year) + (report.season_file_found
                                            ? " (" + file + " names no year)"
                                            : " (no " + file + " beside the program)");
}

}  // namespace datcheck
