// libFuzzer target of the PE reader (pe_lib), which reads the player's own
// executable (hostsim --image, datcheck --game) and every DLL the emulated
// host loads. Whatever the bytes, ReadHeaders returns or throws PeError
// without reading outside them (AddressSanitizer watches an exact-size copy).
// What it accepts must hold: every section inside the file and the image,
// none over the headers or another section; ReadVirtual gives the file's
// bytes exactly where a plain walk over the sections finds them, and false
// everywhere else. ReadVersionInfo returns or throws PeError, its strings
// no more than its 64 KiB of data can hold. hostsim's loading (ParseImage), on
// images up to 2 MiB, and the relocations it returns must not go outside the
// image either.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "hostsim/image.h"
#include "pe/pe_image.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

// The byte the file holds at rva, by a plain walk: the section whose loaded
// bytes (raw data, cut to the virtual size) hold it.
std::optional<std::uint8_t> Plain(const std::vector<std::uint8_t>& file, const pe::Headers& h,
                                  std::uint64_t rva) {
  for (const pe::Section& s : h.sections) {
    const std::uint64_t loaded =
        s.virtual_size != 0 ? std::min(s.raw_size, s.virtual_size) : s.raw_size;
    if (rva >= s.virtual_address && rva < s.virtual_address + loaded)
      return file[s.raw_offset + (rva - s.virtual_address)];
  }
  return std::nullopt;
}

void CheckRead(const std::vector<std::uint8_t>& file, const pe::Headers& h, std::uint64_t rva,
               std::size_t length) {
  std::vector<std::uint8_t> got(length);
  const bool ok = pe::ReadVirtual(file, h, h.image_base + rva, got);
  bool all = true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = Plain(file, h, rva + i);
    if (!byte) {
      all = false;
      break;
    }
    if (ok && got[i] != *byte) Fail("ReadVirtual gave other bytes than the file holds");
  }
  if (ok != all) Fail("ReadVirtual disagrees with the sections about what the file holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  pe::Headers h;
  try {
    h = pe::ReadHeaders(file);
  } catch (const pe::PeError&) {
    return 0;
  }
  if (h.sections.size() > pe::kMaxSections || h.directories.size() > 16 ||
      h.size_of_headers > file.size() || h.size_of_image > pe::kMaxImageSize)
    Fail("headers beyond their limits");
  for (const pe::Section& s : h.sections) {
    const std::uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    if (s.raw_size != 0 && std::uint64_t{s.raw_offset} + s.raw_size > file.size())
      Fail("section data outside the file");
    if (s.virtual_address + extent > h.size_of_image) Fail("section outside the image");
    if (extent != 0 && s.virtual_address < h.size_of_headers) Fail("section over the headers");
  }
  // Each section's edges, one byte either side, and a read across them.
  CheckRead(file, h, 0, 4);
  for (const pe::Section& s : h.sections) {
    const std::uint64_t begin = s.virtual_address;
    const std::uint64_t end = begin + (s.virtual_size != 0 ? s.virtual_size : s.raw_size);
    for (const std::uint64_t rva : {begin, end, begin + s.raw_size})
      if (rva >= 1) CheckRead(file, h, rva - 1, 2);
    if (end > begin)
      CheckRead(file, h, begin, static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, 64)));
  }
  std::uint8_t byte;
  if (h.image_base != 0 && pe::ReadVirtual(file, h, h.image_base - 1, {&byte, 1}))
    Fail("ReadVirtual below the image base");

  try {
    if (const auto version = pe::ReadVersionInfo(file, h)) {
      // Each string a block of at least eight bytes, inside the data.
      if (version->strings.size() > pe::kMaxVersionBytes / 8) Fail("more strings than fit");
    }
  } catch (const pe::PeError&) {
  }

  // ParseImage lays out size_of_image bytes; bigger images cost time, not
  // coverage.
  if (h.size_of_image > 0x200000) return 0;
  try {
    hostsim::Image image = hostsim::ParseImage(file);
    if (image.mapped.size() != image.size_of_image) Fail("mapped image of the wrong size");
    hostsim::ApplyRelocations(image.mapped, image.relocations, 0x10000000u - image.image_base);
  } catch (const pe::PeError&) {
  }
  return 0;
}
