// The words of what the platform seam (platform.h) reports: one place for
// both builds, so that the native build and datcheck.exe say the same where
// their systems word the common errors differently.
#pragma once

#include <cstring>
#include <string>

#include "datcheck/platform.h"

namespace datcheck {

// What every reader says of a folder given where a file belongs
// (platform::IsFolder).
inline constexpr char kFolderNotFile[] = "a folder, not a file";
// And of a pipe or a device (platform::IsPipeOrDevice).
inline constexpr char kDeviceNotFile[] = "a pipe or a device, not a file";

// Why a call failed, in a player's words: "not found", "access denied",
// "already exists", "the disk is full", "in use by another program", "not a
// folder"; else the system's own words (in datcheck.exe with the error's
// number: "The filename or extension is too long (Windows error 206)").
std::string ErrorText(const platform::SystemError& error);

// A change of path that failed ("cannot create PATH: access denied"); a
// rename names where to. In datcheck.exe a change refused for want of rights
// says how to get them.
std::string ChangeFailed(const platform::ChangeError& error, const std::string& path,
                         const std::string& to = {});

// Why a file was not read, in a player's words, for kFolder, kDevice,
// kCannotOpen and kCannotRead (error: their errno): "a folder, not a file",
// "cannot open: No such file or directory"; with it, "it is a folder, not a
// file", "cannot open it: ...". "" for the others, which each reader words.
inline std::string NotReadWhy(platform::FileRead read, int error, bool it = false) {
  switch (read) {
    case platform::FileRead::kFolder:
      return (it ? "it is " : "") + std::string(kFolderNotFile);
    case platform::FileRead::kDevice:
      return (it ? "it is " : "") + std::string(kDeviceNotFile);
    case platform::FileRead::kCannotOpen:
      return (it ? "cannot open it: " : "cannot open: ") + std::string(std::strerror(error));
    case platform::FileRead::kCannotRead:
      return (it ? "cannot read it: " : "cannot read: ") + std::string(std::strerror(error));
    case platform::FileRead::kRead:
    case platform::FileRead::kOtherStart:
    case platform::FileRead::kTooLarge:
      break;
  }
  return "";
}

}  // namespace datcheck
