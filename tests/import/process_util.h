// Running the real programs from a test: a child process with its own
// environment, standard output captured, exit code returned; and the frames
// of the TEVAPI socket, spoken directly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tev::importer::testing {

struct RunResult {
  int code = -1;     // exit code, -1 when it did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

// The environment of this process with XDG_RUNTIME_DIR set to runtime and
// the TEVAPI variable removed.
inline std::vector<std::string> child_env(const std::string& runtime) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("TEVAPI=", 0) == 0) continue;
    env.push_back(s);
  }
  if (!runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime);
  return env;
}

inline RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
  RunResult r;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec: a resident child must not keep the pipes open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return r;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<std::string> argv_s = {path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = env;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return r;
  }
  // Read both pipes to their ends (a resident child keeps none open).
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* dest[2] = {&r.out, &r.err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (poll(fds, 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        dest[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  return r;
}

// One connection to the service socket.
class GateSocket {
 public:
  explicit GateSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof a.sun_path) return;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~GateSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool install_check() {
    std::uint8_t al = 0, answer = 0;
    return send_all(&al, 1) && recv_all(&answer, 1) && answer == 1;
  }

  // One call: returns the reply block (empty when the exchange failed).
  std::vector<std::uint8_t> call(const std::vector<std::uint8_t>& request, std::size_t reply_len) {
    std::vector<std::uint8_t> frame = {1, static_cast<std::uint8_t>(request.size())};
    frame.insert(frame.end(), request.begin(), request.end());
    frame.push_back(static_cast<std::uint8_t>(reply_len));
    frame.resize(frame.size() + reply_len, 0);
    std::vector<std::uint8_t> reply(reply_len);
    if (!send_all(frame.data(), frame.size()) || !recv_all(reply.data(), reply_len)) return {};
    return reply;
  }

 private:
  bool send_all(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool recv_all(std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      pollfd f{fd_, POLLIN, 0};
      if (poll(&f, 1, 10000) <= 0) return false;
      ssize_t r = recv(fd_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
};

// A text field of a block: its bytes up to the first zero.
inline std::string block_text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t max) {
  std::string s;
  for (std::size_t i = at; i < b.size() && i < at + max && b[i]; ++i) s += static_cast<char>(b[i]);
  return s;
}

inline void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
}

}  // namespace tev::importer::testing
