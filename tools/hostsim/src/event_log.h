// What the program did, in the order it happened: the events (protection
// calls, stores into host memory, messages, calls of host routines, file
// opens) and the stores into pages whose protection forbade them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "address_space.h"
#include "hostsim/hostsim.h"

namespace hostsim {

class EventLog {
 public:
  explicit EventLog(const AddressSpace& memory) : memory_(memory) {}

  // Appends an event after the store still gathering, if any.
  void Add(Event event);
  // A store by an instruction: checked against the protection; logged when it
  // touches host memory. The stores of one instruction (seq, the same for
  // each iteration of a rep prefix) into adjacent bytes gather into one event.
  void InstructionStore(std::uint32_t address, std::uint32_t size, std::uint64_t value,
                        std::uint32_t pc, std::uint64_t seq);
  // A store an emulated API makes for the program (memcpy, an
  // out-parameter): checked and logged the same way, as one event.
  void ApiStore(std::uint32_t address, std::span<const std::uint8_t> bytes, std::uint32_t from,
                const std::string& api);
  // Ends the store still gathering (the run stopped, an API was entered).
  void Flush();
  // Drops a store left gathering by a run that was cut short.
  void DropPending() { pending_ = {}; }

  const std::vector<Event>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }
  const std::vector<Violation>& violations() const { return violations_; }

 private:
  void Check(std::uint32_t address, std::uint32_t size, std::uint32_t from, const std::string& by);
  bool TouchesHost(std::uint32_t address, std::uint32_t size) const;

  // A store of one instruction into host memory, still growing (a rep movs).
  struct PendingWrite {
    bool active = false;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> previous;
    std::uint64_t seq = 0;
    std::uint32_t from = 0;
  };

  const AddressSpace& memory_;
  std::vector<Event> events_;
  std::vector<Violation> violations_;
  PendingWrite pending_;
};

}  // namespace hostsim
