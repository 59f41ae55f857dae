// msvcrt.dll: the C run-time functions and variables MinGW code imports
// (cdecl, the caller pops). Files read through the emulated current
// directory, the heap is the emulator's, console output is collected.
//
// Each function's prototype, as msvcrt documents it, stands above its row,
// and its body names the arguments as the prototype does (the int c of
// memset, memchr, strchr, ungetc, fputc and putchar as ch: c is the call).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "apis.h"
#include "common/text.h"
#include "format.h"
#include "process_impl.h"

namespace hostsim {
namespace {

using common::Hex8;

constexpr std::uint32_t kFileStructSize = 32;  // msvcrt's FILE
constexpr std::uint32_t kIobCount = 20;
constexpr int kEof = -1;

// msvcrt errno values.
constexpr std::uint32_t kEnoent = 2;
constexpr std::uint32_t kEbadf = 9;
constexpr std::uint32_t kEnomem = 12;
constexpr std::uint32_t kEacces = 13;
constexpr std::uint32_t kEinval = 22;
constexpr std::uint32_t kErange = 34;

std::uint32_t Signed(std::int32_t v) { return static_cast<std::uint32_t>(v); }
int Sign(int v) { return (v > 0) - (v < 0); }

std::uint32_t Iob(Process::Impl& p) { return p.system.Object("msvcrt.dll!_iob"); }
std::uint32_t ErrnoAddress(Process::Impl& p) { return p.system.Object("msvcrt.dll!<errno>"); }
void SetErrno(Process::Impl& p, std::uint32_t value) { p.memory.WriteU32(ErrnoAddress(p), value); }

// ---- Heap -----------------------------------------------------------------

// free(memblock), also as realloc(memblock, 0) does it.
std::uint32_t Free(ApiCall& c, std::uint32_t memblock) {
  if (memblock != 0 && !c.p.heap.Free(memblock))
    c.Fault("free of " + Hex8(memblock) + ", which the heap did not give out (or freed already)");
  return 0;
}

// ---- Memory and strings ---------------------------------------------------

// memcpy and memmove (dest, src, count): one checked store, logged as one
// event in host memory.
std::uint32_t Memcpy(ApiCall& c) {
  const std::uint32_t dest = c.Arg(0), src = c.Arg(1), count = c.Arg(2);
  c.Write(dest, c.p.memory.Read(src, count));
  return dest;
}

// ---- Numbers --------------------------------------------------------------

// ---- Files ----------------------------------------------------------------

bool IsStdStream(Process::Impl& p, std::uint32_t fp) {
  const std::uint32_t iob = Iob(p);
  return fp >= iob && fp < iob + 3 * kFileStructSize && (fp - iob) % kFileStructSize == 0;
}

// The open file behind a FILE*; the standard streams have none.
OpenFile* FileOf(ApiCall& c, std::uint32_t fp) {
  if (IsStdStream(c.p, fp)) return nullptr;
  OpenFile* f = c.p.files.Find(fp);
  if (f == nullptr) c.Fault("FILE* " + Hex8(fp) + " is not an open file");
  return f;
}

int GetByte(OpenFile& f) {
  if (f.ungot >= 0) return std::exchange(f.ungot, -1);
  if (f.pos >= f.data.size()) {
    f.eof = true;
    return kEof;
  }
  const std::uint8_t b = f.data[f.pos++];
  if (f.text) {
    if (b == 0x1A) {  // Ctrl-Z ends a text-mode file for good
      --f.pos;
      f.eof = true;
      return kEof;
    }
    if (b == '\r' && f.pos < f.data.size() && f.data[f.pos] == '\n') {
      ++f.pos;
      return '\n';
    }
  }
  return b;
}

// Up to n bytes as GetByte gives them.
std::vector<std::uint8_t> GetBytes(OpenFile& f, std::uint64_t n) {
  std::vector<std::uint8_t> got;
  while (got.size() < n) {
    const int b = GetByte(f);
    if (b == kEof) break;
    got.push_back(static_cast<std::uint8_t>(b));
  }
  return got;
}

// fopen and _wfopen: read modes only (the emulated files are read-only);
// text unless "b", as with _fmode 0. Every call is an event.
std::uint32_t Open(ApiCall& c, const char* api, const std::string& path, const std::string& mode) {
  Process::Impl& p = c.p;
  Event e;
  e.type = EventType::kFile;
  e.api = api;
  e.path = path;
  e.mode = mode;
  e.from = c.ReturnAddress();
  const char kind = mode.empty() ? '\0' : mode[0];
  std::uint32_t fp = 0;
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    SetErrno(p, kEinval);
  } else if (kind != 'r') {
    SetErrno(p, kEacces);
  } else {
    const FileSystem::Resolved r = p.files.Resolve(path);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (r.kind == FileSystem::Resolved::kFile) bytes = p.files.Read(path);
    if (r.kind == FileSystem::Resolved::kDirectory) {
      SetErrno(p, kEacces);
    } else if (!bytes) {
      SetErrno(p, kEnoent);
    } else {
      fp = p.heap.Allocate(kFileStructSize, true);
      OpenFile f;
      f.data = std::move(*bytes);
      f.text = mode.find('b') == std::string::npos;
      f.fd = p.files.NewDescriptor();
      p.memory.WriteU32(fp + 12, 0x0001);  // _flag: _IOREAD
      p.memory.WriteU32(fp + 16, static_cast<std::uint32_t>(f.fd));
      p.files.Open(fp, std::move(f));
    }
  }
  e.ok = fp != 0;
  p.log.Add(std::move(e));
  return fp;
}

// Output goes to the console for stdout and stderr, with CR LF for LF in
// text mode; writing to stdin or a file (read-only) sets the stream's error.
bool Output(ApiCall& c, std::uint32_t fp, std::string_view text) {
  if (IsStdStream(c.p, fp) && fp != Iob(c.p)) {
    const int fd = static_cast<int>((fp - Iob(c.p)) / kFileStructSize);
    if (!c.p.crt.text_mode[fd]) {
      c.p.files.WriteConsole(fd, text);
      return true;
    }
    std::string translated;
    for (const char ch : text) {
      if (ch == '\n') translated.push_back('\r');
      translated.push_back(ch);
    }
    c.p.files.WriteConsole(fd, translated);
    return true;
  }
  if (OpenFile* f = FileOf(c, fp)) f->error = true;
  return false;
}

std::uint32_t Stdout(Process::Impl& p) { return Iob(p) + kFileStructSize; }

// fgetc and getc (stream).
std::uint32_t Fgetc(ApiCall& c) {
  const std::uint32_t stream = c.Arg(0);
  OpenFile* f = FileOf(c, stream);
  return Signed(f == nullptr ? kEof : GetByte(*f));  // stdin is at end of file
}

// _setmode(fd, mode): text (0x4000) or binary (0x8000) for the standard
// streams and open files; the mode before, or -1 with errno.
std::uint32_t Setmode(ApiCall& c) {
  constexpr std::uint32_t kText = 0x4000, kBinary = 0x8000;
  const auto fd = static_cast<std::int32_t>(c.Arg(0));
  const std::uint32_t mode = c.Arg(1);
  bool* text = nullptr;
  if (fd >= 0 && fd < 3) {
    text = &c.p.crt.text_mode[fd];
  } else if (OpenFile* f = c.p.files.FindDescriptor(fd)) {
    text = &f->text;
  } else {
    SetErrno(c.p, kEbadf);
    return Signed(-1);
  }
  if (mode != kText && mode != kBinary) {
    SetErrno(c.p, kEinval);
    return Signed(-1);
  }
  const std::uint32_t before = *text ? kText : kBinary;
  *text = mode == kText;
  return before;
}

// __getmainargs and __wgetmainargs (_Argc, _Argv, _Env, _DoWildCard,
// _StartInfo): the command line's arguments as they were given (no wildcard
// expansion), and an empty environment.
std::uint32_t MainArgs(ApiCall& c, bool wide) {
  const std::uint32_t _Argc = c.Arg(0), _Argv = c.Arg(1), _Env = c.Arg(2);
  const CommandLine& line = c.p.Arguments();
  c.WriteU32(_Argc, line.argc);
  c.WriteU32(_Argv, wide ? line.wargv : line.argv);
  c.WriteU32(_Env, line.environment);
  return 0;
}

// The address of one of msvcrt's variables, for its __p_ accessor.
std::uint32_t Variable(ApiCall& c, const char* name) {
  return c.p.system.Resolve(c.p, "msvcrt.dll", name, false);
}

// ---- Run-time plumbing ----------------------------------------------------

// A static buffer of the data area holding text, made once per key.
std::uint32_t StaticString(Process::Impl& p, const std::string& key, std::string_view text) {
  std::uint32_t& at = p.system.Object(key);
  if (at == 0) {
    at = p.system.DataAlloc(static_cast<std::uint32_t>(text.size() + 1));
    p.memory.Write(at, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  return at;
}

std::uint32_t Nothing(ApiCall&) { return 0; }

// A block from the heap; a refusal sets ENOMEM and is a kHeap event, as a
// Windows process would most often have been given the memory.
std::uint32_t HeapAllocate(ApiCall& c, std::uint32_t size, bool zero) {
  const std::uint32_t address = c.p.heap.Allocate(size, zero);
  if (address != 0) return address;
  SetErrno(c.p, kEnomem);
  Event e;
  e.type = EventType::kHeap;
  e.api = c.thunk.name;
  e.length = size;
  e.from = c.ReturnAddress();
  c.p.log.Add(std::move(e));
  return 0;
}

constexpr ApiDef kApis[] = {
    // Heap: the emulator's; freeing what it did not give out faults.

    // void* __cdecl malloc(size_t size)
    {"malloc", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t size = c.Arg(0);
       return HeapAllocate(c, size, false);
     }},
    // void* __cdecl calloc(size_t number, size_t size)
    {"calloc", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t number = c.Arg(0), size = c.Arg(1);
       const std::uint64_t total = std::uint64_t{number} * size;
       if (total > 0xFFFFFFFFu) {
         SetErrno(c.p, kEnomem);
         return 0;
       }
       return HeapAllocate(c, static_cast<std::uint32_t>(total), true);
     }},
    // void* __cdecl realloc(void* memblock, size_t size)
    // Moves the block every time, so a stale pointer to the old one shows.
    {"realloc", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t memblock = c.Arg(0), size = c.Arg(1);
       if (memblock != 0 && size == 0) return Free(c, memblock);
       if (memblock == 0) return HeapAllocate(c, size, false);
       const HeapBlock* old = c.p.heap.Find(memblock);
       if (old == nullptr)
         c.Fault("realloc of " + Hex8(memblock) + ", which the heap did not give out");
       const std::uint32_t keep = std::min(old->requested, size);
       const std::uint32_t fresh = HeapAllocate(c, size, false);
       if (fresh == 0) return 0;
       c.p.memory.Write(fresh, c.p.memory.Read(memblock, keep));
       c.p.heap.Free(memblock);
       return fresh;
     }},
    // void __cdecl free(void* memblock)
    {"free", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t memblock = c.Arg(0);
       return Free(c, memblock);
     }},

    // Memory and strings.

    // void* __cdecl memcpy(void* dest, const void* src, size_t count)
    {"memcpy", kCdecl, Memcpy},
    // void* __cdecl memmove(void* dest, const void* src, size_t count)
    {"memmove", kCdecl, Memcpy},
    // void* __cdecl memset(void* dest, int c, size_t count)
    {"memset", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dest = c.Arg(0), ch = c.Arg(1), count = c.Arg(2);
       if (!c.p.memory.IsMapped(dest, count))
         c.Fault("writes to unmapped memory at " + Hex8(dest) + " (" + std::to_string(count) +
                 " bytes)");
       c.Write(dest, std::vector<std::uint8_t>(count, static_cast<std::uint8_t>(ch)));
       return dest;
     }},
    // int __cdecl memcmp(const void* buffer1, const void* buffer2, size_t count)
    {"memcmp", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer1 = c.Arg(0), buffer2 = c.Arg(1), count = c.Arg(2);
       const auto a = c.p.memory.Read(buffer1, count);
       const auto b = c.p.memory.Read(buffer2, count);
       return Signed(Sign(a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size())));
     }},
    // void* __cdecl memchr(const void* buffer, int c, size_t count)
    {"memchr", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer = c.Arg(0), ch = c.Arg(1), count = c.Arg(2);
       const auto a = c.p.memory.Read(buffer, count);
       for (std::size_t i = 0; i < a.size(); ++i)
         if (a[i] == static_cast<std::uint8_t>(ch)) return buffer + static_cast<std::uint32_t>(i);
       return 0;
     }},
    // size_t __cdecl strlen(const char* str)
    {"strlen", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t str = c.Arg(0);
       return static_cast<std::uint32_t>(c.ReadString(str).size());
     }},
    // int __cdecl strcmp(const char* string1, const char* string2)
    {"strcmp", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t string1 = c.Arg(0), string2 = c.Arg(1);
       return Signed(Sign(c.ReadString(string1).compare(c.ReadString(string2))));
     }},
    // int __cdecl strncmp(const char* string1, const char* string2, size_t count)
    {"strncmp", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t string1 = c.Arg(0), string2 = c.Arg(1), count = c.Arg(2);
       return Signed(Sign(
           c.p.memory.ReadCString(string1, count).compare(c.p.memory.ReadCString(string2, count))));
     }},
    // char* __cdecl strchr(const char* str, int c)
    {"strchr", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t str = c.Arg(0), ch = c.Arg(1);
       const std::string s = c.ReadString(str);
       const char byte = static_cast<char>(ch);
       if (byte == 0) return str + static_cast<std::uint32_t>(s.size());
       const auto at = s.find(byte);
       return at == std::string::npos ? 0 : str + static_cast<std::uint32_t>(at);
     }},
    // size_t __cdecl wcslen(const wchar_t* str)
    {"wcslen", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t str = c.Arg(0);
       return static_cast<std::uint32_t>(c.ReadWString(str).size());
     }},

    // Numbers.

    // int __cdecl atoi(const char* str)
    {"atoi", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t str = c.Arg(0);
       return static_cast<std::uint32_t>(
           static_cast<std::int32_t>(std::atoll(c.ReadString(str).c_str())));
     }},
    // long __cdecl strtol(const char* string, char** end_ptr, int base)
    // With a 32-bit long: the host's parser on a copy, clamped, and the end
    // pointer mapped back.
    {"strtol", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t string = c.Arg(0), end_ptr = c.Arg(1);
       const auto base = static_cast<std::int32_t>(c.Arg(2));
       const std::string text = c.ReadString(string);
       char* end = nullptr;
       errno = 0;
       long long v = std::strtoll(text.c_str(), &end, base);
       if (v > INT32_MAX || v < INT32_MIN) {
         v = v > 0 ? INT32_MAX : INT32_MIN;
         errno = ERANGE;
       }
       if (errno == ERANGE) SetErrno(c.p, kErange);
       if (end_ptr != 0)
         c.WriteU32(end_ptr, string + static_cast<std::uint32_t>(end - text.c_str()));
       return static_cast<std::uint32_t>(v);
     }},

    // Files and the console.

    // FILE* __cdecl fopen(const char* filename, const char* mode)
    {"fopen", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t filename = c.Arg(0), mode = c.Arg(1);
       return Open(c, "fopen", c.ReadString(filename), c.ReadString(mode));
     }},
    // FILE* __cdecl _wfopen(const wchar_t* filename, const wchar_t* mode)
    {"_wfopen", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t filename = c.Arg(0), mode = c.Arg(1);
       return Open(c, "_wfopen", common::Utf16ToUtf8(c.ReadWString(filename)),
                   common::Utf16ToUtf8(c.ReadWString(mode)));
     }},
    // int __cdecl fclose(FILE* stream)
    {"fclose", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t stream = c.Arg(0);
       if (FileOf(c, stream) == nullptr) return 0;
       c.p.files.Close(stream);
       c.p.heap.Free(stream);
       return 0;
     }},
    // size_t __cdecl fread(void* buffer, size_t size, size_t count, FILE* stream)
    {"fread", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer = c.Arg(0), size = c.Arg(1), count = c.Arg(2), stream = c.Arg(3);
       OpenFile* f = FileOf(c, stream);
       if (size == 0 || count == 0) return 0;
       if (f == nullptr) return 0;  // stdin is empty
       const std::vector<std::uint8_t> got = GetBytes(*f, std::uint64_t{size} * count);
       c.Write(buffer, got);
       return static_cast<std::uint32_t>(got.size() / size);
     }},
    // void __cdecl rewind(FILE* stream)
    // Back to the start with end of file and error cleared; the standard
    // streams have no start to go back to.
    {"rewind", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t stream = c.Arg(0);
       if (OpenFile* f = FileOf(c, stream)) {
         f->pos = 0;
         f->eof = f->error = false;
         f->ungot = -1;
       }
       return 0;
     }},
    // int __cdecl fgetc(FILE* stream)
    {"fgetc", kCdecl, Fgetc},
    // int __cdecl getc(FILE* stream)
    {"getc", kCdecl, Fgetc},
    // int __cdecl getchar(void)
    {"getchar", kCdecl, [](ApiCall&) { return Signed(kEof); }},
    // int __cdecl ungetc(int c, FILE* stream)
    {"ungetc", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const auto ch = static_cast<std::int32_t>(c.Arg(0));
       const std::uint32_t stream = c.Arg(1);
       OpenFile* f = FileOf(c, stream);
       if (f == nullptr || ch == kEof || f->ungot >= 0) return Signed(kEof);
       f->ungot = ch & 0xFF;
       f->eof = false;
       return static_cast<std::uint32_t>(ch & 0xFF);
     }},
    // int __cdecl feof(FILE* stream)
    {"feof", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t stream = c.Arg(0);
       OpenFile* f = FileOf(c, stream);
       return f != nullptr && f->eof ? 0x10 : 0;  // msvcrt's _IOEOF
     }},
    // int __cdecl ferror(FILE* stream)
    {"ferror", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t stream = c.Arg(0);
       OpenFile* f = FileOf(c, stream);
       return f != nullptr && f->error ? 0x20 : 0;  // _IOERR
     }},
    // size_t __cdecl fwrite(const void* buffer, size_t size, size_t count, FILE* stream)
    {"fwrite", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer = c.Arg(0), size = c.Arg(1), count = c.Arg(2), stream = c.Arg(3);
       if (size == 0 || count == 0) return 0;
       const std::vector<std::uint8_t> bytes = c.p.memory.Read(buffer, size * count);
       return Output(c, stream, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}) ? count
                                                                                             : 0;
     }},
    // int __cdecl fputs(const char* str, FILE* stream)
    {"fputs", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t str = c.Arg(0), stream = c.Arg(1);
       return Output(c, stream, c.ReadString(str)) ? 0 : Signed(kEof);
     }},
    // int __cdecl fputc(int c, FILE* stream)
    {"fputc", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t ch = c.Arg(0), stream = c.Arg(1);
       const char byte = static_cast<char>(ch);
       return Output(c, stream, {&byte, 1}) ? (ch & 0xFF) : Signed(kEof);
     }},
    // int __cdecl fprintf(FILE* stream, const char* format, ...)
    {"fprintf", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t stream = c.Arg(0), format = c.Arg(1);
       const std::string s = Format(c.p.memory, format, c.Variadic(2));
       return Output(c, stream, s) ? static_cast<std::uint32_t>(s.size()) : Signed(-1);
     }},
    // int __cdecl puts(const char* str)
    {"puts", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t str = c.Arg(0);
       return Output(c, Stdout(c.p), c.ReadString(str) + "\n") ? 0 : Signed(kEof);
     }},
    // int __cdecl putchar(int c)
    {"putchar", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t ch = c.Arg(0);
       const char byte = static_cast<char>(ch);
       return Output(c, Stdout(c.p), {&byte, 1}) ? (ch & 0xFF) : Signed(kEof);
     }},
    // int __cdecl fflush(FILE* stream)
    {"fflush", kCdecl, Nothing},  // nothing is buffered
    // int __cdecl _fileno(FILE* stream)
    {"_fileno", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t stream = c.Arg(0);
       if (IsStdStream(c.p, stream)) return (stream - Iob(c.p)) / kFileStructSize;
       return static_cast<std::uint32_t>(FileOf(c, stream)->fd);
     }},
    // int __cdecl _setmode(int fd, int mode)
    {"_setmode", kCdecl, Setmode},
    // int __cdecl vfprintf(FILE* stream, const char* format, va_list argptr)
    {"vfprintf", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t stream = c.Arg(0), format = c.Arg(1), argptr = c.Arg(2);
       const std::string s = Format(c.p.memory, format, c.VaList(argptr));
       return Output(c, stream, s) ? static_cast<std::uint32_t>(s.size()) : Signed(-1);
     }},
    // Low-level I/O on the descriptors of open FILEs; _close closes none.

    // int __cdecl _read(int const fd, void* const buffer, unsigned const buffer_size)
    {"_read", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const auto fd = static_cast<std::int32_t>(c.Arg(0));
       const std::uint32_t buffer = c.Arg(1), buffer_size = c.Arg(2);
       OpenFile* f = c.p.files.FindDescriptor(fd);
       if (f == nullptr) {
         SetErrno(c.p, kEbadf);
         return Signed(-1);
       }
       const std::vector<std::uint8_t> got = GetBytes(*f, buffer_size);
       c.Write(buffer, got);
       return static_cast<std::uint32_t>(got.size());
     }},
    // int __cdecl _close(int fd)
    {"_close", kCdecl,
     [](ApiCall& c) {
       SetErrno(c.p, kEbadf);
       return Signed(-1);
     }},

    // Text.

    // int __cdecl _snprintf(char* buffer, size_t count, const char* format, ...)
    // At most count bytes; the terminator only when it fits, -1 when the text
    // did not.
    {"_snprintf", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer = c.Arg(0), count = c.Arg(1), format = c.Arg(2);
       const std::string s = Format(c.p.memory, format, c.Variadic(3));
       if (s.size() < count) {
         c.WriteCString(buffer, s);
         return static_cast<std::uint32_t>(s.size());
       }
       c.Write(buffer, {reinterpret_cast<const std::uint8_t*>(s.data()), count});
       return s.size() == count ? count : Signed(-1);
     }},
    // int __cdecl sscanf(const char* buffer, const char* format, ...)
    {"sscanf", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t buffer = c.Arg(0), format = c.Arg(1);
       return Scan(c, c.ReadString(buffer), c.ReadString(format), c.Variadic(2));
     }},

    // Run-time plumbing. abort and _amsg_exit end the run.

    // void __cdecl abort(void)
    {"abort", kCdecl, [](ApiCall& c) -> std::uint32_t { c.Fault("abort() called"); }},
    // void __cdecl _amsg_exit(int rterrnum)
    {"_amsg_exit", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t rterrnum = c.Arg(0);
       c.Fault("the run-time gave up with message " + std::to_string(rterrnum));
     }},
    // int* __cdecl _errno(void)
    {"_errno", kCdecl, [](ApiCall& c) { return ErrnoAddress(c.p); }},
    // A program's start and end. exit ends the run; the program's run then
    // calls the handlers _onexit collected.

    // int __cdecl __getmainargs(int* _Argc, char*** _Argv, char*** _Env, int _DoWildCard,
    //     _startupinfo* _StartInfo)
    {"__getmainargs", kCdecl, [](ApiCall& c) { return MainArgs(c, false); }},
    // int __cdecl __wgetmainargs(int* _Argc, wchar_t*** _Argv, wchar_t*** _Env,
    //     int _DoWildCard, _startupinfo* _StartInfo)
    {"__wgetmainargs", kCdecl, [](ApiCall& c) { return MainArgs(c, true); }},
    // char** __cdecl __p__acmdln(void)
    {"__p__acmdln", kCdecl, [](ApiCall& c) { return Variable(c, "_acmdln"); }},
    // wchar_t** __cdecl __p__wcmdln(void)
    {"__p__wcmdln", kCdecl, [](ApiCall& c) { return Variable(c, "_wcmdln"); }},
    // int* __cdecl __p__fmode(void)
    {"__p__fmode", kCdecl, [](ApiCall& c) { return Variable(c, "_fmode"); }},
    // int* __cdecl __p__commode(void)
    {"__p__commode", kCdecl, [](ApiCall& c) { return Variable(c, "_commode"); }},
    // void __cdecl __set_app_type(int at)
    {"__set_app_type", kCdecl, Nothing},
    // void __cdecl __setusermatherr(_HANDLE_MATH_ERROR pf)
    {"__setusermatherr", kCdecl, Nothing},
    // void(__cdecl* __cdecl signal(int sig, void(__cdecl* func)(int)))(int)
    {"signal", kCdecl, Nothing},  // SIG_DFL before
    // _onexit_t __cdecl _onexit(_onexit_t function)
    {"_onexit", kCdecl,
     [](ApiCall& c) {
       const std::uint32_t function = c.Arg(0);
       c.p.crt.exit_handlers.push_back(function);
       return function;
     }},
    // void __cdecl _cexit(void)
    {"_cexit", kCdecl, Nothing},  // the handlers run when the program has ended
    // void __cdecl exit(int const status)
    {"exit", kCdecl,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t status = c.Arg(0);
       c.p.cpu.RecordExit(status);
       c.Fault("the process exits with code " + std::to_string(static_cast<std::int32_t>(status)));
     }},
    // void __cdecl _lock(int locknum)
    {"_lock", kCdecl, Nothing},
    // void __cdecl _unlock(int locknum)
    {"_unlock", kCdecl, Nothing},
    // char* __cdecl strerror(int errnum)
    // msvcrt's texts (its _sys_errlist), in one buffer overwritten by each
    // call, as msvcrt's.
    {"strerror", kCdecl,
     [](ApiCall& c) -> std::
                        uint32_t {
                          static constexpr const char* kTexts[] = {
                              "No error",
                              "Operation not permitted",
                              "No such file or directory",
                              "No such process",
                              "Interrupted function call",
                              "Input/output error",
                              "No such device or address",
                              "Arg list too long",
                              "Exec format error",
                              "Bad file descriptor",
                              "No child processes",
                              "Resource temporarily unavailable",
                              "Not enough space",
                              "Permission denied",
                              "Bad address",
                              "Unknown error",
                              "Resource device",
                              "File exists",
                              "Improper link",
                              "No such device",
                              "Not a directory",
                              "Is a directory",
                              "Invalid argument",
                              "Too many open files in system",
                              "Too many open files",
                              "Inappropriate I/O control operation",
                              "Unknown error",
                              "File too large",
                              "No space left on device",
                              "Invalid seek",
                              "Read-only file system",
                              "Too many links",
                              "Broken pipe",
                              "Domain error",
                              "Result too large",
                              "Unknown error",
                              "Resource deadlock avoided",
                              "Unknown error",
                              "Filename too long",
                              "No locks available",
                              "Function not implemented",
                              "Directory not empty",
                              "Illegal byte sequence",
                          };
                          const std::uint32_t errnum = c.Arg(0);
                          const std::string text =
                              errnum < std::size(kTexts) ? kTexts[errnum] : "Unknown error";
                          std::uint32_t& buffer = c.p.system.Object("msvcrt.dll!<strerror>");
                          if (buffer == 0) buffer = c.p.system.DataAlloc(128);
                          std::vector<std::uint8_t> bytes(text.begin(), text.end());
                          bytes.push_back(0);
                          c.p.memory.Write(buffer, bytes);
                          return buffer;
                        }},
    // char* __cdecl setlocale(int category, const char* locale)
    // Only the "C" locale exists; asking for it (or querying) succeeds.
    {"setlocale", kCdecl,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t locale = c.Arg(1);
                          if (locale != 0) {
                            const std::string asked = c.ReadString(locale);
                            if (!asked.empty() && asked != "C") return 0;
                          }
                          return StaticString(c.p, "msvcrt.dll!<C>", "C");
                        }},
    // struct lconv* __cdecl localeconv(void)
    // The "C" locale's lconv: "." and nothing else.
    {"localeconv", kCdecl,
     [](ApiCall& c) -> std::
                        uint32_t {
                          std::uint32_t& at = c.p.system.Object("msvcrt.dll!<lconv>");
                          if (at == 0) {
                            const std::uint32_t dot = StaticString(c.p, "msvcrt.dll!<.>", ".");
                            const std::uint32_t empty = StaticString(c.p, "msvcrt.dll!<>", "");
                            at = c.p.system.DataAlloc(48);
                            c.p.memory.WriteU32(at, dot);
                            for (std::uint32_t i = 1; i < 10; ++i)
                              c.p.memory.WriteU32(at + 4 * i, empty);
                            c.p.memory.Write(at + 40, std::vector<std::uint8_t>(
                                                          8, 127));  // CHAR_MAX: not available
                          }
                          return at;
                        }},
};

// void __cdecl _initterm(_PVFV* begin, _PVFV* end)
// Calls every non-NULL pointer in [begin, end).
constexpr std::uint8_t kInitterm[] = {
    0x56, 0x57, 0x8B, 0x74, 0x24, 0x0C, 0x8B, 0x7C, 0x24, 0x10,  // push esi/edi; load begin, end
    0x39, 0xFE, 0x73, 0x0D,                                      // loop: cmp esi, edi; jae done
    0x8B, 0x06, 0x85, 0xC0, 0x74, 0x02, 0xFF, 0xD0,              // mov eax,[esi]; call if non-0
    0x83, 0xC6, 0x04, 0xEB, 0xEF,                                // add esi, 4; jmp loop
    0x5F, 0x5E, 0xC3};                                           // done: pop edi/esi; ret

constexpr HelperDef kHelpers[] = {
    {"_initterm", kInitterm},
};

// The variables: _iob (stdin, stdout, stderr; errno is made with it),
// __mb_cur_max (1, the "C" locale), and a program's _fmode, _commode, command
// line and initial environment.
std::optional<std::uint32_t> Data(Process::Impl& p, std::string_view name) {
  if (name == "_iob") {
    const std::uint32_t iob = p.system.DataAlloc(kIobCount * kFileStructSize);
    p.system.Object("msvcrt.dll!<errno>") = p.system.DataAlloc(4);
    const std::uint32_t flags[3] = {0x0001, 0x0002, 0x0002};  // _IOREAD, _IOWRT
    for (std::uint32_t i = 0; i < 3; ++i) {
      p.memory.WriteU32(iob + i * kFileStructSize + 12, flags[i]);
      p.memory.WriteU32(iob + i * kFileStructSize + 16, i);
    }
    return iob;
  }
  auto word = [&](std::uint32_t value) {
    const std::uint32_t at = p.system.DataAlloc(4);
    p.memory.WriteU32(at, value);
    return at;
  };
  if (name == "__mb_cur_max") return word(1);
  if (name == "_fmode" || name == "_commode") return word(0);  // text mode; no commit
  if (name == "_acmdln") return word(p.Arguments().narrow);
  if (name == "_wcmdln") return word(p.Arguments().wide);
  if (name == "__initenv" || name == "__winitenv") return word(p.Arguments().environment);
  return std::nullopt;
}

}  // namespace

const ApiModule& MsvcrtModule() {
  static constexpr ApiModule kModule = {"msvcrt.dll", kApis, kHelpers, Data};
  return kModule;
}

}  // namespace hostsim
