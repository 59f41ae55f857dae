// Host memory layouts for an emulated process: the layout files both hosts
// read (host_common/layout_file.h, format there), read with exceptions, and
// applied to a Process.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "host_common/layout_file.h"
#include "hostsim/hostsim.h"

namespace hostsim {

using Layout = host_common::Layout;
using LayoutEntry = host_common::LayoutEntry;

struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws LayoutError("line N: ...").
Layout ParseLayout(std::string_view text);
// Throws LayoutError("cannot read PATH" or "FILENAME: line N: ...").
Layout ReadLayoutFile(const std::filesystem::path& path);
// Maps every region first, then places routines, bytes and watches in file
// order. Throws LayoutError naming the line when the process refuses one.
void ApplyLayout(Process& process, const Layout& layout);

}  // namespace hostsim
