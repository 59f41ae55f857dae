// The PE reader is pe_lib's now ("pe/pe_image.h", namespace pe); this name
// stays for the code that still includes it from here.
#pragma once

#include "pe/pe_image.h"

namespace hostsim {
namespace pe = ::pe;
}  // namespace hostsim
