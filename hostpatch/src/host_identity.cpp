/*
 * Identifies the host process from its executable name. GetHostExecutableName fetches the module
 * path through the platform and reduces it to the file name, without drive, directory or last
 * extension. The Is and Version functions then match that name against fixed prefixes, ignoring
 * ASCII case. Each public query fetches the path afresh, so each one makes its own
 * PlatformModulePath call.
 */
#include "hostpatch/host_identity.h"

#include "common/ascii.h"
#include "common/bounded_utf16.h"
#include "hostpatch/platform.h"

namespace hostpatch {

namespace {

constexpr char16_t kGamePrefix[] = u"Colvane";
constexpr char16_t kDottedGamePrefix[] = u".Colvane";
constexpr char16_t kEditorPrefix[] = u"EdColvane";
// Each length equals its prefix's unit count, and PrefixEqualsIgnoreCase compares exactly that
// many units.
constexpr std::size_t kGamePrefixLength = 7;
constexpr std::size_t kDottedGamePrefixLength = 8;
constexpr std::size_t kEditorPrefixLength = 9;

}  // namespace

void SplitFileName(const char16_t* path, char16_t* name, std::size_t capacity) {
  if (capacity == 0) return;
  const char16_t* start = path;
  if (path[0] != u'\0' && path[1] == u':') start = path + 2;  // drive
  for (const char16_t* p = start; *p != u'\0'; ++p)
    if (*p == u'\\' || *p == u'/') start = p + 1;
  const char16_t* end = start;
  while (*end != u'\0') ++end;
  for (const char16_t* p = end; p != start;) {
    --p;
    if (*p == u'.') {
      // C:\Games\Colvane.exe becomes Colvane, and a.b.c becomes a.b.
      end = p;  // only the last dot starts the extension
      break;
    }
  }
  common::BoundedUtf16 out{name, capacity};
  common::AppendRange(out, start, end);
  common::Terminate(out);
}

bool PrefixEqualsIgnoreCase(const char16_t* text, const char16_t* prefix, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // A text shorter than n meets its NUL and fails, so Colvan is not a game name.
    if (text[i] == u'\0' || prefix[i] == u'\0') return false;
    if (!common::EqualIgnoringAsciiCase(text[i], prefix[i])) return false;
  }
  return true;
}

bool GetHostExecutableName(char16_t* name) {
  char16_t path[kModulePathCapacity];
  if (PlatformModulePath(path, kModulePathCapacity) == 0) return false;
  // Forces a terminator even when the platform filled the buffer without one.
  path[kModulePathCapacity - 1] = u'\0';
  SplitFileName(path, name, kExecutableNameCapacity);
  return true;
}

bool IsGameName(const char16_t* name) {
  // These are prefix matches, so ColvaneLauncher also counts as a game name.
  return PrefixEqualsIgnoreCase(name, kGamePrefix, kGamePrefixLength) ||
         PrefixEqualsIgnoreCase(name, kDottedGamePrefix, kDottedGamePrefixLength);
}

bool IsEditorName(const char16_t* name) {
  return PrefixEqualsIgnoreCase(name, kEditorPrefix, kEditorPrefixLength);
}

bool EditorVersionOfName(const char16_t* name, char16_t* suffix) {
  if (!IsEditorName(name)) return false;
  common::BoundedUtf16 out{suffix, kEditorVersionCapacity};
  // The suffix is whatever follows the prefix: EdColvane2 gives 2, and EdColvane gives an empty
  // string.
  common::AppendText(out, name + kEditorPrefixLength);
  common::Terminate(out);
  return true;
}

bool IsGameHost() {
  char16_t name[kExecutableNameCapacity];
  return GetHostExecutableName(name) && IsGameName(name);
}

bool IsEditorHost() {
  char16_t name[kExecutableNameCapacity];
  return GetHostExecutableName(name) && IsEditorName(name);
}

bool GetEditorVersion(char16_t* suffix) {
  char16_t name[kExecutableNameCapacity];
  return GetHostExecutableName(name) && EditorVersionOfName(name, suffix);
}

}  // namespace hostpatch
