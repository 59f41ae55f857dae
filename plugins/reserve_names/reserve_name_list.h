// The two reserve-name lists (country patterns and fixed team names) that the
// names file fills and the host's routines search, and the search itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Capacity, in UTF-16 units with the terminator, of a stored name.
inline constexpr std::size_t kReserveNameCapacity = 64;

struct ReserveNameEntry {
  std::int32_t id;  // country number, or team number (the 32 bits as read)
  // The name up to its terminator; the reader leaves the units after the
  // terminator as they happen to be.
  char16_t name[kReserveNameCapacity];
};

// A growable sequence of entries, held by value in file order and written
// only while the file is loaded. It keeps its entries in malloc'd memory of
// its own so that running out of memory is a result, not an exception: the
// DLLs are built without exception support, which keeps the C++ run-time's
// unwinder, its exception pool and their imports out of the host.
struct ReserveNameList {
  ReserveNameEntry* entries = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  constexpr ReserveNameList() = default;
  ReserveNameList(std::initializer_list<ReserveNameEntry> init);
  ReserveNameList(const ReserveNameList& other);
  ReserveNameList& operator=(const ReserveNameList& other);
  ReserveNameList(ReserveNameList&& other) noexcept;
  ReserveNameList& operator=(ReserveNameList&& other) noexcept;
  ~ReserveNameList();

  // Appends a copy of entry; false, with the list unchanged, when no memory
  // is left for it.
  bool Append(const ReserveNameEntry& entry);
  bool Reserve(std::size_t n);
  // Room for one more entry at entries[count], grown as Append grows it (16
  // entries, then twice as many); false, with the list unchanged, when no
  // memory is left. The reader builds an entry there and then counts it.
  bool MakeRoom();
  void clear() { count = 0; }

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const ReserveNameEntry& operator[](std::size_t i) const { return entries[i]; }
  const ReserveNameEntry* begin() const { return entries; }
  const ReserveNameEntry* end() const { return entries + count; }
};

// The name of the first entry of list whose id equals key, or nullptr. The
// text stays where it is for as long as the list is not written.
const char16_t* FindReserveEntry(const ReserveNameList& list, std::int32_t key);
