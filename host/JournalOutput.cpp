/*
 * Compares the device and inode of fd with the pair that systemd puts in JOURNAL_STREAM. A missing
 * or malformed variable, or a failing fstat, gives false.
 */
#include "JournalOutput.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}
