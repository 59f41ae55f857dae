#include "datcheck/file_errors.h"

namespace datcheck {

std::string ErrorText(const platform::SystemError& error) {
  using platform::ErrorKind;
  switch (error.kind) {
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kAccessDenied:
      return "access denied";
    case ErrorKind::kAlreadyExists:
      return "already exists";
    case ErrorKind::kDiskFull:
      return "the disk is full";
    case ErrorKind::kInUse:
      return "in use by another program";
    case ErrorKind::kNotAFolder:
      return "not a folder";
    case ErrorKind::kFolderNotWritable:
      return "its folder cannot be written to (" + error.text + ")";
    case ErrorKind::kReadOnlyFile:
      return "the file is read-only (in Explorer, Properties, clear \"Read-only\")";
    case ErrorKind::kOther:
      break;
  }
  if (!platform::kWindows) return error.text;
  const std::string number = "Windows error " + std::to_string(error.code);
  return error.text.empty() ? number : error.text + " (" + number + ")";
}

std::string ChangeFailed(const platform::ChangeError& error, const std::string& path,
                         const std::string& to) {
  const char* what = error.step == platform::Step::kCreate  ? "cannot create "
                     : error.step == platform::Step::kWrite ? "cannot write "
                                                            : "cannot rename ";
  std::string why = what + path + ": " + ErrorText(error.cause);
  // A change refused for want of rights is most often a game under Program
  // Files: datcheck asks for no more rights than the player has (its manifest
  // says asInvoker), so Windows does not redirect the write into the
  // VirtualStore, where the plug-ins would never look.
  if (platform::kWindows && error.cause.kind == platform::ErrorKind::kAccessDenied)
    why +=
        " (Windows lets only an administrator change files in a folder such as Program Files: "
        "run datcheck from a folder you own, or as administrator)";
  if (error.step == platform::Step::kRename) why += " (to " + to + ")";
  return why;
}

}  // namespace datcheck
