#include "hostpatch/settings_file.h"

#include <cstdio>

#include "common/file_closer.h"

bool ReadFileLines(const char* path, const LineSink& sink) {
  // Binary mode: line ends are ours to handle, and a 0x1A byte is no end of
  // file as it would be in the C run-time's text mode.
  common::FileCloser closer(std::fopen(path, "rb"));
  if (closer.file == nullptr) return false;

  unsigned char chunk[4096];
  bool pending_cr = false;  // a carriage return not yet known to end a line
  bool line_open = false;   // bytes seen since the last line feed
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, closer.file);
    if (n == 0) break;  // end of file, or a read error: both end the reading
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char b = chunk[i];
      if (b == '\n') {
        pending_cr = false;
        line_open = false;
        if (!sink.line_end(sink.context)) return true;
        continue;
      }
      if (pending_cr && !sink.line_byte(sink.context, '\r')) return true;
      pending_cr = (b == '\r');
      line_open = true;
      if (!pending_cr && !sink.line_byte(sink.context, b)) return true;
    }
  }
  // A read error drops the line it interrupted, as a line-reading loop over
  // fgets would: only a line that the end of the file closes is examined.
  if (std::ferror(closer.file)) return true;
  if (pending_cr && !sink.line_byte(sink.context, '\r')) return true;
  if (line_open) sink.line_end(sink.context);
  return true;
}
