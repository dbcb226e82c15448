// Going resident on the call gate's address; see residency.h.
#include "platform/residency.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <csignal>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "platform/call_gate.h"

namespace tev::platform {

namespace {

int g_term_pipe[2] = {-1, -1};
int g_reload_pipe[2] = {-1, -1};

// What the grace period's end removes; copied when it is set up, since the
// signal handler may use only what is already in place.
struct Overrun {
  char socket_path[4096];
  char lock_path[4096];
  dev_t socket_dev, lock_dev;
  ino_t socket_ino, lock_ino;
};
Overrun g_overrun;
volatile std::sig_atomic_t g_overrun_armed = 0;
volatile std::sig_atomic_t g_reload_signalled = 0;
volatile std::sig_atomic_t g_grace_started = 0;

void start_grace_period() {
  if (g_grace_started) return;  // a second SIGTERM does not prolong it
  g_grace_started = 1;
  alarm(termination_grace_s);
}

bool same_file(const char* path, dev_t dev, ino_t ino) {
  struct stat st{};
  return lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

void on_terminate(int) {
  int saved = errno;
  request_termination();
  if (g_term_pipe[1] >= 0) {
    char x = 1;
    if (write(g_term_pipe[1], &x, 1) < 0) {
      // Full: it is readable already.
    }
  }
  if (g_overrun_armed) start_grace_period();
  errno = saved;
}

void on_reload_signal(int) {
  int saved = errno;
  g_reload_signalled = 1;
  if (g_reload_pipe[1] >= 0) {
    char x = 1;
    if (write(g_reload_pipe[1], &x, 1) < 0) {
      // Full: a reload is asked already.
    }
  }
  errno = saved;
}

// The grace period is over and the call still runs: only calls that are
// safe in a signal handler from here.
void on_overrun(int) {
  if (!g_overrun_armed) return;
  if (same_file(g_overrun.socket_path, g_overrun.socket_dev, g_overrun.socket_ino))
    unlink(g_overrun.socket_path);
  if (same_file(g_overrun.lock_path, g_overrun.lock_dev, g_overrun.lock_ino))
    unlink(g_overrun.lock_path);
  _exit(1);
}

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

  if (g_reload_pipe[0] < 0 && pipe2(g_reload_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_reload_pipe[0] = g_reload_pipe[1] = -1;
  }
  struct sigaction hup{};
  hup.sa_handler = g_reload_pipe[1] >= 0 ? on_reload_signal : SIG_IGN;
  hup.sa_flags = SA_RESTART;
  sigemptyset(&hup.sa_mask);
  sigaction(SIGHUP, &hup, nullptr);

  if (g_term_pipe[0] < 0 && pipe2(g_term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_term_pipe[0] = g_term_pipe[1] = -1;
  }
  struct sigaction term{};
  term.sa_handler = on_terminate;
  term.sa_flags = SA_RESTART;  // file reads of a call in progress go on
  sigemptyset(&term.sa_mask);
  sigaction(SIGTERM, &term, nullptr);
  struct sigaction overrun{};
  overrun.sa_handler = on_overrun;
  sigemptyset(&overrun.sa_mask);
  sigaction(SIGALRM, &overrun, nullptr);
  sigset_t open_set;
  sigemptyset(&open_set);
  sigaddset(&open_set, SIGTERM);
  sigaddset(&open_set, SIGALRM);
  sigaddset(&open_set, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &open_set, nullptr);
}

int termination_fd() { return g_term_pipe[0]; }

int reload_request_fd() { return g_reload_pipe[0]; }

bool reload_signalled() { return g_reload_signalled != 0; }

bool take_reload_requests() {
  if (g_reload_pipe[0] < 0) return false;
  g_reload_signalled = 0;
  bool any = false;
  char buf[64];
  while (read(g_reload_pipe[0], buf, sizeof buf) > 0) any = true;
  return any;
}

void cut_short_on_overrun(const Residency& r) {
  g_overrun_armed = 0;
  struct stat st{};
  if (r.socket_path.size() >= sizeof g_overrun.socket_path ||
      r.lock_path.size() >= sizeof g_overrun.lock_path || r.lock_fd < 0 ||
      fstat(r.lock_fd, &st) != 0)
    return;
  std::memcpy(g_overrun.socket_path, r.socket_path.c_str(), r.socket_path.size() + 1);
  std::memcpy(g_overrun.lock_path, r.lock_path.c_str(), r.lock_path.size() + 1);
  g_overrun.socket_dev = r.socket_dev;
  g_overrun.socket_ino = r.socket_ino;
  g_overrun.lock_dev = st.st_dev;
  g_overrun.lock_ino = st.st_ino;
  g_overrun_armed = 1;
  // A SIGTERM that came before this point starts its grace period now.
  if (termination_requested()) start_grace_period();
}

void end_grace_period() {
  g_overrun_armed = 0;
  alarm(0);
}

pid_t address_holder(const std::string& runtime_dir, int multiplex_id) {
  std::string path = runtime_dir + "/" + gate_lock_name(multiplex_id);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  // A shared lock is refused only while the service's exclusive one is
  // held; when it is granted, it is given back at once.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    char text[32] = {0};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
  }
  close(fd);  // gives back the shared lock, if it was granted
  return -1;
}

bool detach(const Residency& r, std::string* message) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Before the fork, so that the resident copy is in "/" from its first
  // instant: the parent exits at once, and whoever looks at the copy as
  // soon as TEVAPI has returned must find it there, not still in the
  // directory it was started from. Every path kept is absolute by now.
  if (chdir("/") != 0) {
    // Staying where we are is harmless.
  }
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
