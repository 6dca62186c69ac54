/*
 * Creates the station's private directories and takes exclusive flocks on its files without
 * waiting, naming the process that holds a busy lock by reading /proc/locks; TryLockExclusive
 * calls LockHolder only after flock reports the lock as taken.
 */
#include "files/station_files.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>

namespace qz7rv {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int MakeDirectories(const std::string& directory) {
  struct stat st{};
  if (::stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // The search starts at index 1 so the leading "/" of an absolute path is not taken as an empty
  // prefix: "/a/b" makes "/a", then "/a/b" (npos gives the whole string). EEXIST is accepted for
  // any existing prefix.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  // The final stat catches a regular file at the last name, where mkdir only gave EEXIST, and
  // reports it as ENOTDIR.
  if (::stat(directory.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

long LockHolder(const struct stat& file) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  long holder = 0;
  char line[512];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    // Waiting requests ("1: -> FLOCK ...") do not match.
    if (std::sscanf(line, "%*d: FLOCK %*s %*s %ld %x:%x:%llu", &pid, &major, &minor, &inode) == 4 &&
        major == ::major(file.st_dev) && minor == ::minor(file.st_dev) && inode == file.st_ino) {
      holder = pid;
    }
  }
  std::fclose(locks);
  return holder;
}

int TryLockExclusive(int fd, long* holder) {
  *holder = 0;
  constexpr int kAttempts = 3;
  // A busy lock whose holder is not found in /proc/locks is retried, at most three times in all,
  // before EWOULDBLOCK with *holder 0 is returned.
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return errno;
    *holder = LockHolder(st);
    if (*holder > 0 || attempt == kAttempts) return EWOULDBLOCK;
  }
}

}  // namespace qz7rv
