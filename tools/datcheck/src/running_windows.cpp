// Implements running_platform.h in datcheck.exe: the processes from a
// Toolhelp snapshot, each opened with PROCESS_QUERY_LIMITED_INFORMATION and
// PROCESS_VM_READ and nothing more; its modules from a Toolhelp snapshot of
// them, its memory through ReadProcessMemory. Nothing is written, nothing
// stopped.
#include <windows.h>
// windows.h first: tlhelp32.h builds on it.
#include <tlhelp32.h>

#include <memory>

#include "common/text.h"
#include "datcheck/running_platform.h"

namespace datcheck::platform {
namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
  return common::Utf16ToUtf8(std::u16string(text, text + length));
}

std::string Utf8(const wchar_t* text) { return Utf8(text, wcslen(text)); }

// Why a call about another process failed: OpenProcess answers
// ERROR_INVALID_PARAMETER for a process that has ended.
ProcessError Failed(ProcessStep step) {
  const DWORD code = GetLastError();
  return {step,
          code == ERROR_ACCESS_DENIED       ? ProcessErrorKind::kAccessDenied
          : code == ERROR_INVALID_PARAMETER ? ProcessErrorKind::kEnded
                                            : ProcessErrorKind::kOther,
          code};
}

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using SharedHandle = std::shared_ptr<void>;

// The process's modules, each by its file and its place in memory, from a
// Toolhelp snapshot of them: the system lists them for a process of the same
// user, where K32EnumProcessModulesEx would want the handle opened with
// PROCESS_QUERY_INFORMATION, more than datcheck asks for.
bool Modules(DWORD pid, std::vector<LoadedModule>* modules, std::optional<ProcessError>* error) {
  HANDLE snapshot = INVALID_HANDLE_VALUE;
  // A process that is just starting or loading a DLL answers ERROR_BAD_LENGTH:
  // asked again, it answers.
  for (int attempt = 0; attempt < 10 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snapshot == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
  }
  if (snapshot == INVALID_HANDLE_VALUE) {
    *error = Failed(ProcessStep::kListModules);
    return false;
  }
  const std::unique_ptr<void, HandleCloser> closer(snapshot);
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    modules->push_back(
        {Utf8(entry.szExePath),
         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry.modBaseAddr)),
         entry.modBaseSize});
  return true;
}

ProcessView View(DWORD pid, const std::string& name) {
  ProcessView view;
  view.pid = pid;
  view.path = name;
  HANDLE raw = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (raw == nullptr) {
    view.error = Failed(ProcessStep::kOpen);
    return view;
  }
  const SharedHandle process(raw, HandleCloser());
  wchar_t path[32768];
  DWORD length = 32768;
  if (QueryFullProcessImageNameW(raw, 0, path, &length)) view.path = Utf8(path, length);
  if (!Modules(pid, &view.modules, &view.error)) return view;
  view.read = [process](std::uint32_t address, std::size_t n, std::uint8_t* bytes) {
    SIZE_T got = 0;
    return ReadProcessMemory(process.get(), reinterpret_cast<const void*>(address), bytes, n,
                             &got) != 0 &&
           got == n;
  };
  return view;
}

}  // namespace

bool RunningPrograms(const std::function<bool(const std::string& name)>& wanted,
                     std::vector<ProcessView>* processes, ProcessError* error) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    *error = Failed(ProcessStep::kListProcesses);
    return false;
  }
  const std::unique_ptr<void, HandleCloser> closer(snapshot);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const std::string name = Utf8(entry.szExeFile);
    if (entry.th32ProcessID != GetCurrentProcessId() && wanted(name))
      processes->push_back(View(entry.th32ProcessID, name));
  }
  return true;
}

}  // namespace datcheck::platform
