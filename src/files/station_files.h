#pragma once

// Directories and locks of the files a station keeps: capture files and
// submission cursors.

#include <sys/stat.h>

#include <string>

namespace qz7rv {

// The path without the "/" at its end ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path);

// Creates the directory and every missing parent, private to the user as
// data and state directories are; an existing directory is left as it is.
// 0, or the errno that stopped it (ENOTDIR when something else is there).
int MakeDirectories(const std::string& directory);

// The process that holds an flock on the file, as /proc/locks lists it
// ("1: FLOCK  ADVISORY  WRITE 4711 08:02:131073 0 EOF"); 0 when none is found.
long LockHolder(const struct stat& file);

// Takes an exclusive flock on the open file without waiting: 0 when taken,
// EWOULDBLOCK when another open file holds it (*holder is then the holding
// process, or 0 when /proc/locks does not name it), or flock's errno. A
// holder that lets go between the attempt and the look at /proc/locks is not
// taken for an unknown one: the lock is tried again.
int TryLockExclusive(int fd, long* holder);

}  // namespace qz7rv
