/*
 * Holds the wording of the installation check. InstallWarningCode gives the JSON code for each
 * warning kind. One builder per warning fills an InstallWarning with the files involved, a
 * sentence saying what is wrong and a fix. The file also holds the standalone notes and the table
 * of plug-in roles. The files vector keeps the raw paths, while every path put into text passes
 * through Printable. Builders that take the file list by value read from it, such as
 * files.front(), before moving it into the warning. RoleOf, Belongs and DroppedDllFix also serve
 * the JSON and text outputs for a single dropped DLL.
 */
#include "datcheck/install_words.h"

#include "datcheck/game_words.h"
#include "datcheck/paths.h"
#include "datcheck/printable.h"

namespace datcheck {

namespace {

using platform::NamePart;

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string>& items) {
  // An empty list gives an empty string. " and " goes before the last item and ", " before the
  // others. For example, {a, b, c} becomes "a, b and c".
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// Each path as a player reads it.
std::vector<std::string> PrintablePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> shown;
  for (const std::string& path : paths) shown.push_back(Printable(path));
  return shown;
}

// The command that shows a file line by line, with the path as the player
// can type it.
std::string CheckCommand(const std::string& folder, const std::string& relative,
                         const std::string& options = "") {
  // options are joined to the path with no separator, so a caller's options must end in a space,
  // as "--install " does. The path is the folder joined with the relative path.
  return "datcheck " + options + CommandPath(Printable(platform::JoinPath(folder, relative)));
}

// Where the package holds a plug-in's DLL.
std::string PackagePath(const std::string& plugin) {
  // Only the two season plug-ins sit in a build subfolder of the zip; every other DLL sits at its
  // top.
  const std::string dll = plugin + ".dll";
  if (plugin == "season_year_a") return "game build A\\" + dll;
  if (plugin == "season_year_b") return "game build B\\" + dll;
  return dll;
}

std::string ReplaceFromPackage(const std::string& plugin) {
  return "replace it from the package this datcheck came with (" + PackagePath(plugin) +
         " in the zip).";
}

}  // namespace

// Gives each kind its JSON code. kFolderNotLookedInto is written as "folder_not_read". The empty
// string after the switch is reached only for a value outside the listed kinds.
const char* InstallWarningCode(InstallWarningKind kind) {
  switch (kind) {
    case InstallWarningKind::kBothSeasonDlls:
      return "both_season_dlls";
    case InstallWarningKind::kDoesNotFit:
      return "does_not_fit";
    case InstallWarningKind::kProgramUnreadable:
      return "program_unreadable";
    case InstallWarningKind::kDllAltered:
      return "dll_altered";
    case InstallWarningKind::kSamePluginTwice:
      return "same_plugin_twice";
    case InstallWarningKind::kOtherVersion:
      return "other_version";
    case InstallWarningKind::kPackageCopied:
      return "package_copied";
    case InstallWarningKind::kSettingsNotRead:
      return "settings_not_read";
    case InstallWarningKind::kSettingsIsFolder:
      return "settings_is_folder";
    case InstallWarningKind::kFixInterrupted:
      return "fix_interrupted";
    case InstallWarningKind::kSettingsWarning:
      return "settings_warning";
    case InstallWarningKind::kFolderNotLookedInto:
      return "folder_not_read";
    case InstallWarningKind::kStoppedAtLimit:
      return "stopped_at_limit";
    case InstallWarningKind::kNothingFound:
      return "nothing_found";
  }
  return "";
}

// fitting is empty when no program here settled which build fits, and the fix then points to
// datcheck --game. Otherwise it names the DLL to keep. For example, "season_year_b" gives "keep
// only season_year_b.dll, ...".
InstallWarning BothSeasonDlls(std::vector<std::string> files, const std::string& fitting) {
  std::string what =
      "Both season DLLs where a loader that loads one loads the other too (the same "
      "folder, or a folder and its plugins or scripts folder): " +
      Listed(PrintablePaths(files)) +
      ". Each writes to the places of its own game build, so one of them changes the "
      "wrong bytes of the game.";
  return {InstallWarningKind::kBothSeasonDlls, std::move(files), std::move(what),
          fitting.empty() ? "keep only the one your game needs (datcheck --game on the game's "
                            ".exe tells which) and delete the other."
                          : "keep only " + fitting +
                                ".dll, the one that fits the game here, and delete the other."};
}

// A launcher or a settings program whose name starts as the game's: the
// plug-in fits the game and must stay, but takes the other for the game too.
InstallWarning FitsAnotherProgram(const FoundDll& d, const FoundProgram& p, const PluginCheck& c,
                                  const FoundProgram& fits) {
  // files holds the DLL and the program it does not fit. The role wording tells apart only the
  // editor; any other role is called "the game".
  return {InstallWarningKind::kDoesNotFit,
          {d.path, p.path},
          Printable(d.path) + " is " + d.plugin + ": it fits " + Printable(fits.path) +
              ", but by its name the plug-ins take " + Printable(p.path) + " for " +
              (p.report.role == ProgramRole::kEditor ? "the editor" : "the game") +
              " too, and it does not fit that program: " + ReasonText(p.report, c) + ".",
          "keep it for " + Printable(fits.path) + ". If your loader also loads plug-ins into " +
              Printable(p.path) + " (see the loader's instructions), " + d.plugin +
              " would write into that program's bytes there: start the game with " +
              Printable(fits.path) + ", or keep the loader out of " + Printable(p.path) + "."};
}

InstallWarning DoesNotFit(const FoundDll& d, const FoundProgram& p, const PluginCheck& c) {
  // The reason is ReasonText for this program's report and this plug-in check, the same text the
  // JSON gives as reason.
  return {InstallWarningKind::kDoesNotFit,
          {d.path, p.path},
          Printable(d.path) + " is " + d.plugin + ", made for " + c.host + ", and does not fit " +
              Printable(p.path) + ": " + ReasonText(p.report, c) + ".",
          "delete it, or move it where your loader does not load it for " + Printable(p.path) +
              ": there it would change the wrong bytes."};
}

InstallWarning ProgramUnreadable(const FoundProgram& p) {
  // The report's error is spliced in as a clause after "but", so it reads as part of one sentence.
  return {InstallWarningKind::kProgramUnreadable,
          {p.path},
          Printable(p.path) + " is named as the game or the editor, but " + p.report.error + ".",
          "the plug-ins work only in the 32-bit Windows game and editor: check that this is "
          "the game's own program file."};
}

InstallWarning NotOurDll(const FoundDll& d) {
  // Shares kDllAltered with DllAltered and has the same fix. Only the message tells a missing
  // version resource apart from changed bytes.
  return {InstallWarningKind::kDllAltered,
          {d.path},
          Printable(d.path) + " has the name of our " + d.plugin +
              " plug-in but not its version resource, which every DLL we shipped "
              "has: it is not the file we shipped (damaged or altered, or another "
              "program's DLL of that name).",
          ReplaceFromPackage(d.plugin)};
}

InstallWarning DllAltered(const FoundDll& d) {
  // The version named is this datcheck's, not d.version, because bytes are compared only for a DLL
  // of that version.
  return {InstallWarningKind::kDllAltered,
          {d.path},
          Printable(d.path) + " has our name and version (" + d.plugin + " " +
              VersionText(DatcheckVersion()) +
              "), but not the bytes we shipped: damaged or altered (a broken "
              "download, or a program that changed it).",
          ReplaceFromPackage(d.plugin)};
}

// One piece of advice covers copies and their versions: which one to keep.
InstallWarning SamePluginTwice(const std::string& plugin,
                               const std::vector<const FoundDll*>& copies,
                               const FoundDll* current) {
  // files keeps the raw paths in the order of copies, and shown adds each copy's version or "no
  // version". The count in the text is files.size().
  std::vector<std::string> files, shown;
  for (const FoundDll* d : copies) {
    files.push_back(d->path);
    shown.push_back(Printable(d->path) + " (" +
                    (d->version_known ? VersionText(d->version) : "no version") + ")");
  }
  std::string what = plugin + " is here " + std::to_string(files.size()) +
                     " times: " + Listed(shown) +
                     ". A loader that loads more than one runs the plug-in more than once, and "
                     "the copy loaded last wins.";
  // current is null when no copy has this datcheck's version. The fix then says to keep any one
  // copy and replace it from the package.
  return {InstallWarningKind::kSamePluginTwice, std::move(files), std::move(what),
          current != nullptr
              ? "keep one copy of this datcheck's version, " + VersionText(DatcheckVersion()) +
                    " (" + Printable(current->path) +
                    " is one), in the folder your loader loads plug-ins from, and delete the "
                    "others."
              : "keep one copy, in the folder your loader loads plug-ins from, and delete the "
                "others; then replace the one you kept with " +
                    plugin + ".dll from the package this datcheck came with."};
}

namespace {

std::string ReplaceWithOurs(const FoundDll& d) {
  return "replace it with " + d.plugin + ".dll from the package this datcheck came with.";
}

}  // namespace

InstallWarning NoVersion(const FoundDll& d) {
  // NoVersion, OlderVersion and NewerVersion all use kOtherVersion. Only the first two advise
  // replacing the DLL.
  return {InstallWarningKind::kOtherVersion,
          {d.path},
          Printable(d.path) + " is " + d.plugin + ", but its version resource gives no version.",
          ReplaceWithOurs(d)};
}

InstallWarning OlderVersion(const FoundDll& d) {
  return {InstallWarningKind::kOtherVersion,
          {d.path},
          Printable(d.path) + " is " + d.plugin + " " + VersionText(d.version) +
              ", older than this datcheck (" + VersionText(DatcheckVersion()) + ").",
          ReplaceWithOurs(d)};
}

InstallWarning NewerVersion(const FoundDll& d) {
  // A newer DLL is not replaced: the fix sends the player to the datcheck of its own package
  // instead.
  return {InstallWarningKind::kOtherVersion,
          {d.path},
          Printable(d.path) + " is " + d.plugin + " " + VersionText(d.version) +
              ", newer than this datcheck (" + VersionText(DatcheckVersion()) +
              "), which may not know what it does.",
          "check it with the datcheck.exe of its own package."};
}

InstallWarning PackageCopied(std::vector<std::string> files, std::vector<std::string> to_copy,
                             const std::string& fitting) {
  // files must not be empty, since its first entry is the folder named in the text. to_copy is a
  // copy, so the season DLL added here does not reach the caller. For example,
  // {"reserve_names.dll"} with fitting "season_year_a" lists "reserve_names.dll and
  // season_year_a.dll".
  const std::string shown = Printable(files.front());
  to_copy.push_back(fitting.empty() ? "the one season DLL your game needs (datcheck --game "
                                      "on the game's .exe tells which)"
                                    : fitting + ".dll");
  return {InstallWarningKind::kPackageCopied, std::move(files),
          shown +
              " holds a copy of the unpacked package (INSTALL.md and its DLLs): a plug-in "
              "loader does not load DLLs from there, and the plug-ins do not read the settings "
              "files in its plugins folder.",
          "copy " + Listed(to_copy) +
              " (the files, not their folders) into the folder your loader loads plug-ins "
              "from, and the package's plugins folder into the game's folder; then delete " +
              shown + "."};
}

namespace {

// The DLL a "game build" folder holds, by its file name where it holds one.
std::string BuildFolderDll(const std::vector<std::string>& dlls) {
  // One DLL gives its file name. None or several give the generic wording.
  return dlls.size() == 1 ? dlls[0] : "the season DLL";
}

// files must not be empty: its first entry is the build folder named in the text.
InstallWarning BuildFolderWarning(std::vector<std::string> files, const std::string& dll,
                                  std::string fix) {
  std::string what = Printable(files.front()) + " is the package's folder for " + dll +
                     ": a plug-in loader loads plug-ins from its own folder, not from folders "
                     "inside it, so the DLL in it is not loaded.";
  return {InstallWarningKind::kPackageCopied, std::move(files), std::move(what), std::move(fix)};
}

}  // namespace

// Uses kPackageCopied, like the other build-folder warning. The fix is a condition, not a plain
// instruction, when no fitting plug-in is known.
InstallWarning BuildFolderCopied(std::vector<std::string> files,
                                 const std::vector<std::string>& dlls, const std::string& fitting) {
  const std::string dll = BuildFolderDll(dlls);
  std::string fix = std::string(fitting.empty() ? "if your game needs it (datcheck --game on the "
                                                  "game's .exe tells), copy "
                                                : "copy ") +
                    dll +
                    " itself, not its folder, into the folder your loader loads plug-ins from; "
                    "then delete " +
                    Printable(files.front()) + ".";
  return BuildFolderWarning(std::move(files), dll, std::move(fix));
}

InstallWarning WrongBuildFolder(std::vector<std::string> files,
                                const std::vector<std::string>& dlls, const std::string& needed) {
  const std::string dll = BuildFolderDll(dlls);
  std::string fix = "delete " + Printable(files.front()) + ": the game here needs " + needed +
                    ".dll, not " + dll + ".";
  return BuildFolderWarning(std::move(files), dll, std::move(fix));
}

InstallWarning SettingsIsFolder(std::vector<std::string> files, FileKind kind,
                                const std::string& inside) {
  const std::string name = FileName(kind);
  const std::string shown = Printable(files.front());
  return {InstallWarningKind::kSettingsIsFolder, std::move(files),
          shown + " is a folder, not a file: the plug-ins cannot read it, and " +
              (kind == FileKind::kNames ? "every reserve team keeps the club's name and \" Res\"."
                                        : "the season starts in 2012."),
          !inside.empty()
              ? "rename the folder " + shown + " first (to " + name + "-folder, say), then move " +
                    Printable(inside) + " out of it into plugins as " + name + "."
              : "delete the folder " + shown + " (or rename it), and put your " + name +
                    " in plugins in its place."};
}

// When read_one is set, the fix is to delete the file or carry its changes over, not to move it.
// In the move advice, misnamed takes precedence over a .txt ending.
InstallWarning SettingsNotRead(const FoundSettings& s, bool read_one) {
  const std::string name = FileName(s.kind);
  std::string what =
      Printable(s.path) + ": the plug-ins will not read this file: they read plugins\\" + name +
      (s.misnamed ? ", and no other name" : "") + " under the game's working folder.";
  std::string move = "move it to plugins\\" + name + " in the game's folder";
  if (s.misnamed)
    move += ", named " + name;
  else if (HasTxtEnding(s.path, s.kind))
    move += ", without the .txt at the end";
  return {InstallWarningKind::kSettingsNotRead,
          {s.path},
          what,
          read_one ? "delete it, or carry what you changed in it over to plugins\\" + name + "."
                   : move + "."};
}

InstallWarning SettingsUnreadable(const FoundSettings& s) {
  return {InstallWarningKind::kSettingsWarning,
          {s.path},
          Printable(s.path) + " cannot be read: " + s.error + ".",
          "check that it is a file you can open in Notepad."};
}

// The summary is followed by each file warning's text. Fixes that are present are joined one per
// line, and the command that shows each line always comes last. The wording before the command
// depends on whether any fix came first.
InstallWarning SettingsWarns(const FoundSettings& s, const std::string& folder) {
  // Each step on a line of its own, so that no command runs into the next.
  std::string what = Printable(s.path) + ": " + s.summary;
  std::string fix;
  for (const FileWarning& v : s.file_warnings) {
    what += " " + v.what;
    if (!v.fix.empty()) fix += v.fix + "\n";
  }
  return {InstallWarningKind::kSettingsWarning,
          {s.path},
          what,
          fix + (fix.empty() ? "see which lines, and why, with: " : "To see each line: ") +
              CheckCommand(folder, s.path)};
}

namespace {

// --fix's files beside a settings file: its original, when kept, then the new
// ones.
std::vector<std::string> FixFiles(const std::string& original,
                                  const std::vector<std::string>& fresh) {
  // The original is left out when empty. Otherwise it comes before the new files.
  std::vector<std::string> files;
  if (!original.empty()) files.push_back(original);
  files.insert(files.end(), fresh.begin(), fresh.end());
  return files;
}

}  // namespace

InstallWarning OriginalLeft(const std::string& file, const std::string& original,
                            const std::vector<std::string>& fresh) {
  // With no new files the clause is empty. Otherwise it ends in a comma so that the next clause
  // joins it.
  const std::string delete_fresh =
      fresh.empty() ? "" : ", and delete " + Listed(PrintablePaths(fresh)) + ",";
  return {InstallWarningKind::kFixInterrupted, FixFiles(original, fresh),
          Printable(file) + " is missing, and " + Printable(original) +
              ", the original datcheck --fix keeps, is there: a --fix was stopped before it "
              "put the new file in place, so the plug-ins read no " +
              Printable(NamePart(file)) + " here.",
          "rename " + Printable(original) + " back to " + Printable(NamePart(file)) + delete_fresh +
              " then run datcheck --fix on it again if you want it converted."};
}

// fresh must not be empty, because its first entry is the one the fix renames. NamePart gives the
// name the renamed file takes.
InstallWarning NewFileLeft(const std::string& file, const std::vector<std::string>& fresh) {
  const std::vector<std::string> shown = PrintablePaths(fresh);
  return {InstallWarningKind::kFixInterrupted, fresh,
          Printable(file) + " is missing, and " + Listed(shown) +
              ", the new file datcheck --fix writes, is there: a --fix was stopped before it "
              "put the new file in place.",
          "rename " + shown[0] + " to " + Printable(NamePart(file)) + "."};
}

InstallWarning NewFileBeside(const std::string& file, const std::string& original,
                             const std::vector<std::string>& fresh) {
  const std::string shown = Listed(PrintablePaths(fresh));
  // Unlike NewFileLeft, the file the plug-ins read is still there, so the fix only deletes the
  // leftover.
  return {InstallWarningKind::kFixInterrupted, FixFiles(original, fresh),
          shown +
              " is the new file of a datcheck --fix that was stopped before "
              "it put it in place: " +
              Printable(file) +
              " is still the one the plug-ins read, and the leftover keeps --fix "
              "from working.",
          "delete " + shown + ", then run datcheck --fix again if you want."};
}

InstallWarning FolderNotLookedInto(const InstallReport::NotLookedInto& u) {
  return {InstallWarningKind::kFolderNotLookedInto,
          {u.path},
          Printable(u.path) + " could not be looked into (" + u.why +
              "): a DLL or settings file in it is not checked.",
          "let your user account read it (in Explorer: Properties, Security), then run datcheck "
          "again."};
}

InstallWarning StoppedAtLimit(const InstallReport& report) {
  // left may name fewer folders than folders_left counts, and the rest are summed up as a count.
  // For example, 3 listed out of 10 adds "7 more". left must not be empty, since its first folder
  // goes into the command.
  std::vector<std::string> shown = PrintablePaths(report.left);
  if (report.folders_left > report.left.size())
    shown.push_back(Thousands(report.folders_left - report.left.size()) + " more");
  const std::string check = CheckCommand(report.folder, report.left.front(), "--install ");
  return {InstallWarningKind::kStoppedAtLimit, report.left,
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
              check + "; or move what the game does not need out of its folder."};
}

InstallWarning NothingFound(const InstallReport& report) {
  // No files are attached. The wording depends on whether the walk stopped before reaching every
  // folder down to kInstallLevels.
  return {InstallWarningKind::kNothingFound,
          {},
          "Nothing of ours here: no plug-in DLL and no settings file in " +
              Printable(report.folder) +
              (report.stopped
                   ? " or in the folders below it that datcheck looked into"
                   : " or in its folders " + std::to_string(kInstallLevels) + " levels down") +
              ".",
          "install the plug-ins as INSTALL.md says; if your plug-in loader loads DLLs from "
          "another folder, run datcheck --install on that folder too."};
}

std::string NoProgramNote() {
  return "No program here is named as the game (Colvane... or .Colvane...) or the editor "
         "(EdColvane...), so which plug-ins fit cannot be checked. Is this the game's folder?";
}

std::string NoDllNote() {
  return "No plug-in DLL of ours here: if your loader loads plug-ins from another folder, run "
         "datcheck --install on that folder too.";
}

std::string LoaderFolderNote() {
  return "datcheck cannot know which folder your plug-in loader loads DLLs from (see the "
         "loader's instructions): it lists every copy of ours in this folder and the ones below "
         "it, and a copy where the loader does not look changes nothing.";
}

namespace {

// One entry per plug-in: its name, what it does and where its settings file goes. An empty
// settings path means the plug-in has no settings file. The first entry also serves as RoleOf's
// fallback.
constexpr PluginRole kPluginRoles[] = {
    {"reserve_names", "names the reserve teams in the game and the editor, from its settings file",
     "plugins\\reservenames.dat"},
    {"season_year_a",
     "sets the season start year in game build A and in the editor, from its settings file; "
     "never install it beside season_year_b.dll",
     "plugins\\season.dat"},
    {"season_year_b",
     "sets the season start year in game build B, from its settings file; never install it "
     "beside season_year_a.dll",
     "plugins\\season.dat"},
    {"char_tables", "gives the game character tables of its own", ""},
};

}  // namespace

const PluginRole& RoleOf(const FoundDll& d) {
  // A linear search by plug-in name through the table.
  for (const PluginRole& role : kPluginRoles)
    if (d.plugin == role.plugin) return role;
  return kPluginRoles[0];  // OurDll gives only the plug-ins' names
}

std::string Belongs(const FoundDll& d) {
  const PluginRole& role = RoleOf(d);
  std::string out =
      "put it in the folder your plug-in loader loads plug-ins from (see the "
      "loader's instructions), named " +
      d.plugin + ".dll";
  // settings is a plain C string, so it is wrapped to test for emptiness. With no settings file
  // the sentence ends after the DLL name.
  if (std::string(role.settings).empty()) return out + ".";
  return out + "; its settings file goes in the game's folder as " + role.settings + ".";
}

std::string DroppedDllFix(const FoundDll& dll) {
  // Only altered bytes give a fix. The empty string means "no fix", which JsonDroppedDll writes as
  // null with exit 0, and TextDll leaves out.
  return dll.bytes == DllBytes::kAltered ? ReplaceFromPackage(dll.plugin) : "";
}

}  // namespace datcheck
