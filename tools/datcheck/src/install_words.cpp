#include "datcheck/install_words.h"

namespace datcheck {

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

namespace {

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
  if (std::string(role.settings).empty()) return out + ".";
  return out + "; its settings file goes in the game's folder as " + role.settings + ".";
}

}  // namespace datcheck
