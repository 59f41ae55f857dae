// Executable paths and the host each one names, as the plug-ins must tell
// them: the game when the file name starts with "Colvane" or ".Colvane", the
// editor when it starts with "EdColvane" (ASCII letter case ignored), editor
// build 13 when exactly "13" follows that prefix. Shared by every suite that
// tells hosts apart, native and end-to-end.
#pragma once

#include <cstdint>

namespace test_support {

enum class HostKind : std::uint8_t { kGame, kEditor13, kEditorOther, kNone };

struct HostName {
  const char* path;  // UTF-8, as GetModuleFileName would report it
  HostKind kind;
  const char* editor_suffix;  // editors: what follows the nine-unit prefix
};

inline constexpr HostName kHostNames[] = {
    {"C:\\Games\\Colvane.exe", HostKind::kGame, nullptr},
    {"C:\\Games\\COLVANE2011.EXE", HostKind::kGame, nullptr},
    {"D:\\x\\.colvane.exe", HostKind::kGame, nullptr},
    {"C:\\Games\\Colvane.Demo.exe", HostKind::kGame, nullptr},
    {"C:Colvane.exe", HostKind::kGame, nullptr},
    {"/games/colvane", HostKind::kGame, nullptr},
    {"Colvane\u212A.exe", HostKind::kGame, nullptr},  // what follows the prefix is free
    {"C:\\Games\\EdColvane13.exe", HostKind::kEditor13, "13"},
    {"C:\\Games\\edcolvane13.exe", HostKind::kEditor13, "13"},
    {"C:\\Games\\EDCOLVANE13.EXE", HostKind::kEditor13, "13"},
    {"C:\\Games\\EdColvane14.exe", HostKind::kEditorOther, "14"},
    {"edcolvane13a.exe", HostKind::kEditorOther, "13a"},
    {"C:\\x/EDCOLVANE013.exe", HostKind::kEditorOther, "013"},
    {"C:\\Games\\EdColvane.exe", HostKind::kEditorOther, ""},
    {"C:\\Games\\EdColvane 13.exe", HostKind::kEditorOther, " 13"},
    {"C:\\Games\\EdColvane13.0.exe", HostKind::kEditorOther, "13.0"},
    {"C:\\Colvane\\Launcher.exe", HostKind::kNone, nullptr},
    {"C:\\Games\\MyColvane.exe", HostKind::kNone, nullptr},
    {"XColvane.exe", HostKind::kNone, nullptr},
    {"Colvan.exe", HostKind::kNone, nullptr},
    {"C:\\Games\\.EdColvane13.exe", HostKind::kNone, nullptr},
    {"EdColvan.exe", HostKind::kNone, nullptr},
    {"C:\\Games\\", HostKind::kNone, nullptr},
    {"", HostKind::kNone, nullptr},
    {"\u0130dColvane.exe", HostKind::kNone, nullptr},  // only A-Z fold
};

constexpr bool IsEditor(HostKind kind) {
  return kind == HostKind::kEditor13 || kind == HostKind::kEditorOther;
}

}  // namespace test_support
