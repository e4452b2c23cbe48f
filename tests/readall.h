// The platform's file read driven as a pass drives it: opened, read to its end in pieces, and
// checked unchanged; for the platform tests against real files.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

struct readAllResult {
  std::string bytes;
  error err;
};

// Returns every byte of the named file; fails as openFile does, or with readFailed when a read
// failed or the file changed.
inline readAllResult readAll(std::string_view path) {
  openResult r = openFile(path);
  if (r.err != error::none) return {{}, r.err};
  std::string bytes;
  char piece[65536];
  for (;;) {
    readResult n = readFile(r.opened, piece);
    if (n.err != error::none) return {{}, n.err};
    if (n.size == 0) break;
    bytes.append(piece, n.size);
  }
  if (!unchanged(r.opened, bytes.size())) return {{}, error::readFailed};
  return {std::move(bytes), error::none};
}

}  // namespace mdimage
