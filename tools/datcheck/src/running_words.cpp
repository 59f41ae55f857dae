#include "datcheck/running_words.h"

#include "datcheck/paths.h"

namespace datcheck {

const char* RunningWarningCode(RunningWarningKind kind) {
  switch (kind) {
    case RunningWarningKind::kBothSeasonDlls:
      return "both_season_dlls";
    case RunningWarningKind::kSamePluginTwice:
      return "same_plugin_twice";
    case RunningWarningKind::kValuesNotOurs:
      return "values_not_ours";
    case RunningWarningKind::kHookElsewhere:
      return "hook_elsewhere";
    case RunningWarningKind::kNotHooked:
      return "not_hooked";
    case RunningWarningKind::kNoneOfOurs:
      return "none_of_ours";
    case RunningWarningKind::kNotRead:
      return "not_read";
  }
  return "";
}

const char* PluginStateCode(PluginState state) {
  switch (state) {
    case PluginState::kInPlace:
      return "in_place";
    case PluginState::kValuesNotOurs:
      return "values_not_ours";
    case PluginState::kHookElsewhere:
      return "hook_elsewhere";
    case PluginState::kNotHooked:
      return "not_hooked";
    case PluginState::kNotRead:
      return "not_read";
    case PluginState::kDoesNothingHere:
      return "does_nothing_here";
  }
  return "";
}

std::string FileFolder(const std::string& path) {
  return platform::FolderOf(path, platform::kWindowsPathSeparators);
}

}  // namespace datcheck
