/*
 * Backs the platform operations with a model kept in one static State: pages keyed by page number,
 * an ordered event log and the module-path settings. Lifts and restores go through Protect, which
 * follows VirtualProtect's all-or-nothing rule. Both stores go through Store, which writes only
 * the bytes on writable pages and counts a violation otherwise. Each Platform call appends exactly
 * one Event, while Peek and Poke touch memory without logging. Reset replaces the whole State.
 */
#include "hostpatch/sim_host.h"

#include <algorithm>
#include <array>
#include <map>

#include "common/bounded_utf16.h"

namespace hostpatch::sim {
namespace {

struct Page {
  std::uint32_t protection;
  std::array<std::uint8_t, kPageSize> bytes;
};

struct State {
  std::map<std::uint32_t, Page> pages;  // by page number
  std::vector<Event> events;
  std::optional<std::u16string> module_path = u"C:\\Games\\Colvane.exe";
  int module_path_calls = 0;
  // 0 never fails; otherwise every call whose number is at or past this value returns 0.
  int fail_module_path_from = 0;
  // Counts stores, not bytes: a four-byte store that hits two bad bytes adds one.
  int violations = 0;
};

// A function-local static, so it exists on first use and every function here shares it.
State& S() {
  static State state;
  return state;
}

Event MakeEvent(EventKind kind, HostAddress address = 0, std::uint32_t length = 0,
                std::uint32_t protection = 0, std::uint32_t previous = 0, bool ok = true) {
  Event e;
  e.kind = kind;
  e.address = address;
  e.length = length;
  e.protection = protection;
  e.previous = previous;
  e.ok = ok;
  return e;
}

std::uint32_t PageOf(HostAddress address) { return address / kPageSize; }

// The page numbers that hold at least one byte of the range.
std::vector<std::uint32_t> PagesOf(HostAddress address, std::uint32_t length) {
  std::vector<std::uint32_t> pages;
  // An empty range still names the page holding address, so a zero-length lift checks one page.
  if (length == 0) length = 1;
  // Computed in 64 bits so the end cannot wrap: 0x0FFF with length 2 gives last page 1, so pages 0
  // and 1 are returned, and the 0xFFFFF cap stops at the top page of the 32-bit space.
  const std::uint64_t last = (std::uint64_t{address} + length - 1) / kPageSize;
  for (std::uint64_t p = PageOf(address); p <= last && p <= 0xFFFFF; ++p)
    pages.push_back(static_cast<std::uint32_t>(p));
  return pages;
}

// VirtualProtect's rules: every page changes, the first page's old value is
// reported, and a range with any unmapped page is refused as a whole.
bool Protect(HostAddress address, std::uint32_t length, std::uint32_t protection,
             std::uint32_t* previous) {
  auto pages = PagesOf(address, length);
  // Every page is checked before any changes, so a refused range keeps all protections as they
  // were and leaves previous untouched.
  for (auto p : pages)
    if (!S().pages.count(p)) return false;
  *previous = S().pages[pages.front()].protection;
  for (auto p : pages) S().pages[p].protection = protection;
  return true;
}

void Store(HostAddress address, const std::uint8_t* bytes, std::uint32_t length) {
  Event e = MakeEvent(EventKind::kStore, address, length);
  e.bytes.assign(bytes, bytes + length);
  for (std::uint32_t i = 0; i < length; ++i) {
    // address + i wraps in 32-bit arithmetic, so a store running past 0xFFFFFFFF continues at page
    // 0.
    auto it = S().pages.find(PageOf(address + i));
    if (it == S().pages.end() || !common::IsWritableProtection(it->second.protection)) {
      // Only the bad byte is skipped; the others still land, and the event keeps every byte as it
      // was asked.
      e.ok = false;
      continue;
    }
    it->second.bytes[(address + i) % kPageSize] = bytes[i];
  }
  if (!e.ok) ++S().violations;
  S().events.push_back(std::move(e));
}

}  // namespace

void Reset() { S() = State{}; }

void MapPages(HostAddress address, std::uint32_t length, std::uint32_t protection,
              std::uint8_t fill) {
  for (auto p : PagesOf(address, length)) {
    Page page{protection, {}};
    page.bytes.fill(fill);
    S().pages[p] = page;
  }
}

bool IsMapped(HostAddress address) { return S().pages.count(PageOf(address)) != 0; }

std::uint32_t PageProtection(HostAddress address) {
  auto it = S().pages.find(PageOf(address));
  return it == S().pages.end() ? 0 : it->second.protection;
}

std::uint8_t PeekByte(HostAddress address) {
  auto it = S().pages.find(PageOf(address));
  return it == S().pages.end() ? 0 : it->second.bytes[address % kPageSize];
}

std::uint32_t PeekDword(HostAddress address) {
  std::uint32_t v = 0;
  // Little-endian: bytes 78 56 34 12 from address upward give 0x12345678, and unmapped bytes read
  // as 0.
  for (int i = 3; i >= 0; --i) v = (v << 8) | PeekByte(address + static_cast<std::uint32_t>(i));
  return v;
}

void PokeBytes(HostAddress address, const void* bytes, std::uint32_t length) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t i = 0; i < length; ++i) {
    auto it = S().pages.find(PageOf(address + i));
    // Bytes that fall on unmapped pages are dropped silently.
    if (it != S().pages.end()) it->second.bytes[(address + i) % kPageSize] = b[i];
  }
}

void SetModulePath(std::optional<std::u16string> path) { S().module_path = std::move(path); }
void FailModulePathFromCall(int n) { S().fail_module_path_from = n; }
int ModulePathCalls() { return S().module_path_calls; }
const std::vector<Event>& Events() { return S().events; }
int Violations() { return S().violations; }

std::vector<Event> EventsOf(EventKind kind) {
  std::vector<Event> out;
  std::copy_if(S().events.begin(), S().events.end(), std::back_inserter(out),
               [kind](const Event& e) { return e.kind == kind; });
  return out;
}

}  // namespace hostpatch::sim

namespace hostpatch {

bool PlatformLift(HostAddress address, std::uint32_t length, std::uint32_t* previous) {
  std::uint32_t old = 0;
  const bool ok = sim::Protect(address, length, kPageExecuteReadWrite, &old);
  // On refusal previous is left unchanged and the event logs old as 0, since Protect returns
  // before setting it.
  if (ok) *previous = old;
  sim::S().events.push_back(
      sim::MakeEvent(sim::EventKind::kLift, address, length, kPageExecuteReadWrite, old, ok));
  return ok;
}

void PlatformRestore(HostAddress address, std::uint32_t length, std::uint32_t previous) {
  std::uint32_t scratch = 0;
  const bool ok = sim::Protect(address, length, previous, &scratch);
  // The event's previous field holds the protection the range had just before this restore, or 0
  // when refused.
  sim::S().events.push_back(
      sim::MakeEvent(sim::EventKind::kRestore, address, length, previous, scratch, ok));
}

void PlatformStoreByte(HostAddress address, std::uint8_t value) { sim::Store(address, &value, 1); }

void PlatformStoreDword(HostAddress address, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  sim::Store(address, bytes, 4);
}

std::uint32_t PlatformModulePath(char16_t* buffer, std::uint32_t capacity) {
  auto& s = sim::S();
  // Counted and logged before any failure check, so failing calls still show in Events and
  // ModulePathCalls.
  ++s.module_path_calls;
  s.events.push_back(sim::MakeEvent(sim::EventKind::kModulePath));
  const bool failing =
      s.fail_module_path_from > 0 && s.module_path_calls >= s.fail_module_path_from;
  if (!s.module_path || failing || capacity == 0) return 0;
  // As on Windows: the path as the system gives it into kModulePathCapacity
  // units, cut to fit with surrogate pairs kept whole.
  common::BoundedUtf16 out{buffer, std::min(capacity, kModulePathCapacity)};
  common::AppendRange(out, s.module_path->data(), s.module_path->data() + s.module_path->size());
  return static_cast<std::uint32_t>(common::Terminate(out));
}

void PlatformShowMessageA(const char* text, const char* caption) {
  sim::Event e = sim::MakeEvent(sim::EventKind::kMessage);
  // Going through unsigned char maps each byte to the code unit of equal value, so 0xE9 becomes
  // U+00E9 rather than a sign-extended unit.
  for (const char* p = text; *p; ++p) e.text.push_back(static_cast<unsigned char>(*p));
  for (const char* p = caption; *p; ++p) e.caption.push_back(static_cast<unsigned char>(*p));
  sim::S().events.push_back(std::move(e));
}

void PlatformShowMessageW(const char16_t* text, const char16_t* caption) {
  sim::Event e = sim::MakeEvent(sim::EventKind::kMessage);
  e.text = text;
  e.caption = caption;
  e.wide = true;
  sim::S().events.push_back(std::move(e));
}

}  // namespace hostpatch
