// Checks a player's whole installation for datcheck --install. The
// game's folder is walked without following links to folders: first, and
// always whole, the folder itself and the folders loaders load plug-ins
// from (kLoaderFolders); then the rest, kInstallLevels folders down, up to a
// guard against a folder without end (kInstallEntryLimit). It looks for the
// programs the plug-ins act in, the DLLs of ours (known by their version
// resource, whatever their name) and the settings files wherever they lie.
// Each program gets the --game check, each settings file where the plug-ins
// read it the single-file check; the judging decides what is wrong between
// them and gathers what it found, and install_words words each warning.
// Nothing is changed, started or loaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datcheck/game.h"
#include "datcheck/settings.h"
#include "datcheck/settings_words.h"

namespace datcheck {

inline constexpr int kInstallLevels = 3;  // levels of folders below the one given
// The folders below the game's that plug-in loaders load from, letter case
// ignored: looked at right after the folder itself, and always whole.
inline constexpr const char* kLoaderFolders[] = {"mods", "plugins", "scripts"};
// A guard against a folder without end (a link loop through a mount, a
// runaway copy), far above what players keep in a game's folder (face
// packs run to a few hundred thousand files): the walk lists no further
// folder once it has looked at this many files and folders.
inline constexpr std::size_t kInstallEntryLimit = 2'000'000;
// Files that can hold a DLL of ours: ours are 20 to 40 KiB; a PE image with
// a version resource takes more than 512 bytes, and 4 MiB is far above any
// build of ours.
inline constexpr std::uint64_t kMinPluginBytes = 512;
inline constexpr std::uint64_t kMaxPluginBytes = 4u << 20;

// What the version resource of each shipped DLL says (cmake/version.rc.in):
// the ProductName CMake gives (PRODUCT_NAME), and the plug-in's name as
// InternalName.
extern const char* const kProductName;
inline constexpr const char* kPluginNames[] = {"reserve_names", "season_year_a", "season_year_b",
                                               "char_tables"};

using Version = std::array<std::uint16_t, 4>;  // major, minor, patch, build

// This datcheck's version, which the DLLs of its package carry too.
Version DatcheckVersion();
// "1.0.0", and the build after a fourth dot where it is not 0.
std::string VersionText(const Version& version);

// A program of the folder itself named as the game or the editor, with the
// --game check of every plug-in that acts in it.
struct FoundProgram {
  std::string path;  // relative to the folder, like every path below
  ProgramReport report;
};

// A DLL's bytes against those of this datcheck's own release (ReleaseDlls).
enum class DllBytes : std::uint8_t {
  kNotCompared,  // another version of ours: this datcheck knows only its own
  kIntact,       // the bytes of this release
  kAltered,      // our name and version, but not the bytes we shipped
};

// A DLL of ours.
struct FoundDll {
  std::string path;
  std::string plugin;          // its InternalName: "season_year_b"
  bool version_known = false;  // the resource has its fixed part
  Version version{};
  int compared = 0;      // against DatcheckVersion(): -1 older, 0 the same, 1 newer
  bool renamed = false;  // named other than plugin.dll
  // Known by its file name alone (plugin.dll): no version resource of ours,
  // which every DLL we shipped has.
  bool by_name = false;
  DllBytes bytes = DllBytes::kNotCompared;
  std::string sha256;  // of the file as found
  // Renamed so that no loader loads it (season_year_a.dll.bak, ...off, ~):
  // listed, but left out of every warning about what a loader loads.
  bool switched_off = false;
};

// What a loader makes of a file's name: one it may load (.dll, .asi), one a
// player gives a copy to switch it off (.bak, .off, .disabled, .old, .orig,
// .backup, .unused, ~ after the name), or neither, which is taken as loaded.
enum class LoaderName : std::uint8_t { kLoadable, kSwitchedOff, kOther };
LoaderName LoaderNameOf(const std::string& name);

// A file named as a settings file (also with .txt after the name).
struct FoundSettings {
  std::string path;
  FileKind kind = FileKind::kNames;
  bool read = false;     // plugins\NAME under the folder: where the plug-ins read it
  bool checked = false;  // read, or plugins\NAME.txt with no NAME beside it
  // A name the plug-ins never open but a player gives the file
  // (reserve_names.dat, season.txt, ...), in plugins\ or beside a DLL of
  // ours; kind is the file it stands for.
  bool misnamed = false;
  // checked: the single-file check's exit status, why the file cannot be
  // read, what the plug-ins take from it, and its file warnings.
  int status = 0;
  std::string error;
  std::string summary;
  std::vector<FileWarning> file_warnings;
};

// A DLL of ours by its version resource, whatever its name: path's file
// when it is one (its path is path, renamed against path's name).
std::optional<FoundDll> IdentifyDll(const std::string& path);

// What is wrong, worst first.
enum class InstallWarningKind : std::uint8_t {
  kBothSeasonDlls,       // both season DLLs where one loader gives a program both
  kDoesNotFit,           // a DLL of ours and a program here it does not fit
  kProgramUnreadable,    // a program named as the game or editor that is none
  kDllAltered,           // our name and version, but not the bytes we shipped
  kSamePluginTwice,      // two copies, or two versions
  kOtherVersion,         // older or newer than this datcheck, or of no version
  kPackageCopied,        // the package's folders, or all of it, inside the game's folder
  kSettingsNotRead,      // a settings file where the plug-ins do not read it
  kSettingsIsFolder,     // a folder where the plug-ins read a settings file
  kFixInterrupted,       // what a --fix that was stopped half-way leaves
  kSettingsWarning,      // one they read whose own check warns, or that cannot be read
  kFolderNotLookedInto,  // a folder below that cannot be listed
  kStoppedAtLimit,
  kNothingFound,  // no DLL of ours and no settings file
};

struct InstallWarning {
  InstallWarningKind kind;
  std::vector<std::string> files;  // what it is about
  std::string what;                // what is wrong, in a player's words
  std::string fix;                 // what to do
};

struct InstallReport {
  std::string folder;             // as given, or the folder chosen without one
  std::string error;              // why the folder cannot be read; then nothing else is set
  std::size_t entries = 0;        // files and folders looked at
  bool stopped = false;           // at the limit: folders left unlisted
  std::size_t folders_left = 0;   // stopped: how many folders it did not list
  std::vector<std::string> left;  // stopped: the first few of them
  std::vector<FoundProgram> programs;
  std::vector<FoundDll> dlls;
  std::vector<FoundSettings> settings;
  struct NotLookedInto {
    std::string path, why;
  };
  std::vector<NotLookedInto> not_looked_into;  // folders below that cannot be listed
  std::vector<std::string> links;              // links to folders, not followed
  // Found on the way, judged afterwards: folders named as a settings file,
  // --fix's files beside a settings file (NAME.orig, its new file), and the
  // package's INSTALL.md.
  std::vector<std::string> settings_folders, fix_files, package_guides;
  std::vector<InstallWarning> warnings;
  std::vector<std::string> notes;  // what it cannot tell, which is no warning
};

// Called now and then during the walk with the files and folders looked at
// so far.
using WalkProgress = std::function<void(std::size_t entries)>;

// Walks folder (UTF-8, as the player gave it) and judges what it finds, its
// "ANSI" settings files in code_page; limit is kInstallEntryLimit but for
// tests.
InstallReport CheckInstallation(const std::string& folder, std::size_t limit = kInstallEntryLimit,
                                const WalkProgress& progress = {}, const CodePage& code_page = {});

// Whether a file named name (of size bytes, or platform::kSizeUnknown) is
// opened to see whether it is a DLL of ours: not when its size rules that
// out, nor when its name ends as a picture, sound or video does (and holds
// no ".dll" or ".asi"): the files players keep by the hundred thousand.
bool MayBeOurDll(std::string_view name, std::uint64_t size);

// 0 nothing wrong, 1 warnings, 2 the folder cannot be read.
int ExitStatus(const InstallReport& report);

// The DLL of ours at path (a file of at most kMaxPluginBytes whose version
// resource names one of the plug-ins), as when found at relative.
std::optional<FoundDll> OurDll(const std::string& path, const std::string& relative);

// The folder holds a program named as the game or the editor.
bool HoldsGameOrEditor(const std::string& folder);

// What a DLL's bytes are to this datcheck (DllBytes), from the whole file.
void JudgeBytes(std::span<const std::uint8_t> bytes, FoundDll* dll);

}  // namespace datcheck
