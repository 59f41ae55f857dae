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
#include "datcheck/install_words.h"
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
    if (a && b) report.warnings.push_back(BothSeasonDlls(files, FittingSeasonPlugin(report)));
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
        // A launcher or a settings program whose name starts as the game's.
        if (const FoundProgram* fits = FittingProgram(report, p, d.plugin))
          report.warnings.push_back(FitsAnotherProgram(d, p, c, *fits));
        else
          report.warnings.push_back(DoesNotFit(d, p, c));
      }
    }
  }
  for (const FoundProgram& p : report.programs)
    if (!p.report.error.empty()) report.warnings.push_back(ProgramUnreadable(p));
}

// The same plug-in more than once where a loader may load it.
void JudgeCopies(InstallReport& report) {
  for (const char* plugin : kPluginNames) {
    std::vector<const FoundDll*> copies;
    const FoundDll* current = nullptr;  // the first of this datcheck's version
    for (const FoundDll& d : report.dlls) {
      if (d.plugin != plugin || !Loaded(report, d)) continue;
      copies.push_back(&d);
      if (current == nullptr && d.version_known && d.compared == 0) current = &d;
    }
    if (copies.size() >= 2) report.warnings.push_back(SamePluginTwice(plugin, copies, current));
  }
}

// A DLL of ours that is not the file we shipped.
void JudgeAltered(InstallReport& report) {
  for (const FoundDll& d : report.dlls)
    if (d.bytes == DllBytes::kAltered)
      report.warnings.push_back(d.by_name ? NotOurDll(d) : DllAltered(d));
}

// Another version than this datcheck's, for a plug-in here once (more than
// once: JudgeCopies says which copy to keep).
void JudgeVersions(InstallReport& report) {
  for (const FoundDll& d : report.dlls) {
    if ((d.version_known && d.compared == 0) || d.by_name || !Loaded(report, d)) continue;
    if (std::count_if(report.dlls.begin(), report.dlls.end(), [&](const FoundDll& o) {
          return o.plugin == d.plugin && Loaded(report, o);
        }) > 1)
      continue;
    report.warnings.push_back(!d.version_known ? NoVersion(d)
                              : d.compared < 0 ? OlderVersion(d)
                                               : NewerVersion(d));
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
    if (!IsBuildFolder(folder)) {
      std::vector<std::string> to_copy;
      for (const std::string& dll : dlls)
        if (!dll.starts_with("season_year_")) to_copy.push_back(dll);
      report.warnings.push_back(PackageCopied(files, to_copy, fitting));
      continue;
    }
    // The game here needs another season DLL than the one in the folder.
    const bool wrong = !fitting.empty() && (dlls.size() != 1 || dlls[0] != fitting + ".dll");
    report.warnings.push_back(wrong ? WrongBuildFolder(files, dlls, fitting)
                                    : BuildFolderCopied(files, dlls, fitting));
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
    std::vector<std::string> files = {folder};
    const FoundSettings* inside = nullptr;
    for (const FoundSettings& s : report.settings)
      if (Inside(s.path, folder)) {
        files.push_back(s.path);
        if (inside == nullptr && s.kind == kind && FolderPart(s.path) == folder) inside = &s;
      }
    report.warnings.push_back(
        SettingsIsFolder(files, kind, inside != nullptr ? inside->path : std::string()));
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
    if (!s.checked) {
      const bool read_one =
          std::any_of(report.settings.begin(), report.settings.end(),
                      [&](const FoundSettings& o) { return o.kind == s.kind && o.read; });
      report.warnings.push_back(SettingsNotRead(s, read_one));
      continue;
    }
    if (s.status == 0) continue;
    report.warnings.push_back(!s.error.empty() ? SettingsUnreadable(s)
                                               : SettingsWarns(s, report.folder));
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
    if (!there && !original.empty())
      report.warnings.push_back(OriginalLeft(file, original, fresh));
    else if (!there)
      report.warnings.push_back(NewFileLeft(file, fresh));
    else
      report.warnings.push_back(NewFileBeside(file, original, fresh));
  }
}

void JudgeTheWalk(InstallReport& report) {
  for (const InstallReport::NotLookedInto& u : report.not_looked_into)
    report.warnings.push_back(FolderNotLookedInto(u));
  if (report.stopped) report.warnings.push_back(StoppedAtLimit(report));
  if (report.dlls.empty() && report.settings.empty())
    report.warnings.push_back(NothingFound(report));
}

void Notes(InstallReport& report) {
  if (report.programs.empty()) report.notes.push_back(NoProgramNote());
  if (report.dlls.empty() && !report.settings.empty()) report.notes.push_back(NoDllNote());
  report.notes.push_back(LoaderFolderNote());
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
