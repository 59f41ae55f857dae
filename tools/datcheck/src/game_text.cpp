/*
 * Renders one program's check as plain text: a header giving its path, preferred base and whether
 * Windows may move it, then its role to the plug-ins, then the season year, then one verdict
 * paragraph per plug-in followed by a line for each place that plug-in patches. TextProgram drives
 * it; SiteLine and ShownBytes format the places, and the wording comes from game_words.
 */
#include "datcheck/game_text.h"

#include <algorithm>
#include <span>

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/printable.h"

namespace datcheck {
namespace {

// Bytes shown for a place: at most eight, then how many there are.
constexpr std::size_t kShownBytes = 8;

std::string ShownBytes(std::span<const std::uint8_t> bytes, std::size_t unknown) {
  std::string out = common::HexBytes(bytes.first(std::min(bytes.size(), kShownBytes)));
  for (std::size_t i = bytes.size(); i < bytes.size() + unknown && i < kShownBytes; ++i)
    out += out.empty() ? "??" : " ??";
  if (bytes.size() + unknown > kShownBytes)
    out += " ... (" + std::to_string(bytes.size() + unknown) + " bytes)";
  return out;
}

// Bytes are shown only when the file holds the place. Otherwise the text tells a place outside the
// file's data from one outside the image.
std::string NowText(const SiteCheck& site) {
  if (site.held) return ShownBytes(site.now, 0);
  return site.in_image ? "(not in the file)" : "(outside the image)";
}

// Where a place's bytes start, and each of its lines after the first.
constexpr std::size_t kBytesColumn = 26;

std::string SiteLine(const SiteCheck& site) {
  std::string out = "  " + common::Hex8(site.planned.address) + "  " + SiteLabel(site.planned);
  // A label longer than the column still gets one space, so the bytes never touch it.
  out.append(out.size() < kBytesColumn ? kBytesColumn - out.size() : 1, ' ');
  // "... (35 bytes)" stays on one line.
  const std::string counts[] = {"... (" + std::to_string(site.now.size()) + " bytes)",
                                "... (" + std::to_string(site.planned.length) + " bytes)"};
  // Continuation lines are indented to the bytes column. The two possible count suffixes, for the
  // current and the planned bytes, are handed over as whole pieces.
  return Wrapped(
      NowText(site) + " -> " +
          ShownBytes(site.planned.known, site.planned.length - site.planned.known.size()),
      out, std::string(kBytesColumn, ' '), counts);
}

}  // namespace

std::string TextProgram(const ProgramReport& report) {
  const std::string whole[] = {Printable(report.path), Printable(report.season_file)};
  std::string out =
      Wrapped(Printable(report.path) + ": a 32-bit Windows program, preferred base " +
                  common::Hex(static_cast<std::uint32_t>(report.image_base)) +
                  (report.Movable() ? ", which Windows may move (dynamic base, relocations)"
                                    : ", which Windows does not move"),
              "", "", whole) +
      Wrapped("To the plug-ins: " + RoleText(report), "", "", whole);
  // A program that is neither game nor editor stops here, with no season year and no plug-in
  // lines.
  if (report.role == ProgramRole::kNone)
    return out + Paragraph(
                     "None of our plug-ins act in this program: they act only in the game (a "
                     "name starting with Colvane or .Colvane) and the editor (EdColvane). For a "
                     "renamed copy, say which it is: --as game or --as editor.");
  out += Wrapped("Season start year: " + YearText(report), "", "", whole);
  for (const PluginCheck& check : report.plugins) {
    std::string verdict =
        std::string(check.plugin) + ".dll in " + check.host + ": " + VerdictCode(check.verdict);
    // Only an agreeing verdict has a single year worth naming.
    if (check.reason == Reason::kYearsAgree) verdict += ", base year " + std::to_string(check.year);
    out += "\n" + Wrapped(verdict + " - " + ReasonText(report, check), "", "    ", whole);
    // Each place's line follows its verdict, in the order of check.sites.
    for (const SiteCheck& site : check.sites) out += SiteLine(site);
  }
  return out;
}

}  // namespace datcheck
