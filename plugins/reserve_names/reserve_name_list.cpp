/*
 * Keeps reserve-name entries in malloc'd storage and searches them by id. Growth starts at 16
 * entries and doubles, and a failed allocation leaves count and capacity as they were. Copy
 * assignment builds a full copy first, then swaps it in.
 */
#include "reserve_names/reserve_name_list.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

ReserveNameList::ReserveNameList(std::initializer_list<ReserveNameEntry> init) {
  if (!Reserve(init.size())) return;
  for (const ReserveNameEntry& entry : init) Append(entry);
}

ReserveNameList::ReserveNameList(const ReserveNameList& other) {
  if (!Reserve(other.count)) return;
  for (const ReserveNameEntry& entry : other) Append(entry);
}

ReserveNameList& ReserveNameList::operator=(const ReserveNameList& other) {
  if (this != &other) {
    // The move assignment swaps storage, so this list's old block ends up in copy and is freed by
    // copy's destructor.
    ReserveNameList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ReserveNameList::ReserveNameList(ReserveNameList&& other) noexcept
    : entries(other.entries), count(other.count), capacity(other.capacity) {
  other.entries = nullptr;
  other.count = other.capacity = 0;
}

ReserveNameList& ReserveNameList::operator=(ReserveNameList&& other) noexcept {
  std::swap(entries, other.entries);
  std::swap(count, other.count);
  std::swap(capacity, other.capacity);
  return *this;
}

ReserveNameList::~ReserveNameList() { std::free(entries); }

bool ReserveNameList::Reserve(std::size_t n) {
  if (n <= capacity) return true;
  // Keeps n * sizeof(ReserveNameEntry) from wrapping around.
  if (n > SIZE_MAX / sizeof(ReserveNameEntry)) return false;
  // realloc keeps the existing entries; when it fails, the old block and capacity stay as they
  // were.
  void* grown = std::realloc(entries, n * sizeof(ReserveNameEntry));
  if (grown == nullptr) return false;
  entries = static_cast<ReserveNameEntry*>(grown);
  capacity = n;
  return true;
}

bool ReserveNameList::MakeRoom() {
  // Growth example: capacity 0 becomes 16, then 16 becomes 32.
  return count < capacity || Reserve(capacity == 0 ? 16 : capacity * 2);
}

bool ReserveNameList::Append(const ReserveNameEntry& entry) {
  if (!MakeRoom()) return false;
  entries[count++] = entry;
  return true;
}

const char16_t* FindReserveEntry(const ReserveNameList& list, std::int32_t key) {
  // From the first entry to the last, eight ids a step: the entries are 132
  // bytes apart, so what the loop can save is its own counting and jumping.
  const ReserveNameEntry* e = list.entries;
  const ReserveNameEntry* const end = e + list.count;
  // With 19 entries, two blocks cover the first 16, and the tail loop checks the last 3.
  for (; end - e >= 8; e += 8) {
    if (e[0].id == key) return e[0].name;
    if (e[1].id == key) return e[1].name;
    if (e[2].id == key) return e[2].name;
    if (e[3].id == key) return e[3].name;
    if (e[4].id == key) return e[4].name;
    if (e[5].id == key) return e[5].name;
    if (e[6].id == key) return e[6].name;
    if (e[7].id == key) return e[7].name;
  }
  for (; e != end; ++e)
    if (e->id == key) return e->name;
  // An empty list reaches here at once, since end equals e.
  return nullptr;
}
