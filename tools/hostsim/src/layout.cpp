// Layouts in the emulated process: the shared reader's faults as
// LayoutError, and a layout applied to a Process, maps first.
#include "hostsim/layout.h"

#include <string>

namespace hostsim {

Layout ParseLayout(std::string_view text) {
  Layout layout;
  std::string error;
  // The shared parser's error text becomes the LayoutError message unchanged.
  if (!host_common::ParseLayout(text, &layout, &error)) throw LayoutError(error);
  return layout;
}

Layout ReadLayoutFile(const std::filesystem::path& path) {
  Layout layout;
  std::string error;
  if (!host_common::ReadLayoutFile(path, &layout, &error)) throw LayoutError(error);
  return layout;
}

void ApplyLayout(Process& process, const Layout& layout) {
  // Pass 0 applies only map entries and pass 1 everything else. Routines, bytes and watches can
  // therefore target regions mapped by entries that come later in the file.
  for (int pass = 0; pass < 2; ++pass) {
    for (const LayoutEntry& e : layout.entries) {
      if ((pass == 0) != (e.kind == LayoutEntry::kMap)) continue;
      try {
        switch (e.kind) {
          case LayoutEntry::kMap:
            process.MapHost(e.address, e.length, e.protection, e.fill);
            break;
          case LayoutEntry::kRoutine:
            process.PlaceConstantRoutine(e.address, e.value, e.pop);
            break;
          case LayoutEntry::kBytes:
            process.WriteMemory(e.address, e.bytes);
            break;
          case LayoutEntry::kWatch:
            process.WatchRoutine(e.address);
            break;
        }
      } catch (const std::exception& x) {
        // The first failing entry stops the rest and its line number prefixes the message. Entries
        // already applied stay in effect.
        throw LayoutError("line " + std::to_string(e.line) + ": " + x.what());
      }
    }
  }
}

}  // namespace hostsim
