// Which host a plug-in sits in, told from the executable's file name alone.
//
// Every test fetches the module path afresh; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostpatch {

// Capacity, in UTF-16 units with the terminator, of an executable name and of
// an editor version suffix.
inline constexpr std::size_t kExecutableNameCapacity = 256;
inline constexpr std::size_t kEditorVersionCapacity = 256;

// The file-name part of path: after the last '\' or '/' (and after a leading
// drive such as "C:"), up to but not including the last '.' of that part.
// Cut to capacity - 1 units (one less rather than split a surrogate pair);
// always terminated.
void SplitFileName(const char16_t* path, char16_t* name, std::size_t capacity);

// Compares the first n units of text and prefix, taking A-Z equal to a-z and
// every other unit exactly. The end of either string before n units is a
// difference, so a shorter text never matches.
bool PrefixEqualsIgnoreCase(const char16_t* text, const char16_t* prefix, std::size_t n);

// Fetches the module path and splits off the executable name into a buffer of
// kExecutableNameCapacity units. False, with name untouched, when the path
// cannot be obtained.
bool GetHostExecutableName(char16_t* name);

// The game: the name starts with "Colvane" or ".Colvane", case ignored.
bool IsGameName(const char16_t* name);
// The editor: the name starts with "EdColvane", case ignored.
bool IsEditorName(const char16_t* name);
// For an editor's name, copies what follows its nine-unit prefix (possibly
// empty, cut as SplitFileName cuts, to kEditorVersionCapacity - 1 units) into
// suffix and returns true; otherwise returns false and leaves suffix
// untouched.
bool EditorVersionOfName(const char16_t* name, char16_t* suffix);

// The same tests on the name of the process's own executable; false when the
// path cannot be obtained. The plug-ins tell their host by these; a checker
// of a program file asks the name tests above, so both follow one rule.
bool IsGameHost();
bool IsEditorHost();
// suffix holds kEditorVersionCapacity units.
bool GetEditorVersion(char16_t* suffix);

}  // namespace hostpatch
