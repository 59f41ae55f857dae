// The file system as datcheck needs it, behind one small interface:
// platform_posix.cpp natively, platform_windows.cpp in datcheck.exe. Paths
// are UTF-8 on both sides of it.
#pragma once

#include <string>
#include <string_view>

namespace datcheck::platform {

// Between a folder and the name of what it holds.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// name inside folder ("" for the current one).
inline std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder.back() == kPathSeparator || folder.back() == '/')
    return folder + std::string(name);
  return folder + kPathSeparator + std::string(name);
}

// The path as the C library's fopen takes it, which is how the plug-ins'
// readers open a file: on Windows in the ANSI code page (or, for a name the
// code page cannot spell, the file system's short name); elsewhere as it is.
std::string OpenablePath(const std::string& path);

// Something is there: a file, a folder, a link (not followed, so a link to
// nowhere is something too).
bool Exists(const std::string& path);

// A folder stands at path (a link to one included). Asked before a file is
// opened: the C libraries answer a folder differently ("Is a directory",
// "Permission denied"), and the player should read one message everywhere.
bool IsFolder(const std::string& path);

// What every reader says of a folder given where a file belongs.
inline constexpr char kFolderNotFile[] = "a folder, not a file";

// Creates path, which must not exist yet (a link there is not followed),
// writes bytes into it and makes them durable. On failure removes what it
// created and says why.
bool CreateNewFile(const std::string& path, std::string_view bytes, std::string* why);

// Renames from to to, which must not exist yet; links are moved, not
// followed.
bool RenameNew(const std::string& from, const std::string& to, std::string* why);

// Removes the file at path (a link, not what it points to).
void RemoveFile(const std::string& path);

}  // namespace datcheck::platform
