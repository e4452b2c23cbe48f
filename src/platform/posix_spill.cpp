// Linux and macOS: what a clipboard helper leaves behind. wl-copy copies its whole input into
// "wl-copy-buffer-XXXXXX/stdin" under /tmp (whatever TMPDIR says), and removes it only when it
// ends by itself; a wl-copy that is ended, or fails, leaves part of the picture there.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "posix.h"

namespace mdimage::posix {

namespace {

constexpr std::string_view spillPrefix = "wl-copy-buffer-";

#if defined(__linux__)
// Reads the state and the process group from what follows the name in a /proc/<pid>/stat
// (" state ppid pgrp ..."); returns false on any other form.
bool stateAndGroup(std::string_view rest, char& state, pid_t& pgrp) {
  if (rest.size() < 3 || rest[0] != ' ' || rest[2] != ' ') return false;
  state = rest[1];
  const char* end = rest.data() + rest.size();
  pid_t ppid = 0;
  const auto [afterParent, parentErr] = std::from_chars(rest.data() + 3, end, ppid);
  if (parentErr != std::errc{} || afterParent == end || *afterParent != ' ') return false;
  return std::from_chars(afterParent + 1, end, pgrp).ec == std::errc{};
}

// Returns whether a process of the group is still running (a zombie has ended); true where
// /proc can't be read, so that nothing is removed on a guess.
bool groupRuns(pid_t group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool runs = false;
  while (!runs) {
    // Safe beside other threads: none of them reads this folder stream.
    const dirent* entry = readdir(proc);  // NOLINT(concurrency-mt-unsafe)
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    char stat[512];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, the last ")" ends it.
    const char* after = std::strrchr(stat, ')');
    char state = 0;
    pid_t pgrp = 0;
    if (after == nullptr || !stateAndGroup(after + 1, state, pgrp)) continue;
    runs = pgrp == group && state != 'Z' && state != 'X';
  }
  closedir(proc);
  return runs;
}
#else
bool groupRuns(pid_t group) {
  return kill(-group, 0) == 0 || errno == EPERM;
}
#endif

// Returns whether the folder (open as dir) holds nothing, or only a regular file "stdin" of the
// tool's own that is no longer than most and begins as head does.
bool onlyOurText(int dir, std::string_view head, std::uint64_t most) {
  struct stat st {};
  if (fstatat(dir, "stdin", &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > most)
    return false;
  const int fd = openat(dir, "stdin", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char start[64];
  const std::size_t want =
      std::min({head.size(), sizeof start, static_cast<std::size_t>(st.st_size)});
  const ssize_t n = read(fd, start, want);
  close(fd);
  return n == static_cast<ssize_t>(want) && std::memcmp(start, head.data(), want) == 0;
}

// Removes the folder and its "stdin" if it is a spill of the tool's own text; refuses anything
// else: a folder of another user's, a link, a file of another program's.
void removeIfOurs(int tmp, const std::string& name, std::string_view head, std::uint64_t most) {
  const int dir = openat(tmp, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  const bool ours = fstat(dir, &st) == 0 && st.st_uid == geteuid() && onlyOurText(dir, head, most);
  if (ours && (unlinkat(dir, "stdin", 0) == 0 || errno == ENOENT))
    (void)unlinkat(tmp, name.c_str(), AT_REMOVEDIR);
  close(dir);
}

}  // namespace

std::vector<std::string> spillFolders() {
  std::vector<std::string> names;
  DIR* tmp = opendir("/tmp");
  if (tmp == nullptr) return names;
  // Safe beside other threads: none of them reads this folder stream.
  while (const dirent* entry = readdir(tmp)) {  // NOLINT(concurrency-mt-unsafe)
    if (std::string_view(entry->d_name).starts_with(spillPrefix)) names.emplace_back(entry->d_name);
  }
  closedir(tmp);
  std::sort(names.begin(), names.end());
  return names;
}

bool groupEnded(pid_t group, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (groupRuns(group)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec nap {
      0, 1000000
    };
    nanosleep(&nap, nullptr);
  }
  return true;
}

void removeSpills(const std::vector<std::string>& before, std::string_view head,
                  std::uint64_t most) {
  const int tmp = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0) return;
  for (const std::string& name : spillFolders()) {
    if (!std::binary_search(before.begin(), before.end(), name))
      removeIfOurs(tmp, name, head, most);
  }
  close(tmp);
}

}  // namespace mdimage::posix
