// Words what --install found for a player: each warning, one routine for
// each shape it takes, with what is wrong and what to do (install.cpp
// decides what is wrong and gathers what it found: which files, which
// plug-in, which program it fits, the versions); the notes on what it
// cannot tell; the warnings' codes for --json; and what each plug-in does
// and where it belongs, for a DLL dropped on datcheck. Paths are relative to
// the folder checked, as the report keeps them.
#pragma once

#include <string>
#include <vector>

#include "datcheck/install.h"

namespace datcheck {

// Short names of the warnings, for --json.
const char* InstallWarningCode(InstallWarningKind kind);

// Both season DLLs (files) where a loader that loads one loads the other
// too; fitting: the season plug-in that fits the game here, "" when none or
// both do.
InstallWarning BothSeasonDlls(std::vector<std::string> files, const std::string& fitting);

// dll does not fit program, by program's check of its plug-in (check); fits:
// a program of the same kind here that it does fit, which the plug-ins take
// program for too.
InstallWarning FitsAnotherProgram(const FoundDll& dll, const FoundProgram& program,
                                  const PluginCheck& check, const FoundProgram& fits);
InstallWarning DoesNotFit(const FoundDll& dll, const FoundProgram& program,
                          const PluginCheck& check);
// A program named as the game or the editor that cannot be read as one.
InstallWarning ProgramUnreadable(const FoundProgram& program);

// A DLL with a plug-in's name but no version resource of ours (by_name), and
// one with our name and version but not the bytes we shipped.
InstallWarning NotOurDll(const FoundDll& dll);
InstallWarning DllAltered(const FoundDll& dll);

// plugin more than once (copies) where a loader may load it; current: the
// first copy of this datcheck's version, nullptr for none.
InstallWarning SamePluginTwice(const std::string& plugin,
                               const std::vector<const FoundDll*>& copies, const FoundDll* current);

// A plug-in here once, of another version than this datcheck's: none in its
// version resource, older, newer.
InstallWarning NoVersion(const FoundDll& dll);
InstallWarning OlderVersion(const FoundDll& dll);
InstallWarning NewerVersion(const FoundDll& dll);

// The package's folders inside the game's; files: the folder, then the DLLs
// of ours in it, and fitting as above. The unpacked package, with to_copy,
// the file names of its DLLs but the season ones. A "game build" folder,
// with dlls, the file names of the DLLs in it; WrongBuildFolder where the
// game here needs another season plug-in (needed) than the one it holds.
InstallWarning PackageCopied(std::vector<std::string> files, std::vector<std::string> to_copy,
                             const std::string& fitting);
InstallWarning BuildFolderCopied(std::vector<std::string> files,
                                 const std::vector<std::string>& dlls, const std::string& fitting);
InstallWarning WrongBuildFolder(std::vector<std::string> files,
                                const std::vector<std::string>& dlls, const std::string& needed);

// A folder where the plug-ins read a settings file of kind. files: the
// folder, then the settings files in it; inside: the one of kind right in
// it, "" for none.
InstallWarning SettingsIsFolder(std::vector<std::string> files, FileKind kind,
                                const std::string& inside);
// A settings file the plug-ins do not read; read_one: they read another of
// its kind here.
InstallWarning SettingsNotRead(const FoundSettings& settings, bool read_one);
// One they read (or its .txt) that cannot be read, and one whose check warns
// (with the command that shows its lines, for the file in folder).
InstallWarning SettingsUnreadable(const FoundSettings& settings);
InstallWarning SettingsWarns(const FoundSettings& settings, const std::string& folder);

// What a --fix stopped half-way leaves beside file (a settings file's
// path): original, the original it keeps ("" for none), and fresh, the new
// files it wrote. The original while file is missing (with new files or
// none); only new files while file is missing; new files beside file.
InstallWarning OriginalLeft(const std::string& file, const std::string& original,
                            const std::vector<std::string>& fresh);
InstallWarning NewFileLeft(const std::string& file, const std::vector<std::string>& fresh);
InstallWarning NewFileBeside(const std::string& file, const std::string& original,
                             const std::vector<std::string>& fresh);

// The walk: a folder below that could not be listed, the guard reached (with
// the folders left), nothing of ours in the report's folder.
InstallWarning FolderNotLookedInto(const InstallReport::NotLookedInto& folder);
InstallWarning StoppedAtLimit(const InstallReport& report);
InstallWarning NothingFound(const InstallReport& report);

// The notes: no program named as the game or the editor; settings files but
// no DLL of ours; which folder a loader loads from (always).
std::string NoProgramNote();
std::string NoDllNote();
std::string LoaderFolderNote();

// What each plug-in does, and the settings file it reads ("" for none).
struct PluginRole {
  const char* plugin;
  const char* does;
  const char* settings;
};

// The plug-in a DLL of ours is, and where it belongs.
const PluginRole& RoleOf(const FoundDll& dll);
std::string Belongs(const FoundDll& dll);

// What to do with a DLL of ours dropped on datcheck: "" when nothing is
// wrong with it, how to replace it when it is not the file we shipped.
std::string DroppedDllFix(const FoundDll& dll);

}  // namespace datcheck
