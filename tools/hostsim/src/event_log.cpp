/*
 * Records events in execution order, together with stores that broke page protection. Every store
 * is first checked against the protection of each page it covers. Only stores that reach host
 * pages become write events. Instruction stores with the same seq into adjacent bytes gather in
 * pending_, growing up or down. pending_ becomes an event when a store does not fit, when Add is
 * called, or when Flush is called.
 */
#include "event_log.h"

#include <utility>

#include "common/page_protection.h"

namespace hostsim {

void EventLog::Add(Event event) {
  // Flushes first, so a gathered store that happened earlier stays ahead of this event.
  Flush();
  events_.push_back(std::move(event));
}

void EventLog::Check(std::uint32_t address, std::uint32_t size, std::uint32_t from,
                     const std::string& by) {
  // Walks each page the store covers. Unmapped pages are left to the engine's fault.
  std::uint32_t page = address & ~(kPageSize - 1);
  for (std::uint64_t n = PageCount(address, size); n > 0; --n, page += kPageSize) {
    const PageEntry e = memory_.Page(page);
    if (e.region == Region::kNone) continue;  // the emulator faults on it
    if (!common::IsWritableProtection(e.protection)) {
      violations_.push_back({address, size, e.protection, from, by});
      // One violation per store, at the first page that forbids writing.
      return;
    }
  }
}

bool EventLog::TouchesHost(std::uint32_t address, std::uint32_t size) const {
  // Tests only the pages of the first and last byte.
  return memory_.Page(address).region == Region::kHost ||
         memory_.Page(address + size - 1).region == Region::kHost;
}

void EventLog::InstructionStore(std::uint32_t address, std::uint32_t size, std::uint64_t value,
                                std::uint32_t pc, std::uint64_t seq) {
  Check(address, size, pc, "");
  if (!TouchesHost(address, size)) return;
  std::vector<std::uint8_t> bytes(size, 0);
  // Unicorn passes the value as at most 8 bytes, least significant first.
  for (std::uint32_t i = 0; i < size && i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  // The hook runs before the store: memory still holds the bytes before
  // (unless part of it is unmapped, and the store faults).
  std::vector<std::uint8_t> previous;
  if (memory_.IsMapped(address, size)) previous = memory_.Read(address, size);
  if (pending_.active && pending_.seq == seq) {
    // Upward growth: with 4 bytes pending at 0x100, a store at 0x104 appends.
    if (address == pending_.address + pending_.bytes.size()) {
      pending_.bytes.insert(pending_.bytes.end(), bytes.begin(), bytes.end());
      pending_.previous.insert(pending_.previous.end(), previous.begin(), previous.end());
      return;
    }
    // With 4 bytes pending at 0x100, a 4-byte store at 0xFC is prepended, and the event then
    // starts at 0xFC.
    if (address + size == pending_.address) {  // a rep store running downwards
      pending_.bytes.insert(pending_.bytes.begin(), bytes.begin(), bytes.end());
      pending_.previous.insert(pending_.previous.begin(), previous.begin(), previous.end());
      pending_.address = address;
      return;
    }
  }
  // Any store that does not extend the pending one ends it and starts a new one.
  Flush();
  pending_ = {true, address, std::move(bytes), std::move(previous), seq, pc};
}

void EventLog::ApiStore(std::uint32_t address, std::span<const std::uint8_t> bytes,
                        std::uint32_t from, const std::string& api) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  Check(address, n, from, api);
  if (!TouchesHost(address, n)) return;
  Event e;
  e.type = EventType::kWrite;
  e.address = address;
  e.bytes.assign(bytes.begin(), bytes.end());
  e.before = memory_.Read(address, n);  // not stored yet
  e.api = api;
  e.from = from;
  Add(std::move(e));
}

void EventLog::Flush() {
  if (!pending_.active) return;
  Event e;
  e.type = EventType::kWrite;
  e.address = pending_.address;
  e.bytes = std::move(pending_.bytes);
  e.before = std::move(pending_.previous);
  e.from = pending_.from;
  // Resetting marks pending_ inactive, so a later Flush adds nothing.
  pending_ = {};
  events_.push_back(std::move(e));
}

}  // namespace hostsim
