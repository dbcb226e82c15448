// Going resident on the call gate's address; see residency.h.
#include "platform/residency.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "platform/call_gate.h"

namespace tev::platform {

namespace {

void on_terminate(int) { request_termination(); }

std::vector<int> g_inherited;

// Opens and locks the lock file; retries when the file was replaced between
// the open and the lock (a service that was leaving removed it).
int lock_file(const std::string& path, bool* busy) {
  *busy = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) *busy = true;
      errno = e;
      return -1;
    }
    struct stat held{}, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

Claim claim_address(const std::string& runtime_dir, int multiplex_id, Residency* r,
                    std::string* message) {
  r->socket_path = runtime_dir + "/" + gate_socket_name(multiplex_id);
  r->lock_path = runtime_dir + "/" + gate_lock_name(multiplex_id);
  bool busy = false;
  r->lock_fd = lock_file(r->lock_path, &busy);
  if (r->lock_fd < 0) {
    if (busy) return Claim::busy;
    *message = "Cannot lock " + r->lock_path + ": " + std::strerror(errno);
    return Claim::failed;
  }
  // Whoever made a socket file here no longer holds the lock: it is stale.
  struct stat st{};
  if (lstat(r->socket_path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *message = r->socket_path + " exists and is not a socket; refused";
      release_address(r);
      return Claim::failed;
    }
    unlink(r->socket_path.c_str());
  }
  r->listen_fd = gate_listen(r->socket_path);
  if (r->listen_fd < 0) {
    *message = "Cannot listen on " + r->socket_path + ": " + std::strerror(errno);
    release_address(r);
    return Claim::failed;
  }
  if (lstat(r->socket_path.c_str(), &st) != 0) {
    *message = "Cannot read back " + r->socket_path + ": " + std::strerror(errno);
    release_address(r);
    return Claim::failed;
  }
  r->socket_dev = st.st_dev;
  r->socket_ino = st.st_ino;
  return Claim::claimed;
}

bool still_last_loaded(const Residency& r) {
  struct stat st{};
  return lstat(r.socket_path.c_str(), &st) == 0 && st.st_dev == r.socket_dev &&
         st.st_ino == r.socket_ino;
}

void release_address(Residency* r) {
  if (r->listen_fd >= 0) {
    if (still_last_loaded(*r)) unlink(r->socket_path.c_str());
    close(r->listen_fd);
    r->listen_fd = -1;
  }
  if (r->lock_fd >= 0) {
    unlink(r->lock_path.c_str());
    close(r->lock_fd);
    r->lock_fd = -1;
  }
}

void set_service_signals() {
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGHUP, &ign, nullptr);

  struct sigaction term{};
  term.sa_handler = on_terminate;
  sigemptyset(&term.sa_mask);
  sigaction(SIGTERM, &term, nullptr);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, nullptr);
}

bool detach(const Residency& r, std::string* message) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    *message = std::string("Cannot fork: ") + std::strerror(errno);
    return false;
  }
  if (pid > 0) {
    // Noted before the parent exits, so that it is there as soon as
    // TEVAPI has returned.
    note_pid(r, pid);
    _exit(0);
  }
  setsid();
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (null_fd > 2) close(null_fd);
  }
  for (int fd : g_inherited) close(fd);
  if (chdir("/") != 0) {
    // Staying where we are is harmless: every path kept is absolute.
  }
  return true;
}

void note_pid(const Residency& r, pid_t pid) {
  if (r.lock_fd < 0) return;
  std::string text = std::to_string(static_cast<long>(pid)) + "\n";
  if (ftruncate(r.lock_fd, 0) == 0 &&
      pwrite(r.lock_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    // The id is only a help for finding the process; the lock is what counts.
  }
}

void note_inherited_descriptors() {
  g_inherited.clear();
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) g_inherited.push_back(fd);
  }
  closedir(d);
}

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}


}  // namespace tev::platform
