// Modules and the loader: maps a DLL, relocates it, binds its imports (the
// system DLLs' to the emulated ones, others to DLLs loaded from beside it),
// sets up its TLS and runs its start-up the way the Windows loader does; and
// what the process knows of its modules afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/image.h"

namespace hostsim {

struct ModuleRecord {
  Module info;
  Image image;                               // mapped bytes dropped after loading
  std::vector<std::uint32_t> tls_callbacks;  // absolute
};

class Loader {
 public:
  explicit Loader(Process::Impl& p);

  // A DLL: loaded, bound, started (TLS callbacks, entry point).
  LoadResult Load(const std::filesystem::path& path, std::optional<std::uint32_t> base,
                  int depth = 0);
  // A program (an EXE): loaded and bound, not started; it becomes what
  // GetModuleHandle(NULL) names. Its TLS callbacks are in its record.
  LoadResult LoadProgram(const std::filesystem::path& path, std::optional<std::uint32_t> base);
  // TLS callbacks, then the entry point, with the reason; the callbacks'
  // results go to callbacks when given.
  CallResult Notify(ModuleRecord& module, std::uint32_t reason, std::vector<CallResult>* callbacks);

  ModuleRecord* Find(std::uint32_t base);
  // By file name, ignoring case, ".dll" added when there is no extension.
  ModuleRecord* FindByName(std::string_view name);
  const ModuleRecord* Containing(std::uint32_t address) const;
  // The address of an export (0 for none or a forwarder).
  std::uint32_t ExportAddress(const ModuleRecord& m, const Export* e) const;
  // What GetModuleFileName reports for a handle (UTF-8, Windows form);
  // nullopt for an unknown handle.
  std::optional<std::string> ModulePath(std::uint32_t handle) const;
  // Counts a GetModuleFileName call; true when the configuration makes it fail.
  bool NextModulePathFails();

  const std::vector<Module>& modules() const { return infos_; }
  // GetModuleHandle(NULL): Config::exe_base, or the program's base.
  std::uint32_t exe_base() const { return exe_base_; }
  // The executable is elsewhere (a program's own image mapped as host memory).
  void SetExeBase(std::uint32_t base);
  bool has_program() const { return has_program_; }

 private:
  // Every step of a load but the start-up; the module's record on success.
  LoadResult Map(const std::filesystem::path& path, std::optional<std::uint32_t> base, int depth,
                 bool program);
  // The steps, each "" when it went well, else why the load fails.
  std::string ReadModuleImage(const std::filesystem::path& path, int depth, bool program,
                              Image* image);
  std::string ChooseBase(const std::filesystem::path& path, const Image& image,
                         std::optional<std::uint32_t> requested_base, std::uint32_t* base);
  std::string Relocate(const std::filesystem::path& path, Image& image, std::uint32_t base);
  void MapSections(const Image& image, std::uint32_t base);
  std::string BindImports(const std::filesystem::path& path, const Image& image, std::uint32_t base,
                          int depth);
  std::string SetUpTls(const Image& image, std::uint32_t base, ModuleRecord& record);

  Process::Impl& p_;
  std::vector<std::unique_ptr<ModuleRecord>> modules_;  // stable while loads recurse
  std::vector<Module> infos_;
  std::uint32_t next_tls_index_ = 0;
  int module_path_calls_ = 0;
  std::uint32_t exe_base_;
  bool has_program_ = false;
};

// A module name as the loader compares it: lower case, no directory, ".dll"
// added when there is no extension.
std::string NormalizeModuleName(std::string_view name);

}  // namespace hostsim
