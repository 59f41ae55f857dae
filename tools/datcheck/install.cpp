/*
 * Checks a game's installation folder for this tool's plug-ins. Walk lists the folder breadth
 * first, with a guard on the number of entries, and Look sorts each entry into a program named as
 * the game or editor (top level only), a settings file, or one of our DLLs, known by its version
 * resource or its file name. CheckInstallation then puts the findings in walk order and runs the
 * single-file check on the settings file the plug-ins read of each kind. The Judge functions turn
 * DLLs, settings and the walk into verdicts, each with a problem, its files, a text and advice,
 * and Notes adds remarks. The steps must run in CheckInstallation's order, because each reads what
 * the earlier ones stored in the report.
 */
#include "install.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

#include "common/ascii.h"
#include "common/sha256.h"
#include "common/text.h"
#include "pe/pe_image.h"
#include "plan.h"
#include "platform.h"
#include "printable.h"
#include "program_verdicts.h"
#include "release_dlls.h"
#include "text_output.h"

namespace datcheck {

// The fourth part is always 0. Each DLL's file version is compared against this value.
Version DatcheckVersion() {
  return {DATCHECK_VERSION_MAJOR, DATCHECK_VERSION_MINOR, DATCHECK_VERSION_PATCH, 0};
}

std::string VersionText(const Version& v) {
  std::string text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
  return v[3] == 0 ? text : text + "." + std::to_string(v[3]);
}

// Gives the --json code of each problem. The "" after the switch is reached only by a value
// outside the enum.
const char* ProblemCode(InstallProblem problem) {
  switch (problem) {
    case InstallProblem::kBothSeasonDlls:
      return "both_season_dlls";
    case InstallProblem::kDoesNotFit:
      return "does_not_fit";
    case InstallProblem::kProgramUnreadable:
      return "program_unreadable";
    case InstallProblem::kDllAltered:
      return "dll_altered";
    case InstallProblem::kSamePluginTwice:
      return "same_plugin_twice";
    case InstallProblem::kOtherVersion:
      return "other_version";
    case InstallProblem::kSettingsNotRead:
      return "settings_not_read";
    case InstallProblem::kSettingsWarning:
      return "settings_warning";
    case InstallProblem::kFolderNotRead:
      return "folder_not_read";
    case InstallProblem::kStoppedAtLimit:
      return "stopped_at_limit";
    case InstallProblem::kNothingFound:
      return "nothing_found";
  }
  return "";
}

// The hash is always set. A DLL known only by its name is altered outright. Any other DLL is
// compared with the shipped hash only when its version is known and equals this datcheck's. If no
// release entry has its plug-in, it stays kNotCompared.
void JudgeBytes(std::span<const std::uint8_t> bytes, FoundDll* dll) {
  dll->sha256 = common::Sha256Text(common::Sha256(bytes));
  if (dll->by_name) {
    dll->bytes = DllBytes::kAltered;
    return;
  }
  dll->bytes = DllBytes::kNotCompared;
  if (!dll->version_known || dll->compared != 0) return;
  for (const ReleaseDll& ours : ReleaseDlls())
    if (dll->plugin == ours.plugin)
      dll->bytes = dll->sha256 == ours.sha256 ? DllBytes::kIntact : DllBytes::kAltered;
}

namespace {

using common::AsciiLowered;

// The folder part of a relative path, "" for one in the folder itself.
std::string FolderPart(const std::string& path) {
  // Only '/' splits a path where that is the platform separator; elsewhere both '\' and '/' split.
  // Example: "plugins\a.dll" gives "plugins", and "a.dll" gives "".
  const std::size_t end = path.find_last_of(platform::kPathSeparator == '/' ? "/" : "\\/");
  return end == std::string::npos ? "" : path.substr(0, end);
}

// Returns the text after the last separator, or the whole path when there is none.
std::string NamePart(const std::string& path) {
  const std::size_t end = path.find_last_of(platform::kPathSeparator == '/' ? "/" : "\\/");
  return end == std::string::npos ? path : path.substr(end + 1);
}

// Returns -1, 0 or 1 by Version's own ordering. FoundDll::compared keeps this value, and
// JudgeVersions reads it as older, same or newer.
int Compare(const Version& a, const Version& b) { return a < b ? -1 : a > b ? 1 : 0; }

// The plug-in whose DLL's file name this is ("reserve_names.dll", letter
// case ignored), or nullptr.
const char* PluginOfFileName(const std::string& relative) {
  // Only the last part of the path counts, lowered, so "Plugins\Reserve_Names.DLL" matches
  // "reserve_names".
  const std::string name = AsciiLowered(NamePart(relative));
  for (const char* plugin : kPluginNames)
    if (name == std::string(plugin) + ".dll") return plugin;
  return nullptr;
}

// A DLL of ours by its version resource: our ProductName, and one of the
// plug-ins as its InternalName. A file with a plug-in's name that has no
// such resource is ours too, damaged or altered: every DLL we shipped has
// one, and the loader loads it by its name.
std::optional<FoundDll> OurDll(const std::string& path, const std::string& relative) {
  // A file that is not readable, does not start with "MZ", or lies outside the plug-in size range
  // is not ours at all, even if it carries a plug-in's name.
  std::vector<std::uint8_t> bytes;
  if (!platform::ReadFileStartingWith(path, "MZ", kMaxPluginBytes, &bytes) ||
      bytes.size() < kMinPluginBytes)
    return std::nullopt;
  std::optional<pe::VersionInfo> info;
  // A PE error leaves info empty. The file-name test below then decides.
  try {
    info = pe::ReadVersionInfo(bytes, pe::ReadHeaders(bytes));
  } catch (const pe::PeError&) {
  }
  const std::string* product = info ? info->Find("ProductName") : nullptr;
  const std::string* internal = info ? info->Find("InternalName") : nullptr;
  FoundDll dll;
  dll.path = relative;
  // Both strings must be present, the product must be ours, and InternalName must be one of the
  // plug-ins. Any miss falls back to the file name.
  if (product == nullptr || *product != kProductName || internal == nullptr ||
      std::none_of(std::begin(kPluginNames), std::end(kPluginNames),
                   [&](const char* name) { return *internal == name; })) {
    // A DLL known by name keeps its default version fields. JudgeBytes then marks it altered.
    const char* plugin = PluginOfFileName(relative);
    if (plugin == nullptr) return std::nullopt;
    dll.plugin = plugin;
    dll.by_name = true;
  } else {
    dll.plugin = *internal;
    // version_known follows info->fixed; file_version's four parts are copied in any case.
    dll.version_known = info->fixed;
    std::copy(std::begin(info->file_version), std::end(info->file_version), dll.version.begin());
    dll.compared = Compare(dll.version, DatcheckVersion());
    // Set when the resource names a plug-in but the file is called something else, such as
    // reserve_names inside "old_reserve_names.dll".
    dll.renamed = AsciiLowered(NamePart(relative)) != dll.plugin + ".dll";
  }
  // Both paths, by resource and by name, get hashed and judged.
  JudgeBytes(bytes, &dll);
  return dll;
}

// A folder to list, relative to the game's; whole: listed whatever the
// guard says (the folder itself and the loaders' folders).
struct Pending {
  // The path is relative to the walked folder; "" is the folder itself.
  std::string path;
  // Level 0 is the folder itself; each subfolder is one level deeper.
  int level;
  bool whole;
};

// Matches the name against kLoaderFolders, with letter case ignored.
bool IsLoaderFolder(const std::string& name) {
  const std::string lowered = AsciiLowered(name);
  return std::any_of(std::begin(kLoaderFolders), std::end(kLoaderFolders),
                     [&](const char* loader) { return lowered == loader; });
}

// What one file or link to a folder is to the installation: a program of
// the folder itself named as the game or the editor, a settings file, a
// DLL of ours. (Folders are the walk's.)
void Look(InstallReport& report, const Pending& at, const platform::FolderEntry& entry) {
  // Paths are made only for what is kept or opened: most files are neither.
  auto relative = [&] { return platform::JoinPath(at.path, entry.name); };
  // Links to folders are recorded but never queued, so a link that loops back cannot make the walk
  // go on forever.
  if (entry.kind == platform::EntryKind::kFolderLink) {
    report.links.push_back(relative());
    return;
  }
  std::u16string editor_version;
  // Programs count only at level 0. Each one's plug-in check runs right away on its full path, and
  // JudgeFit later reads the result.
  if (at.level == 0 && HasProgramEnding(entry.name) &&
      RoleOfProgramName(entry.name, &editor_version) != ProgramRole::kNone) {
    const std::string program = relative();
    report.programs.push_back(
        {program, CheckProgram(platform::JoinPath(report.folder, program), std::nullopt)});
    return;
  }
  FileKind kind;
  // A settings file is only recorded here. CheckSettings picks and checks it after the findings
  // are sorted.
  if (KindFromFileName(entry.name, &kind)) {
    FoundSettings found;
    found.path = relative();
    found.kind = kind;
    report.settings.push_back(std::move(found));
    return;
  }
  // A cheap test on the name and size keeps most files from being opened.
  if (!MayBeOurDll(entry.name, entry.size)) return;
  const std::string file = relative();
  // OurDll reads the full path and keeps the relative one.
  if (std::optional<FoundDll> dll = OurDll(platform::JoinPath(report.folder, file), file))
    report.dlls.push_back(*dll);
}

// How many folders left unlisted a report names.
constexpr std::size_t kLeftShown = 3;

// Breadth first: the folder itself, then its loaders' folders, then the
// rest by name, level by level; each folder is listed whole or not at all.
// Once the guard is reached no further folder is listed but a whole one.
void Walk(InstallReport& report, std::size_t limit, const WalkProgress& progress) {
  // The walk starts with the folder itself, at level 0 and listed whole.
  std::deque<Pending> pending = {{"", 0, true}};
  std::vector<std::pair<std::string, std::string>> folders;  // lowered name, name
  // The reference `at` stays valid while new folders are pushed at the back, because a deque keeps
  // references on push_back. The front is popped only at the end of each pass.
  for (; !pending.empty(); pending.pop_front()) {
    const Pending& at = pending.front();
    // report.entries counts every entry of every folder listed so far. Loader folders are queued
    // first and marked whole, so they are still listed past the guard. Example: 5 folders pending
    // at the guard gives folders_left 5, and left holds the first 3.
    if (report.entries >= limit && !at.whole) {
      report.stopped = true;
      report.folders_left = pending.size();
      for (std::size_t i = 0; i < pending.size() && i < kLeftShown; ++i)
        report.left.push_back(pending[i].path);
      return;
    }
    folders.clear();
    std::string why;
    const bool listed = platform::ListFolder(
        platform::JoinPath(report.folder, at.path),
        [&](const platform::FolderEntry& entry) {
          // Progress is reported every 4096 entries and once after each folder.
          if (++report.entries % 4096 == 0 && progress) progress(report.entries);
          // Subfolders of a folder at level kInstallLevels are not queued, so that level is the
          // deepest one listed.
          if (entry.kind != platform::EntryKind::kFolder)
            Look(report, at, entry);
          else if (at.level < kInstallLevels)
            folders.emplace_back(AsciiLowered(entry.name), entry.name);
        },
        &why);
    // If the folder itself cannot be listed, that is the report's error and CheckInstallation
    // stops. A deeper folder that fails is recorded in unread, and the walk goes on.
    if (!listed) {
      if (at.level == 0)
        report.error = why;
      else
        report.unread.push_back({at.path, why});
      continue;
    }
    // Sorting by the lowered name, then by the name, gives an order that ignores letter case yet
    // stays fixed for names that differ only in case.
    std::sort(folders.begin(), folders.end());
    // The loaders' folders of the folder itself come next, before any other.
    if (at.level == 0)
      std::stable_partition(folders.begin(), folders.end(),
                            [](const auto& f) { return IsLoaderFolder(f.second); });
    // Only loader folders directly under the folder itself are marked whole.
    for (const auto& [lowered, name] : folders)
      pending.push_back(
          {platform::JoinPath(at.path, name), at.level + 1, at.level == 0 && IsLoaderFolder(name)});
    if (progress) progress(report.entries);
  }
}

// The order of a breadth-first walk that takes every folder's entries by
// name, letter case ignored: fewer levels first, then folder by folder.
bool WalkOrder(const std::string& a, const std::string& b) {
  // Paths are split only on platform::kPathSeparator, the separator JoinPath is expected to use.
  auto parts = [](const std::string& path) {
    std::vector<std::string> out(1);
    for (const char c : path) {
      if (c == platform::kPathSeparator)
        out.emplace_back();
      else
        out.back() += c;
    }
    return out;
  };
  const std::vector<std::string> pa = parts(a), pb = parts(b);
  // Example: "plugins\a.dll" (2 parts) comes before "mods\x\b.dll" (3 parts). At equal depth,
  // "mods\b" comes before "Plugins\a", because "mods" < "plugins" once lowered.
  if (pa.size() != pb.size()) return pa.size() < pb.size();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    const std::string la = AsciiLowered(pa[i]), lb = AsciiLowered(pb[i]);
    if (la != lb) return la < lb;
    // Exact case breaks the tie only for parts equal once lowered.
    if (pa[i] != pb[i]) return pa[i] < pb[i];
  }
  return false;
}

// What the walk found, in the order of the walk without the loaders'
// folders put first: the report reads the same whichever folder came first.
void SortFindings(InstallReport& report) {
  // The sort is stable, so entries with equal paths keep the order they were found in.
  auto by_path = [](auto& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& x, const auto& y) { return WalkOrder(x.path, y.path); });
  };
  by_path(report.programs);
  by_path(report.dlls);
  by_path(report.settings);
  by_path(report.unread);
  // Links are plain paths, so WalkOrder compares them directly.
  std::stable_sort(report.links.begin(), report.links.end(), WalkOrder);
}

// Any kind other than kNames is taken as the season file.
const char* FileName(FileKind kind) {
  return kind == FileKind::kNames ? kNamesFileName : kSeasonFileName;
}

// Where the plug-ins read a settings file: plugins\NAME under the game's
// working folder, letter case ignored as Windows ignores it.
bool WherePluginsRead(const std::string& path, FileKind kind, bool txt) {
  // Only a file directly inside "plugins" matches. "a\plugins\x" has folder part "a\plugins" and
  // is not one. With txt set, kTxtEnding is added to the expected name.
  return AsciiLowered(FolderPart(path)) == "plugins" &&
         AsciiLowered(NamePart(path)) == std::string(FileName(kind)) + (txt ? kTxtEnding : "");
}

// What the single-file check says of a file: its exit status, why it cannot
// be read, the summary line and the file's verdicts.
template <typename File>
void TakeCheck(const File& check, const std::string& shown, FoundSettings* found) {
  // Status and error are always copied. A file that cannot be read gets nothing more.
  found->status = ExitStatus(check);
  found->error = check.error;
  if (!check.error.empty()) return;
  found->summary = TextSummary(check);
  while (!found->summary.empty() && found->summary.back() == '\n') found->summary.pop_back();
  found->file_verdicts = FileVerdicts(check, shown);
}

// The file the plug-ins read of each kind, or in its place NAME.txt: the
// single-file check of each.
void CheckSettings(InstallReport& report) {
  // For each kind, the exact name under plugins wins. The .txt one is taken only when there is
  // none, and the first in walk order is kept. The other files of that kind stay unchecked.
  for (const FileKind kind : {FileKind::kNames, FileKind::kSeason}) {
    FoundSettings* chosen = nullptr;
    for (const bool txt : {false, true}) {
      for (FoundSettings& s : report.settings)
        if (chosen == nullptr && s.kind == kind && WherePluginsRead(s.path, kind, txt)) chosen = &s;
    }
    if (chosen == nullptr) continue;
    // A chosen .txt file is checked but marked as not read.
    chosen->read = WherePluginsRead(chosen->path, kind, false);
    chosen->checked = true;
    const std::string path = platform::JoinPath(report.folder, chosen->path);
    // The per-line callbacks do nothing: only the totals and the file's verdicts are kept.
    if (kind == FileKind::kNames)
      TakeCheck(CheckNamesFile(path, [](const NamesLine&) {}), Printable(path), chosen);
    else
      TakeCheck(CheckSeasonFile(path, [](const SeasonLine&) {}), Printable(path), chosen);
  }
}

std::string Shown(const std::string& relative) { return Printable(relative); }

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// The folder a loader that reads a folder and its plugins and scripts
// subfolders treats as one: the folder itself, or the one above plugins or
// scripts.
std::string LoaderGroup(const std::string& path) {
  // Example: "mods\plugins\season_year_a.dll" and "mods\x.dll" both give "mods".
  // "season_year_a.dll" and "plugins\season_year_b.dll" both give "".
  const std::string folder = FolderPart(path);
  const std::string name = AsciiLowered(NamePart(folder));
  return AsciiLowered(name == "plugins" || name == "scripts" ? FolderPart(folder) : folder);
}

// The season plug-in that fits a game here, when exactly one does.
std::string FittingSeasonPlugin(const InstallReport& report) {
  // Each distinct season plug-in is counted once over every program. If two programs each fit a
  // different one, the result is "" and the advice names neither.
  std::vector<std::string> fitting;
  for (const FoundProgram& p : report.programs)
    for (const PluginCheck& c : p.report.plugins)
      if (std::string(c.plugin).starts_with("season_year_") && c.verdict == Verdict::kFits &&
          std::find(fitting.begin(), fitting.end(), c.plugin) == fitting.end())
        fitting.push_back(c.plugin);
  return fitting.size() == 1 ? fitting[0] : "";
}

// The command that shows a file line by line, with the path as the player
// can type it.
std::string CheckCommand(const InstallReport& report, const std::string& relative,
                         const std::string& options = "") {
  const std::string path = Printable(platform::JoinPath(report.folder, relative));
  // Paths with a space get quotes. options must end in a space, as "--install " does.
  return "datcheck " + options + (path.find(' ') != std::string::npos ? "\"" + path + "\"" : path);
}

// Both season DLLs in one loader's reach.
void JudgeSeasonPairs(InstallReport& report) {
  // Groups are listed in the order they are first met in the sorted DLLs.
  std::vector<std::string> groups;
  for (const FoundDll& d : report.dlls)
    if (d.plugin.starts_with("season_year_") &&
        std::find(groups.begin(), groups.end(), LoaderGroup(d.path)) == groups.end())
      groups.push_back(LoaderGroup(d.path));
  for (const std::string& group : groups) {
    std::vector<std::string> files;
    bool a = false, b = false;
    for (const FoundDll& d : report.dlls) {
      // Only "season_year_a" sets a; any other season_year_ plug-in sets b.
      if (!d.plugin.starts_with("season_year_") || LoaderGroup(d.path) != group) continue;
      files.push_back(d.path);
      (d.plugin == "season_year_a" ? a : b) = true;
    }
    // At least one of each is needed. Two copies of the same one are left to JudgeCopies.
    if (!a || !b) continue;
    std::vector<std::string> shown;
    for (const std::string& f : files) shown.push_back(Shown(f));
    const std::string fitting = FittingSeasonPlugin(report);
    report.verdicts.push_back(
        {InstallProblem::kBothSeasonDlls, files,
         "Both season DLLs where a loader that loads one loads the other too (the same "
         "folder, or a folder and its plugins or scripts folder): " +
             Listed(shown) +
             ". Each writes to the places of its own game build, so one of them changes the "
             "wrong bytes of the game.",
         fitting.empty() ? "keep only the one your game needs (datcheck --game on the game's "
                           ".exe tells which) and delete the other."
                         : "keep only " + fitting +
                               ".dll, the one that fits the game here, and delete the other."});
  }
}

// A DLL and a program here it does not fit; a program named as the game or
// the editor that is none.
void JudgeFit(InstallReport& report) {
  for (const FoundDll& d : report.dlls) {
    for (const FoundProgram& p : report.programs) {
      for (const PluginCheck& c : p.report.plugins) {
        // There is one verdict per pair of DLL and program whose check of that plug-in says it
        // does not fit. So one DLL can get a verdict for each such program.
        if (d.plugin != c.plugin || c.verdict != Verdict::kDoesNotFit) continue;
        report.verdicts.push_back({InstallProblem::kDoesNotFit,
                                   {d.path, p.path},
                                   Shown(d.path) + " is " + d.plugin + ", made for " + c.host +
                                       ", and does not fit " + Shown(p.path) + ": " +
                                       ReasonText(p.report, c) + ".",
                                   "delete it, or move it where your loader does not load it for " +
                                       Shown(p.path) + ": there it would change the wrong bytes."});
      }
    }
  }
  // A program named as the game or editor whose own check failed with an error.
  for (const FoundProgram& p : report.programs)
    if (!p.report.error.empty())
      report.verdicts.push_back(
          {InstallProblem::kProgramUnreadable,
           {p.path},
           Shown(p.path) + " is named as the game or the editor, but " + p.report.error + ".",
           "the plug-ins work only in the 32-bit Windows game and editor: check that this is "
           "the game's own program file."});
}

// The same plug-in more than once.
void JudgeCopies(InstallReport& report) {
  // Copies are counted across the whole walk, whatever their loader group or how they were
  // identified. A copy known by name shows "no version".
  for (const char* plugin : kPluginNames) {
    std::vector<std::string> files, shown;
    for (const FoundDll& d : report.dlls) {
      if (d.plugin != plugin) continue;
      files.push_back(d.path);
      shown.push_back(Shown(d.path) + " (" +
                      (d.version_known ? VersionText(d.version) : "no version") + ")");
    }
    if (files.size() < 2) continue;
    report.verdicts.push_back(
        {InstallProblem::kSamePluginTwice, files,
         std::string(plugin) + " is here " + std::to_string(files.size()) +
             " times: " + Listed(shown) +
             ". A loader that loads more than one runs the plug-in more than once, and the copy "
             "loaded last wins.",
         "keep one copy, in the folder your loader loads plug-ins from, and delete the others."});
  }
}

// Where the package holds a plug-in's DLL.
std::string PackagePath(const std::string& plugin) {
  const std::string dll = plugin + ".dll";
  // The two season builds lie in their own folders of the package; other plug-ins lie at its top.
  if (plugin == "season_year_a") return "game build A\\" + dll;
  if (plugin == "season_year_b") return "game build B\\" + dll;
  return dll;
}

// A DLL of ours that is not the file we shipped.
void JudgeAltered(InstallReport& report) {
  const std::string mine = VersionText(DatcheckVersion());
  for (const FoundDll& d : report.dlls) {
    // JudgeBytes marks kAltered only for a DLL known by name, or for one with this datcheck's
    // version whose hash differs. That is why the second text can quote mine as its version.
    if (d.bytes != DllBytes::kAltered) continue;
    report.verdicts.push_back(
        {InstallProblem::kDllAltered,
         {d.path},
         d.by_name ? Shown(d.path) + " has the name of our " + d.plugin +
                         " plug-in but not its version resource, which every DLL we shipped "
                         "has: it is not the file we shipped (damaged or altered, or another "
                         "program's DLL of that name)."
                   : Shown(d.path) + " has our name and version (" + d.plugin + " " + mine +
                         "), but not the bytes we shipped: damaged or altered (a broken "
                         "download, or a program that changed it).",
         "replace it from the package this datcheck came with (" + PackagePath(d.plugin) +
             " in the zip)."});
  }
}

// Another version than this datcheck's.
void JudgeVersions(InstallReport& report) {
  const std::string mine = VersionText(DatcheckVersion());
  for (const FoundDll& d : report.dlls) {
    // This skips same-version DLLs, whose bytes JudgeAltered covers, and DLLs known only by name,
    // which JudgeAltered already reports.
    if ((d.version_known && d.compared == 0) || d.by_name) continue;
    const std::string replace =
        "replace it with " + d.plugin + ".dll from the package this datcheck came with.";
    if (!d.version_known)
      report.verdicts.push_back(
          {InstallProblem::kOtherVersion,
           {d.path},
           Shown(d.path) + " is " + d.plugin + ", but its version resource gives no version.",
           replace});
    else if (d.compared < 0)
      report.verdicts.push_back({InstallProblem::kOtherVersion,
                                 {d.path},
                                 Shown(d.path) + " is " + d.plugin + " " + VersionText(d.version) +
                                     ", older than this datcheck (" + mine + ").",
                                 replace});
    else
      report.verdicts.push_back({InstallProblem::kOtherVersion,
                                 {d.path},
                                 Shown(d.path) + " is " + d.plugin + " " + VersionText(d.version) +
                                     ", newer than this datcheck (" + mine +
                                     "), which may not know what it does.",
                                 "check it with the datcheck.exe of its own package."});
  }
}

// Verdicts are later stably sorted by problem, so this order matters only among verdicts of one
// problem.
void JudgeDlls(InstallReport& report) {
  JudgeSeasonPairs(report);
  JudgeFit(report);
  JudgeAltered(report);
  JudgeCopies(report);
  JudgeVersions(report);
}

void JudgeSettings(InstallReport& report) {
  for (const FoundSettings& s : report.settings) {
    const std::string name = FileName(s.kind);
    // A file is unchecked when it is not where the plug-ins read, or when another of its kind was
    // chosen. If the file they do read exists, the advice is to delete or carry over; otherwise it
    // is to move, dropping any .txt.
    if (!s.checked) {
      const bool read_one =
          std::any_of(report.settings.begin(), report.settings.end(),
                      [&](const FoundSettings& o) { return o.kind == s.kind && o.read; });
      report.verdicts.push_back(
          {InstallProblem::kSettingsNotRead,
           {s.path},
           Shown(s.path) + ": the plug-ins will not read this file: they read plugins\\" + name +
               " under the game's working folder.",
           read_one
               ? "delete it, or carry what you changed in it over to plugins\\" + name + "."
               : "move it to plugins\\" + name + " in the game's folder" +
                     (HasTxtEnding(s.path, s.kind) ? ", without the .txt at the end" : "") + "."});
      continue;
    }
    // Exit status 0 means the checked file gives nothing to report.
    if (s.status == 0) continue;
    if (!s.error.empty()) {
      report.verdicts.push_back({InstallProblem::kSettingsWarning,
                                 {s.path},
                                 Shown(s.path) + " cannot be read: " + s.error + ".",
                                 "check that it is a file you can open in Notepad."});
      continue;
    }
    // The summary and each file verdict's text make one text. Any advice is gathered ahead of the
    // command that shows the lines.
    std::string what = Shown(s.path) + ": " + s.summary;
    std::string fix;
    for (const FileVerdict& v : s.file_verdicts) {
      what += " " + v.what;
      if (!v.fix.empty()) fix += v.fix + " ";
    }
    report.verdicts.push_back(
        {InstallProblem::kSettingsWarning,
         {s.path},
         what,
         fix + (fix.empty() ? "see which lines, and why, with: " : "To see each line: ") +
             CheckCommand(report, s.path)});
  }
}

void JudgeTheWalk(InstallReport& report) {
  for (const InstallReport::Unread& u : report.unread)
    report.verdicts.push_back(
        {InstallProblem::kFolderNotRead,
         {u.path},
         Shown(u.path) + " could not be looked into (" + u.why +
             "): a DLL or settings file in it is not checked.",
         "let your user account read it (in Explorer: Properties, Security), then run datcheck "
         "again."});
  // Once the walk stops, left holds at least the folder it stopped at, so front() exists.
  if (report.stopped) {
    std::vector<std::string> shown;
    for (const std::string& folder : report.left) shown.push_back(Shown(folder));
    // Example: folders_left 7 with 3 listed adds "4 more".
    if (report.folders_left > report.left.size())
      shown.push_back(Thousands(report.folders_left - report.left.size()) + " more");
    const std::string check = CheckCommand(report, report.left.front(), "--install ");
    report.verdicts.push_back(
        {InstallProblem::kStoppedAtLimit, report.left,
         "datcheck stopped after " + Thousands(report.entries) +
             " files and folders, its guard against a folder without end. It looked at all "
             "of this folder itself and of the folders plug-in loaders load from (plugins, "
             "scripts, mods), but not into " +
             Thousands(report.folders_left) + (report.folders_left == 1 ? " folder" : " folders") +
             " below: " + Listed(shown) + ". A DLL or settings file in them is not checked.",
         (report.programs.empty()
              ? "if this is a folder above the game's, run datcheck --install on the game's "
                "folder itself; else check a folder left out on its own: "
              : "check a folder left out on its own: ") +
             check + "; or move what the game does not need out of its folder."});
  }
  // A walk that found no DLL and no settings file gets a verdict of its own.
  if (report.dlls.empty() && report.settings.empty())
    report.verdicts.push_back(
        {InstallProblem::kNothingFound,
         {},
         "Nothing of ours here: no plug-in DLL and no settings file in " +
             Printable(report.folder) +
             (report.stopped
                  ? " or in the folders below it that datcheck looked into"
                  : " or in its folders " + std::to_string(kInstallLevels) + " levels down") +
             ".",
         "install the plug-ins as INSTALL.md says; if your plug-in loader loads DLLs from "
         "another folder, run datcheck --install on that folder too."});
}

// The last note, about where the loader looks, is always added.
void Notes(InstallReport& report) {
  if (report.programs.empty())
    report.notes.push_back(
        "No program here is named as the game (Colvane... or .Colvane...) or the editor "
        "(EdColvane...), so which plug-ins fit cannot be checked. Is this the game's folder?");
  if (report.dlls.empty() && !report.settings.empty())
    report.notes.push_back(
        "No plug-in DLL of ours here: if your loader loads plug-ins from another folder, run "
        "datcheck --install on that folder too.");
  report.notes.push_back(
      "datcheck cannot know which folder your plug-in loader loads DLLs from (see the "
      "loader's instructions): it lists every copy of ours in this folder and the ones below "
      "it, and a copy where the loader does not look changes nothing.");
}

}  // namespace

InstallReport CheckInstallation(const std::string& folder, std::size_t limit,
                                const WalkProgress& progress) {
  InstallReport report;
  report.folder = folder;
  Walk(report, limit, progress);
  // If the folder itself could not be listed, only the walk's data is returned: no verdicts and no
  // notes, and ExitStatus gives 2.
  if (!report.error.empty()) return report;
  SortFindings(report);
  CheckSettings(report);
  JudgeDlls(report);
  JudgeSettings(report);
  JudgeTheWalk(report);
  // Sorting by problem in enum order keeps walk order within each problem.
  std::stable_sort(
      report.verdicts.begin(), report.verdicts.end(),
      [](const InstallVerdict& a, const InstallVerdict& b) { return a.problem < b.problem; });
  Notes(report);
  return report;
}

bool MayBeOurDll(std::string_view name, std::uint64_t size) {
  // kSizeUnknown skips the size test.
  if (size != platform::kSizeUnknown && (size < kMinPluginBytes || size > kMaxPluginBytes))
    return false;
  // Pictures, sound and video: what face packs, logos, kits and music are.
  static constexpr std::string_view kMediaEndings[] = {
      ".png", ".jpg", ".jpeg", ".bmp", ".tga",  ".dds", ".gif", ".webp", ".tif", ".tiff",
      ".ico", ".ogg", ".wav",  ".mp3", ".flac", ".bik", ".avi", ".mp4",  ".wmv"};
  auto same = [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); };
  auto ends_with = [&](std::string_view ending) {
    return name.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), name.end() - ending.size(), same);
  };
  auto holds = [&](std::string_view part) {
    return std::search(name.begin(), name.end(), part.begin(), part.end(), same) != name.end();
  };
  // Any name not ending in a media ending passes. A media-ending name still passes if it holds
  // ".dll" or ".asi" anywhere, as "reserve_names.dll.png" does. Letter case is ignored.
  return std::none_of(std::begin(kMediaEndings), std::end(kMediaEndings), ends_with) ||
         holds(".dll") || holds(".asi");
}

// Returns 2 when the folder could not be listed, 1 for any verdict, and 0 otherwise. Notes alone
// leave it at 0.
int ExitStatus(const InstallReport& report) {
  if (!report.error.empty()) return 2;
  return report.verdicts.empty() ? 0 : 1;
}

// An empty folder name, or a folder that cannot be listed, gives false. Only plain files directly
// in the folder count, by the same name test Look uses.
bool HoldsGameOrEditor(const std::string& folder) {
  bool holds = false;
  std::string why;
  if (!folder.empty())
    platform::ListFolder(
        folder,
        [&](const platform::FolderEntry& e) {
          std::u16string editor_version;
          holds = holds || (e.kind == platform::EntryKind::kFile && HasProgramEnding(e.name) &&
                            RoleOfProgramName(e.name, &editor_version) != ProgramRole::kNone);
        },
        &why);
  return holds;
}

// The path is both read and kept, so the name test uses its last part.
std::optional<FoundDll> IdentifyDll(const std::string& path) { return OurDll(path, path); }

}  // namespace datcheck
