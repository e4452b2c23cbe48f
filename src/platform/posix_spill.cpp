// Linux and macOS: what a clipboard helper leaves behind. wl-copy copies its whole input into
// "wl-copy-buffer-XXXXXX/stdin" in the temporary folder (/tmp for wl-copy 2.1, TMPDIR for later
// ones) through a child of its own, and removes it only when it ends by itself; a wl-copy that
// is ended, or fails, leaves part of the picture there.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posix.h"

namespace mdimage::posix {

namespace {

constexpr std::string_view spillPrefix = "wl-copy-buffer-";

// Returns the folders a helper may spill into: /tmp, and TMPDIR when it names another.
std::vector<std::string> spillPlaces() {
  std::vector<std::string> places{"/tmp"};
  // Safe beside other threads: the tool never changes its environment.
  const char* tmpdir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
  if (tmpdir != nullptr && tmpdir[0] == '/') {
    std::string named(tmpdir);
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    if (named != "/tmp") places.push_back(named);
  }
  return places;
}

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

// Calls seen(pid, pgrp, state, name) for every process in /proc; stops when it returns false.
// Returns false when /proc can't be read.
template <class visit>
bool eachProcess(visit seen) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool more = true;
  while (more) {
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
    const char* open = std::strchr(stat, '(');
    const char* after = std::strrchr(stat, ')');
    char state = 0;
    pid_t pgrp = 0;
    if (open == nullptr || after == nullptr || after < open ||
        !stateAndGroup(std::string_view(after + 1, std::strlen(after + 1)), state, pgrp))
      continue;
    const std::string_view name(open + 1, static_cast<std::size_t>(after - open - 1));
    more = seen(entry->d_name, pgrp, state, name);
  }
  closedir(proc);
  return true;
}

// Returns whether a process of the group is still running (a zombie has ended); true where
// /proc can't be read, so that nothing is removed on a guess.
bool groupRuns(pid_t group) {
  bool runs = false;
  const bool read = eachProcess([&](const char*, pid_t pgrp, char state, std::string_view) {
    runs = pgrp == group && state != 'Z' && state != 'X';
    return !runs;
  });
  return runs || !read;
}

// Returns whether the path names a spill: ".../wl-copy-buffer-XXXXXX/stdin".
bool spillPath(std::string_view path) {
  if (!path.ends_with("/stdin")) return false;
  const std::string_view folder = path.substr(0, path.size() - 6);
  return folder.substr(folder.rfind('/') + 1).starts_with(spillPrefix);
}

// Looks through the process's open files for a spill; returns whether it found one.
bool spillAmong(const char* pid, spill& found) {
  const std::string fds = std::string("/proc/") + pid + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool got = false;
  while (!got) {
    // Safe beside other threads: none of them reads this folder stream.
    const dirent* entry = readdir(dir);  // NOLINT(concurrency-mt-unsafe)
    if (entry == nullptr) break;
    const std::string link = fds + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    struct stat st {};
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target ||
        !spillPath(std::string_view(target, static_cast<std::size_t>(n))) ||
        stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    found = {std::string(target, static_cast<std::size_t>(n)), st.st_dev, st.st_ino};
    got = true;
  }
  closedir(dir);
  return got;
}

// Returns whether a process named wl-copy runs outside the group: another program's copy, whose
// folder may be one made during the pass and not filled yet. True where /proc can't be read.
bool otherWlCopy(pid_t group) {
  bool other = false;
  const bool read = eachProcess([&](const char*, pid_t pgrp, char state, std::string_view name) {
    other = pgrp != group && name == "wl-copy" && state != 'Z' && state != 'X';
    return !other;
  });
  return other || !read;
}
#else
bool groupRuns(pid_t group) {
  return kill(-group, 0) == 0 || errno == EPERM;
}
bool otherWlCopy(pid_t) {
  return true;  // no way to look: only a spill known by its process is ever removed
}
#endif

// Removes the folder (named name in tmp) when it is ours and holds nothing, or only a "stdin":
// the known spill, or with none known any regular file of ours; refuses anything else: a link,
// a file of another user's or program's.
void removeIn(int tmp, const std::string& name, const spill* known) {
  const int dir = openat(tmp, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  struct stat file {};
  bool ours = fstat(dir, &st) == 0 && st.st_uid == geteuid();
  if (ours && fstatat(dir, "stdin", &file, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool same = known == nullptr || (file.st_dev == known->dev && file.st_ino == known->ino);
    ours =
        S_ISREG(file.st_mode) && file.st_uid == geteuid() && same && unlinkat(dir, "stdin", 0) == 0;
  }
  if (ours) (void)unlinkat(tmp, name.c_str(), AT_REMOVEDIR);  // fails unless it is empty now
  close(dir);
}

// Removes the folder at path as removeIn does.
void removeFolder(const std::string& path, const spill* known) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return;
  const std::string place = cut == 0 ? "/" : path.substr(0, cut);
  const int tmp = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0) return;
  removeIn(tmp, path.substr(cut + 1), known);
  close(tmp);
}

}  // namespace

std::vector<std::string> spillFolders() {
  std::vector<std::string> paths;
  for (const std::string& place : spillPlaces()) {
    DIR* dir = opendir(place.c_str());
    if (dir == nullptr) continue;
    // Safe beside other threads: none of them reads this folder stream.
    while (const dirent* entry = readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
      if (std::string_view(entry->d_name).starts_with(spillPrefix))
        paths.push_back(place + "/" + entry->d_name);
    }
    closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool findSpill(pid_t group, spill& found) {
#if defined(__linux__)
  bool got = false;
  (void)eachProcess([&](const char* pid, pid_t pgrp, char, std::string_view) {
    got = pgrp == group && spillAmong(pid, found);
    return !got;
  });
  return got;
#else
  (void)group;
  (void)found;
  return false;
#endif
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

void removeSpills(const std::vector<std::string>& before, const spill& known, pid_t group) {
  // The file seen held by the helper is surely its own, wherever it is.
  if (!known.path.empty()) removeFolder(known.path.substr(0, known.path.rfind('/')), &known);
  // Folders made during the pass and never seen held by it are its own only when no other
  // wl-copy could be about to fill them.
  if (otherWlCopy(group)) return;
  for (const std::string& path : spillFolders()) {
    if (!std::binary_search(before.begin(), before.end(), path)) removeFolder(path, nullptr);
  }
}

}  // namespace mdimage::posix
