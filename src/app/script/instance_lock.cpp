#include "app/script/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>

#include "platform/text.h"
#include "platform/win32/shell.h"

namespace {

// Lock files held by this process, by path. They stay open (and locked) until the process ends.
std::map<std::string, int>& Held() {
  static std::map<std::string, int>* held = new std::map<std::string, int>;
  return *held;
}

// Creates a folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string APP_InstanceLockPath(const std::u16string& title) {
  const std::string base = plat::PerUserDataDir();
  if (base.empty()) return std::string();
  // Readable part of the name from the folded title, and a hash of the whole folded title so that
  // titles that differ only in characters the file name cannot show stay apart.
  const std::string utf8 = plat::Utf16ToUtf8(plat::WFolded(title));
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : utf8) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string readable;
  for (char c : utf8) {
    if (readable.size() >= 32) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    readable.push_back(plain ? c : '_');
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%016llx.lock", static_cast<unsigned long long>(hash));
  return base + "/engine-instance/" + readable + tail;
}

InstanceLock APP_TakeInstanceLock(const std::u16string& title) {
  const std::string path = APP_InstanceLockPath(title);
  if (path.empty()) return InstanceLock::Unavailable;
  if (Held().count(path)) return InstanceLock::Taken;
  if (!MakeFolders(path.substr(0, path.rfind('/')))) return InstanceLock::Unavailable;
  // Close-on-exec: programs this engine starts must not inherit the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
  }
  // The holder's process id, for whoever looks at the file.
  char pid[32];
  const int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(::getpid()));
  if (::ftruncate(fd, 0) == 0 && n > 0) {
    const ssize_t written = ::write(fd, pid, static_cast<size_t>(n));
    (void)written;
  }
  Held()[path] = fd;
  return InstanceLock::Taken;
}

void APP_ReleaseInstanceLocks() {
  for (auto& [path, fd] : Held()) ::close(fd);
  Held().clear();
}
