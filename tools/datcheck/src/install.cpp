#include "datcheck/install.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

#include "common/ascii.h"
#include "common/sha256.h"
#include "common/text.h"
#include "datcheck/file_errors.h"
#include "datcheck/fix.h"
#include "datcheck/game_words.h"
#include "datcheck/plan.h"
#include "datcheck/platform.h"
#include "datcheck/printable.h"
#include "datcheck/release_dlls.h"
#include "datcheck/settings_text.h"
#include "pe/pe_image.h"

namespace datcheck {

const char* const kProductName = DATCHECK_PRODUCT_NAME;

Version DatcheckVersion() {
  return {DATCHECK_VERSION_MAJOR, DATCHECK_VERSION_MINOR, DATCHECK_VERSION_PATCH, 0};
}

std::string VersionText(const Version& v) {
  std::string text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
  return v[3] == 0 ? text : text + "." + std::to_string(v[3]);
}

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

LoaderName LoaderNameOf(const std::string& name) {
  const std::string lower = common::AsciiLowered(name);
  auto ends = [&](std::initializer_list<const char*> endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [&](const char* ending) { return lower.ends_with(ending); });
  };
  if (ends({".dll", ".asi"})) return LoaderName::kLoadable;
  if (ends({".bak", ".backup", ".off", ".disabled", ".old", ".orig", ".unused", "~"}))
    return LoaderName::kSwitchedOff;
  return LoaderName::kOther;
}

namespace {

using common::AsciiLowered;
using platform::FolderPart;
using platform::NamePart;

int Compare(const Version& a, const Version& b) { return a < b ? -1 : a > b ? 1 : 0; }

// The plug-in whose DLL's file name this is ("reserve_names.dll", letter
// case ignored), or nullptr.
const char* PluginOfFileName(const std::string& relative) {
  const std::string name = AsciiLowered(NamePart(relative));
  for (const char* plugin : kPluginNames)
    if (name == std::string(plugin) + ".dll") return plugin;
  return nullptr;
}

}  // namespace

// A DLL of ours by its version resource: our ProductName, and one of the
// plug-ins as its InternalName. A file with a plug-in's name that has no
// such resource is ours too, damaged or altered: every DLL we shipped has
// one, and the loader loads it by its name.
std::optional<FoundDll> OurDll(const std::string& path, const std::string& relative) {
  std::vector<std::uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxPluginBytes, &bytes, nullptr, "MZ") !=
          platform::FileRead::kRead ||
      bytes.size() < kMinPluginBytes)
    return std::nullopt;
  std::optional<pe::VersionInfo> info;
  try {
    info = pe::ReadVersionInfo(bytes, pe::ReadHeaders(bytes));
  } catch (const pe::PeError&) {
  }
  const std::string* product = info ? info->Find("ProductName") : nullptr;
  const std::string* internal = info ? info->Find("InternalName") : nullptr;
  FoundDll dll;
  dll.path = relative;
  if (product == nullptr || *product != kProductName || internal == nullptr ||
      std::none_of(std::begin(kPluginNames), std::end(kPluginNames),
                   [&](const char* name) { return *internal == name; })) {
    const char* plugin = PluginOfFileName(relative);
    if (plugin == nullptr) return std::nullopt;
    dll.plugin = plugin;
    dll.by_name = true;
  } else {
    dll.plugin = *internal;
    dll.version_known = info->fixed;
    std::copy(std::begin(info->file_version), std::end(info->file_version), dll.version.begin());
    dll.compared = Compare(dll.version, DatcheckVersion());
    dll.renamed = AsciiLowered(NamePart(relative)) != dll.plugin + ".dll";
  }
  dll.switched_off = LoaderNameOf(std::string(NamePart(relative))) == LoaderName::kSwitchedOff;
  JudgeBytes(bytes, &dll);
  return dll;
}

namespace {

// A name the plug-ins never open that a player gives a settings file: the
// name part, with '_', '-' and spaces left out, is reservenames, reservename,
// season or seasons, and the ending .dat or .txt (reservenames.dat itself,
// season.dat and their .dat.txt are the settings files' own).
bool MisnamedSettings(const std::string& name, FileKind* kind) {
  const std::string lower = AsciiLowered(name);
  const std::size_t dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ending = lower.substr(dot);
  if (ending != ".dat" && ending != ".txt") return false;
  std::string stem;
  for (const char c : lower.substr(0, dot))
    if (c != '_' && c != '-' && c != ' ') stem += c;
  if (stem == "reservenames" || stem == "reservename")
    *kind = FileKind::kNames;
  else if (stem == "season" || stem == "seasons")
    *kind = FileKind::kSeason;
  else
    return false;
  return !KindFromFileName(name, kind);
}

// The settings file a name of --fix's own stands for: NAME.orig, the original
// it keeps, and NAME.datcheck-new (or NAME.datcheck- and more), the new file
// it writes before it puts it in place. "" for any other name.
std::string FixFileOf(const std::string& name) {
  const std::string lower = AsciiLowered(name);
  std::string of;
  if (lower.ends_with(kOriginalEnding))
    of = name.substr(0, name.size() - std::string(kOriginalEnding).size());
  else if (const std::size_t at = lower.rfind(".datcheck-"); at != std::string::npos)
    of = name.substr(0, at);
  FileKind kind;
  return !of.empty() && KindFromFileName(of, &kind) ? of : "";
}

// What the walk keeps of a file that is neither a program nor a settings
// file: true when it is one of those kept for the warnings. relative()
// makes its path.
template <typename Relative>
bool NoteFile(InstallReport& report, const std::string& name, const Relative& relative) {
  FileKind kind;
  if (MisnamedSettings(name, &kind)) {
    FoundSettings found;
    found.path = relative();
    found.kind = kind;
    found.misnamed = true;
    report.settings.push_back(std::move(found));
    return true;
  }
  if (!FixFileOf(name).empty()) {
    report.fix_files.push_back(relative());
    return true;
  }
  if (AsciiLowered(name) == "install.md") {
    report.package_guides.push_back(relative());
    return true;
  }
  return false;
}

// A folder to list, relative to the game's; whole: listed whatever the
// guard says (the folder itself and the loaders' folders).
struct Pending {
  std::string path;
  int level;
  bool whole;
};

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
  if (entry.kind == platform::EntryKind::kFolderLink) {
    report.links.push_back(relative());
    return;
  }
  std::u16string editor_version;
  if (at.level == 0 && HasProgramEnding(entry.name) &&
      RoleOfProgramName(entry.name, &editor_version) != ProgramRole::kNone) {
    const std::string program = relative();
    report.programs.push_back(
        {program, CheckProgram(platform::JoinPath(report.folder, program), std::nullopt)});
    return;
  }
  FileKind kind;
  if (KindFromFileName(entry.name, &kind)) {
    FoundSettings found;
    found.path = relative();
    found.kind = kind;
    report.settings.push_back(std::move(found));
    return;
  }
  if (NoteFile(report, entry.name, relative)) return;
  if (!MayBeOurDll(entry.name, entry.size)) return;
  const std::string file = relative();
  if (std::optional<FoundDll> dll = OurDll(platform::JoinPath(report.folder, file), file))
    report.dlls.push_back(*dll);
}

// How many folders left unlisted a report names.
constexpr std::size_t kLeftShown = 3;

// Breadth first: the folder itself, then its loaders' folders, then the
// rest by name, level by level; each folder is listed whole or not at all.
// Once the guard is reached no further folder is listed but a whole one.
void Walk(InstallReport& report, std::size_t limit, const WalkProgress& progress) {
  std::deque<Pending> pending = {{"", 0, true}};
  std::vector<std::pair<std::string, std::string>> folders;  // lowered name, name
  for (; !pending.empty(); pending.pop_front()) {
    const Pending& at = pending.front();
    if (report.entries >= limit && !at.whole) {
      report.stopped = true;
      report.folders_left = pending.size();
      for (std::size_t i = 0; i < pending.size() && i < kLeftShown; ++i)
        report.left.push_back(pending[i].path);
      return;
    }
    folders.clear();
    platform::SystemError why;
    const bool listed = platform::ListFolder(
        platform::JoinPath(report.folder, at.path),
        [&](const platform::FolderEntry& entry) {
          if (++report.entries % 4096 == 0 && progress) progress(report.entries);
          if (entry.kind != platform::EntryKind::kFolder) {
            Look(report, at, entry);
            return;
          }
          if (FileKind kind; KindFromFileName(entry.name, &kind))
            report.settings_folders.push_back(platform::JoinPath(at.path, entry.name));
          if (at.level < kInstallLevels) folders.emplace_back(AsciiLowered(entry.name), entry.name);
        },
        &why);
    if (!listed) {
      if (at.level == 0)
        report.error = ErrorText(why);
      else
        report.not_looked_into.push_back({at.path, ErrorText(why)});
      continue;
    }
    std::sort(folders.begin(), folders.end());
    // The loaders' folders of the folder itself come next, before any other.
    if (at.level == 0)
      std::stable_partition(folders.begin(), folders.end(),
                            [](const auto& f) { return IsLoaderFolder(f.second); });
    for (const auto& [lowered, name] : folders)
      pending.push_back(
          {platform::JoinPath(at.path, name), at.level + 1, at.level == 0 && IsLoaderFolder(name)});
    if (progress) progress(report.entries);
  }
}

// The order of a breadth-first walk that takes every folder's entries by
// name, letter case ignored: fewer levels first, then folder by folder.
bool WalkOrder(const std::string& a, const std::string& b) {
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
  if (pa.size() != pb.size()) return pa.size() < pb.size();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    const std::string la = AsciiLowered(pa[i]), lb = AsciiLowered(pb[i]);
    if (la != lb) return la < lb;
    if (pa[i] != pb[i]) return pa[i] < pb[i];
  }
  return false;
}

// What the walk found, in the order of the walk without the loaders'
// folders put first: the report reads the same whichever folder came first.
void SortFindings(InstallReport& report) {
  auto by_path = [](auto& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& x, const auto& y) { return WalkOrder(x.path, y.path); });
  };
  by_path(report.programs);
  by_path(report.dlls);
  by_path(report.settings);
  by_path(report.not_looked_into);
  for (auto* paths :
       {&report.links, &report.settings_folders, &report.fix_files, &report.package_guides})
    std::stable_sort(paths->begin(), paths->end(), WalkOrder);
}

// Where the plug-ins read a settings file: plugins\NAME under the game's
// working folder, letter case ignored as Windows ignores it.
bool WherePluginsRead(const std::string& path, FileKind kind, bool txt) {
  return AsciiLowered(FolderPart(path)) == "plugins" &&
         AsciiLowered(NamePart(path)) == std::string(FileName(kind)) + (txt ? kTxtEnding : "");
}

// What the single-file check says of a file: its exit status, why it cannot
// be read, the summary line and the file's warnings.
template <typename File>
void TakeCheck(const File& check, const std::string& shown, FoundSettings* found) {
  found->status = ExitStatus(check);
  found->error = check.error;
  if (!check.error.empty()) return;
  found->summary = TextSummary(check);
  while (!found->summary.empty() && found->summary.back() == '\n') found->summary.pop_back();
  found->file_warnings = FileWarnings(check, shown);
}

// The file the plug-ins read of each kind, or in its place NAME.txt: the
// single-file check of each.
void CheckSettings(InstallReport& report, const CodePage& code_page) {
  // A file named like a settings file counts only where settings files
  // belong: in a plugins folder, or beside a DLL of ours.
  std::erase_if(report.settings, [&](const FoundSettings& s) {
    return s.misnamed && AsciiLowered(NamePart(FolderPart(s.path))) != "plugins" &&
           std::none_of(report.dlls.begin(), report.dlls.end(), [&](const FoundDll& d) {
             return AsciiLowered(FolderPart(d.path)) == AsciiLowered(FolderPart(s.path));
           });
  });
  for (const FileKind kind : {FileKind::kNames, FileKind::kSeason}) {
    FoundSettings* chosen = nullptr;
    for (const bool txt : {false, true}) {
      for (FoundSettings& s : report.settings)
        if (chosen == nullptr && s.kind == kind && WherePluginsRead(s.path, kind, txt)) chosen = &s;
    }
    if (chosen == nullptr) continue;
    chosen->read = WherePluginsRead(chosen->path, kind, false);
    chosen->checked = true;
    const std::string path = platform::JoinPath(report.folder, chosen->path);
    if (kind == FileKind::kNames)
      TakeCheck(CheckNamesFile(
                    path, [](const NamesLine&) {}, code_page),
                Printable(path), chosen);
    else
      TakeCheck(CheckSeasonFile(
                    path, [](const SeasonLine&) {}, code_page),
                Printable(path), chosen);
  }
}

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
  const std::string_view folder = FolderPart(path);
  const std::string name = AsciiLowered(NamePart(folder));
  return AsciiLowered(name == "plugins" || name == "scripts" ? FolderPart(folder) : folder);
}

// path lies in folder, or in a folder below it (letter case ignored).
bool Inside(const std::string& path, const std::string& folder) {
  const std::string p = AsciiLowered(path), f = AsciiLowered(folder);
  return p.size() > f.size() && p.starts_with(f) && platform::IsPathSeparator(p[f.size()]);
}

// The folders the release zip gives each season DLL.
bool IsBuildFolder(const std::string& folder) {
  const std::string name = AsciiLowered(NamePart(folder));
  return name == "game build a" || name == "game build b";
}

// A folder below the game's that holds the unpacked package: its INSTALL.md
// beside a DLL of ours or the season DLLs' folders. The game's folder itself
// and a loader's plugins or scripts folder are where a player may unpack it.
bool IsPackageCopy(const InstallReport& report, const std::string& folder) {
  const std::string name = AsciiLowered(NamePart(folder));
  if (folder.empty() || name == "plugins" || name == "scripts") return false;
  return std::any_of(report.package_guides.begin(), report.package_guides.end(),
                     [&](const std::string& guide) {
                       return AsciiLowered(FolderPart(guide)) == AsciiLowered(folder);
                     });
}

// The copy of the package's folders a DLL lies in, where no loader looks for
// it: the unpacked package, or a "game build A" or "game build B" folder;
// "" for none.
std::string PackageFolderOf(const InstallReport& report, const std::string& path) {
  const std::string folder(FolderPart(path));
  const std::string above(FolderPart(folder));
  const bool build = IsBuildFolder(folder);
  if (build && IsPackageCopy(report, above)) return above;
  return build || IsPackageCopy(report, folder) ? folder : "";
}

// A DLL a loader may load: not switched off by its name, and not in a copy of
// the package's folders.
bool Loaded(const InstallReport& report, const FoundDll& d) {
  return !d.switched_off && PackageFolderOf(report, d.path).empty();
}

// The season plug-in that fits a game here, when exactly one does.
std::string FittingSeasonPlugin(const InstallReport& report) {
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
  return "datcheck " + options +
         CommandPath(Printable(platform::JoinPath(report.folder, relative)));
}

// Both season DLLs in one loader's reach.
void JudgeSeasonPairs(InstallReport& report) {
  std::vector<std::string> groups;
  for (const FoundDll& d : report.dlls)
    if (d.plugin.starts_with("season_year_") && Loaded(report, d) &&
        std::find(groups.begin(), groups.end(), LoaderGroup(d.path)) == groups.end())
      groups.push_back(LoaderGroup(d.path));
  for (const std::string& group : groups) {
    std::vector<std::string> files;
    bool a = false, b = false;
    for (const FoundDll& d : report.dlls) {
      if (!d.plugin.starts_with("season_year_") || !Loaded(report, d) ||
          LoaderGroup(d.path) != group)
        continue;
      files.push_back(d.path);
      (d.plugin == "season_year_a" ? a : b) = true;
    }
    if (!a || !b) continue;
    std::vector<std::string> shown;
    for (const std::string& f : files) shown.push_back(Printable(f));
    const std::string fitting = FittingSeasonPlugin(report);
    report.warnings.push_back(
        {InstallWarningKind::kBothSeasonDlls, files,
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

// The program here named as the same kind of program that the plug-in fits.
const FoundProgram* FittingProgram(const InstallReport& report, const FoundProgram& other,
                                   const std::string& plugin) {
  for (const FoundProgram& p : report.programs)
    if (&p != &other && p.report.role == other.report.role)
      for (const PluginCheck& c : p.report.plugins)
        if (c.plugin == plugin && c.verdict == Verdict::kFits) return &p;
  return nullptr;
}

// A DLL and a program here it does not fit; a program named as the game or
// the editor that is none.
void JudgeFit(InstallReport& report) {
  for (const FoundDll& d : report.dlls) {
    if (!Loaded(report, d)) continue;
    for (const FoundProgram& p : report.programs) {
      for (const PluginCheck& c : p.report.plugins) {
        if (d.plugin != c.plugin || c.verdict != Verdict::kDoesNotFit) continue;
        const std::string reason = ReasonText(p.report, c);
        // A launcher or a settings program whose name starts as the game's:
        // the plug-in fits the game and must stay, but takes the other for the
        // game too.
        if (const FoundProgram* fits = FittingProgram(report, p, d.plugin)) {
          report.warnings.push_back(
              {InstallWarningKind::kDoesNotFit,
               {d.path, p.path},
               Printable(d.path) + " is " + d.plugin + ": it fits " + Printable(fits->path) +
                   ", but by its name the plug-ins take " + Printable(p.path) + " for " +
                   (p.report.role == ProgramRole::kEditor ? "the editor" : "the game") +
                   " too, and it does not fit that program: " + reason + ".",
               "keep it for " + Printable(fits->path) +
                   ". If your loader also loads plug-ins into " + Printable(p.path) +
                   " (see the loader's instructions), " + d.plugin +
                   " would write into that program's bytes there: start the game with " +
                   Printable(fits->path) + ", or keep the loader out of " + Printable(p.path) +
                   "."});
          continue;
        }
        report.warnings.push_back({InstallWarningKind::kDoesNotFit,
                                   {d.path, p.path},
                                   Printable(d.path) + " is " + d.plugin + ", made for " + c.host +
                                       ", and does not fit " + Printable(p.path) + ": " + reason + ".",
                                   "delete it, or move it where your loader does not load it for " +
                                       Printable(p.path) + ": there it would change the wrong bytes."});
      }
    }
  }
  for (const FoundProgram& p : report.programs)
    if (!p.report.error.empty())
      report.warnings.push_back(
          {InstallWarningKind::kProgramUnreadable,
           {p.path},
           Printable(p.path) + " is named as the game or the editor, but " + p.report.error + ".",
           "the plug-ins work only in the 32-bit Windows game and editor: check that this is "
           "the game's own program file."});
}

// The same plug-in more than once where a loader may load it. One piece of
// advice covers copies and their versions: which one to keep.
void JudgeCopies(InstallReport& report) {
  for (const char* plugin : kPluginNames) {
    std::vector<std::string> files, shown;
    const FoundDll* current = nullptr;  // the first of this datcheck's version
    for (const FoundDll& d : report.dlls) {
      if (d.plugin != plugin || !Loaded(report, d)) continue;
      files.push_back(d.path);
      shown.push_back(Printable(d.path) + " (" +
                      (d.version_known ? VersionText(d.version) : "no version") + ")");
      if (current == nullptr && d.version_known && d.compared == 0) current = &d;
    }
    if (files.size() < 2) continue;
    const std::string mine = VersionText(DatcheckVersion());
    report.warnings.push_back(
        {InstallWarningKind::kSamePluginTwice, files,
         std::string(plugin) + " is here " + std::to_string(files.size()) +
             " times: " + Listed(shown) +
             ". A loader that loads more than one runs the plug-in more than once, and the copy "
             "loaded last wins.",
         current != nullptr
             ? "keep one copy of this datcheck's version, " + mine + " (" +
                   Printable(current->path) +
                   " is one), in the folder your loader loads plug-ins from, and delete the "
                   "others."
             : "keep one copy, in the folder your loader loads plug-ins from, and delete the "
               "others; then replace the one you kept with " +
                   std::string(plugin) + ".dll from the package this datcheck came with."});
  }
}

// Where the package holds a plug-in's DLL.
std::string PackagePath(const std::string& plugin) {
  const std::string dll = plugin + ".dll";
  if (plugin == "season_year_a") return "game build A\\" + dll;
  if (plugin == "season_year_b") return "game build B\\" + dll;
  return dll;
}

std::string ReplaceFromPackage(const std::string& plugin) {
  return "replace it from the package this datcheck came with (" + PackagePath(plugin) +
         " in the zip).";
}

// A DLL of ours that is not the file we shipped.
void JudgeAltered(InstallReport& report) {
  const std::string mine = VersionText(DatcheckVersion());
  for (const FoundDll& d : report.dlls) {
    if (d.bytes != DllBytes::kAltered) continue;
    report.warnings.push_back(
        {InstallWarningKind::kDllAltered,
         {d.path},
         d.by_name ? Printable(d.path) + " has the name of our " + d.plugin +
                         " plug-in but not its version resource, which every DLL we shipped "
                         "has: it is not the file we shipped (damaged or altered, or another "
                         "program's DLL of that name)."
                   : Printable(d.path) + " has our name and version (" + d.plugin + " " + mine +
                         "), but not the bytes we shipped: damaged or altered (a broken "
                         "download, or a program that changed it).",
         ReplaceFromPackage(d.plugin)});
  }
}

// Another version than this datcheck's, for a plug-in here once (more than
// once: JudgeCopies says which copy to keep).
void JudgeVersions(InstallReport& report) {
  const std::string mine = VersionText(DatcheckVersion());
  for (const FoundDll& d : report.dlls) {
    if ((d.version_known && d.compared == 0) || d.by_name || !Loaded(report, d)) continue;
    if (std::count_if(report.dlls.begin(), report.dlls.end(), [&](const FoundDll& o) {
          return o.plugin == d.plugin && Loaded(report, o);
        }) > 1)
      continue;
    const std::string replace =
        "replace it with " + d.plugin + ".dll from the package this datcheck came with.";
    if (!d.version_known)
      report.warnings.push_back(
          {InstallWarningKind::kOtherVersion,
           {d.path},
           Printable(d.path) + " is " + d.plugin + ", but its version resource gives no version.",
           replace});
    else if (d.compared < 0)
      report.warnings.push_back({InstallWarningKind::kOtherVersion,
                                 {d.path},
                                 Printable(d.path) + " is " + d.plugin + " " +
                                     VersionText(d.version) + ", older than this datcheck (" +
                                     mine + ").",
                                 replace});
    else
      report.warnings.push_back({InstallWarningKind::kOtherVersion,
                                 {d.path},
                                 Printable(d.path) + " is " + d.plugin + " " +
                                     VersionText(d.version) + ", newer than this datcheck (" +
                                     mine + "), which may not know what it does.",
                                 "check it with the datcheck.exe of its own package."});
  }
}

// The package's folders, or the whole package, copied into the game's
// folder: no loader looks for DLLs there.
void JudgePackage(InstallReport& report) {
  std::vector<std::string> folders;
  for (const FoundDll& d : report.dlls) {
    const std::string folder = PackageFolderOf(report, d.path);
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  const std::string fitting = FittingSeasonPlugin(report);
  for (const std::string& folder : folders) {
    std::vector<std::string> files = {folder}, dlls;
    for (const FoundDll& d : report.dlls)
      if (PackageFolderOf(report, d.path) == folder) {
        files.push_back(d.path);
        if (std::find(dlls.begin(), dlls.end(), d.plugin + ".dll") == dlls.end())
          dlls.push_back(d.plugin + ".dll");
      }
    const std::string shown = Printable(folder);
    if (!IsBuildFolder(folder)) {
      std::vector<std::string> to_copy;
      for (const std::string& dll : dlls)
        if (!dll.starts_with("season_year_")) to_copy.push_back(dll);
      to_copy.push_back(fitting.empty() ? "the one season DLL your game needs (datcheck --game "
                                          "on the game's .exe tells which)"
                                        : fitting + ".dll");
      report.warnings.push_back(
          {InstallWarningKind::kPackageCopied, files,
           shown +
               " holds a copy of the unpacked package (INSTALL.md and its DLLs): a plug-in "
               "loader does not load DLLs from there, and the plug-ins do not read the settings "
               "files in its plugins folder.",
           "copy " + Listed(to_copy) +
               " (the files, not their folders) into the folder your loader loads plug-ins "
               "from, and the package's plugins folder into the game's folder; then delete " +
               shown + "."});
      continue;
    }
    const std::string dll = dlls.size() == 1 ? dlls[0] : "the season DLL";
    std::string fix;
    if (!fitting.empty() && dll != fitting + ".dll")
      fix = "delete " + shown + ": the game here needs " + fitting + ".dll, not " + dll + ".";
    else
      fix = std::string(fitting.empty() ? "if your game needs it (datcheck --game on the game's "
                                          ".exe tells), copy "
                                        : "copy ") +
            dll +
            " itself, not its folder, into the folder your loader loads plug-ins from; then "
            "delete " +
            shown + ".";
    report.warnings.push_back(
        {InstallWarningKind::kPackageCopied, files,
         shown + " is the package's folder for " + dll +
             ": a plug-in loader loads plug-ins from its own folder, not from folders inside "
             "it, so the DLL in it is not loaded.",
         fix});
  }
}

void JudgeDlls(InstallReport& report) {
  JudgeSeasonPairs(report);
  JudgeFit(report);
  JudgeAltered(report);
  JudgeCopies(report);
  JudgeVersions(report);
  JudgePackage(report);
}

// A folder where the plug-ins read a settings file: they cannot open it.
void JudgeSettingsFolders(InstallReport& report) {
  for (const std::string& folder : report.settings_folders) {
    FileKind kind;
    if (!KindFromFileName(folder, &kind) || !WherePluginsRead(folder, kind, false)) continue;
    const std::string name = FileName(kind);
    std::vector<std::string> files = {folder};
    const FoundSettings* inside = nullptr;
    for (const FoundSettings& s : report.settings)
      if (Inside(s.path, folder)) {
        files.push_back(s.path);
        if (inside == nullptr && s.kind == kind && FolderPart(s.path) == folder) inside = &s;
      }
    const std::string shown = Printable(folder);
    report.warnings.push_back(
        {InstallWarningKind::kSettingsIsFolder, files,
         shown + " is a folder, not a file: the plug-ins cannot read it, and " +
             (kind == FileKind::kNames ? "every reserve team keeps the club's name and \" Res\"."
                                       : "the season starts in 2012."),
         inside != nullptr
             ? "rename the folder " + shown + " first (to " + name + "-folder, say), then move " +
                   Printable(inside->path) + " out of it into plugins as " + name + "."
             : "delete the folder " + shown + " (or rename it), and put your " + name +
                   " in plugins in its place."});
  }
}

// The file a settings file is about: settings folders and package copies
// have warnings of their own that say what to do with the files in them.
bool CoveredElsewhere(const InstallReport& report, const FoundSettings& s) {
  for (const std::string& folder : report.settings_folders)
    if (FileKind kind; KindFromFileName(folder, &kind) && WherePluginsRead(folder, kind, false) &&
                       Inside(s.path, folder))
      return true;
  for (const FoundDll& d : report.dlls) {
    const std::string package = PackageFolderOf(report, d.path);
    if (!package.empty() && !IsBuildFolder(package) && Inside(s.path, package)) return true;
  }
  return false;
}

void JudgeSettings(InstallReport& report) {
  for (const FoundSettings& s : report.settings) {
    if (CoveredElsewhere(report, s)) continue;
    const std::string name = FileName(s.kind);
    if (!s.checked) {
      const bool read_one =
          std::any_of(report.settings.begin(), report.settings.end(),
                      [&](const FoundSettings& o) { return o.kind == s.kind && o.read; });
      std::string what =
          Printable(s.path) + ": the plug-ins will not read this file: they read plugins\\" + name +
          (s.misnamed ? ", and no other name" : "") + " under the game's working folder.";
      std::string move = "move it to plugins\\" + name + " in the game's folder";
      if (s.misnamed)
        move += ", named " + name;
      else if (HasTxtEnding(s.path, s.kind))
        move += ", without the .txt at the end";
      report.warnings.push_back(
          {InstallWarningKind::kSettingsNotRead,
           {s.path},
           what,
           read_one ? "delete it, or carry what you changed in it over to plugins\\" + name + "."
                    : move + "."});
      continue;
    }
    if (s.status == 0) continue;
    if (!s.error.empty()) {
      report.warnings.push_back({InstallWarningKind::kSettingsWarning,
                                 {s.path},
                                 Printable(s.path) + " cannot be read: " + s.error + ".",
                                 "check that it is a file you can open in Notepad."});
      continue;
    }
    // Each step on a line of its own, so that no command runs into the next.
    std::string what = Printable(s.path) + ": " + s.summary;
    std::string fix;
    for (const FileWarning& v : s.file_warnings) {
      what += " " + v.what;
      if (!v.fix.empty()) fix += v.fix + "\n";
    }
    report.warnings.push_back(
        {InstallWarningKind::kSettingsWarning,
         {s.path},
         what,
         fix + (fix.empty() ? "see which lines, and why, with: " : "To see each line: ") +
             CheckCommand(report, s.path)});
  }
}

// What a --fix stopped half-way leaves beside a settings file: its original
// kept as NAME.orig with no NAME, or the new file it did not put in place.
void JudgeFixFiles(InstallReport& report) {
  std::vector<std::string> done;  // the settings files judged, lowered
  for (const std::string& first : report.fix_files) {
    const std::string file = platform::WithName(first, FixFileOf(std::string(NamePart(first))));
    if (std::find(done.begin(), done.end(), AsciiLowered(file)) != done.end()) continue;
    done.push_back(AsciiLowered(file));
    std::string original;
    std::vector<std::string> fresh;
    for (const std::string& f : report.fix_files) {
      if (AsciiLowered(platform::WithName(f, FixFileOf(std::string(NamePart(f))))) !=
          AsciiLowered(file))
        continue;
      if (AsciiLowered(f).ends_with(kOriginalEnding))
        original = f;
      else
        fresh.push_back(f);
    }
    const bool there = std::any_of(
        report.settings.begin(), report.settings.end(),
        [&](const FoundSettings& s) { return AsciiLowered(s.path) == AsciiLowered(file); });
    if (there && fresh.empty()) continue;  // --fix done: the original kept beside the new file
    std::vector<std::string> files, shown_fresh;
    if (!original.empty()) files.push_back(original);
    for (const std::string& f : fresh) {
      files.push_back(f);
      shown_fresh.push_back(Printable(f));
    }
    const std::string delete_fresh =
        fresh.empty() ? "" : ", and delete " + Listed(shown_fresh) + ",";
    if (!there && !original.empty())
      report.warnings.push_back(
          {InstallWarningKind::kFixInterrupted, files,
           Printable(file) + " is missing, and " + Printable(original) +
               ", the original datcheck --fix keeps, is there: a --fix was stopped before it "
               "put the new file in place, so the plug-ins read no " +
               Printable(NamePart(file)) + " here.",
           "rename " + Printable(original) + " back to " + Printable(NamePart(file)) +
               delete_fresh + " then run datcheck --fix on it again if you want it converted."});
    else if (!there)
      report.warnings.push_back(
          {InstallWarningKind::kFixInterrupted, files,
           Printable(file) + " is missing, and " + Listed(shown_fresh) +
               ", the new file datcheck --fix writes, is there: a --fix was stopped before it "
               "put the new file in place.",
           "rename " + shown_fresh[0] + " to " + Printable(NamePart(file)) + "."});
    else
      report.warnings.push_back(
          {InstallWarningKind::kFixInterrupted, files,
           Listed(shown_fresh) +
               " is the new file of a datcheck --fix that was stopped before "
               "it put it in place: " +
               Printable(file) +
               " is still the one the plug-ins read, and the leftover keeps --fix "
               "from working.",
           "delete " + Listed(shown_fresh) + ", then run datcheck --fix again if you want."});
  }
}

void JudgeTheWalk(InstallReport& report) {
  for (const InstallReport::NotLookedInto& u : report.not_looked_into)
    report.warnings.push_back(
        {InstallWarningKind::kFolderNotLookedInto,
         {u.path},
         Printable(u.path) + " could not be looked into (" + u.why +
             "): a DLL or settings file in it is not checked.",
         "let your user account read it (in Explorer: Properties, Security), then run datcheck "
         "again."});
  if (report.stopped) {
    std::vector<std::string> shown;
    for (const std::string& folder : report.left) shown.push_back(Printable(folder));
    if (report.folders_left > report.left.size())
      shown.push_back(Thousands(report.folders_left - report.left.size()) + " more");
    const std::string check = CheckCommand(report, report.left.front(), "--install ");
    report.warnings.push_back(
        {InstallWarningKind::kStoppedAtLimit, report.left,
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
  if (report.dlls.empty() && report.settings.empty())
    report.warnings.push_back(
        {InstallWarningKind::kNothingFound,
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
                                const WalkProgress& progress, const CodePage& code_page) {
  InstallReport report;
  report.folder = folder;
  Walk(report, limit, progress);
  if (!report.error.empty()) return report;
  SortFindings(report);
  CheckSettings(report, code_page);
  JudgeDlls(report);
  JudgeSettingsFolders(report);
  JudgeSettings(report);
  JudgeFixFiles(report);
  JudgeTheWalk(report);
  std::stable_sort(
      report.warnings.begin(), report.warnings.end(),
      [](const InstallWarning& a, const InstallWarning& b) { return a.kind < b.kind; });
  Notes(report);
  return report;
}

bool MayBeOurDll(std::string_view name, std::uint64_t size) {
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
  return std::none_of(std::begin(kMediaEndings), std::end(kMediaEndings), ends_with) ||
         holds(".dll") || holds(".asi");
}

std::string DroppedDllFix(const FoundDll& dll) {
  return dll.bytes == DllBytes::kAltered ? ReplaceFromPackage(dll.plugin) : "";
}

int ExitStatus(const InstallReport& report) {
  if (!report.error.empty()) return 2;
  return report.warnings.empty() ? 0 : 1;
}

bool HoldsGameOrEditor(const std::string& folder) {
  bool holds = false;
  platform::SystemError why;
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

std::optional<FoundDll> IdentifyDll(const std::string& path) { return OurDll(path, path); }

}  // namespace datcheck
