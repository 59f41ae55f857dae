// Applying a layout to an emulated process: maps first, then the rest in file order.
#include "hostsim/layout.h"

namespace hostsim {

void ApplyLayout(Process& process, const Layout& layout) {
  // Two passes: the first applies only the map entries, the second all others in file order, so a
  // routine, bytes or watch line can come before the map that makes its pages exist.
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
        // A failure becomes a LayoutError carrying the entry's line; entries applied before it
        // stay applied.
        throw LayoutError("line " + std::to_string(e.line) + ": " + x.what());
      }
    }
  }
}

}  // namespace hostsim
