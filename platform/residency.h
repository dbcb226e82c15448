// Residency of TEVAPI as a background process on the call gate's address.
//
// In the runtime directory, beside "tevapi-N.sock", the file "tevapi-N.lock"
// holds an exclusive lock for as long as a service owns the address. The
// order of going resident:
//   claim_address: take the lock (a held lock means another copy is
//     resident or starting), remove a stale socket file, bind and listen,
//     note the socket file's device and inode;
//   detach: fork; the parent exits 0, the child starts a new session with
//     its standard streams on /dev/null.
// So a client started right after the parent exited can call at once.
// "Last loaded" means the socket file at the address still has the device
// and inode this service bound. SIGTERM ends the service cleanly between
// two calls (see termination_requested in call_gate.h); a call that has not
// ended termination_grace_s seconds later is cut short: the process removes
// its socket file and its lock file and exits at once. SIGPIPE is ignored;
// SIGHUP asks for a reload of the data set (reload_request_fd).
#pragma once

#include <sys/types.h>

#include <string>

namespace tev::platform {

struct Residency {
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_path;
  std::string lock_path;
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;
};

enum class Claim { claimed, busy, failed };

// Claims the address of the multiplex number in the (checked) runtime
// directory. busy: another process holds the lock. failed: message says why.
Claim claim_address(const std::string& runtime_dir, int multiplex_id, Residency* r,
                    std::string* message);

// True while the socket file at the address is the one this service bound.
bool still_last_loaded(const Residency& r);

// Removes the socket file when it is still ours, then the lock; closes both
// descriptors.
void release_address(Residency* r);

constexpr unsigned termination_grace_s = 2;

// Ignores SIGPIPE; SIGHUP makes reload_request_fd readable. SIGTERM asks serve_gate for a clean end: it
// sets the termination flag, makes termination_fd readable (so that a
// waiting serve_gate wakes) and, once cut_short_on_overrun has been called,
// starts the grace period.
void set_service_signals();

// Read end of the pipe that SIGTERM makes readable; give it to serve_gate
// as its stop descriptor. -1 before set_service_signals.
int termination_fd();

// Read end of the pipe that SIGHUP makes readable (serve_gate's wake
// descriptor); -1 before set_service_signals. take_reload_requests reads
// it empty: true when a SIGHUP came since the last time.
int reload_request_fd();
bool take_reload_requests();
// True from a SIGHUP's arrival until take_reload_requests: a serving thread
// that takes the handler's turn runs the reload first, so a SIGHUP that came
// before a call is handled before it whichever thread the signal reached.
bool reload_signalled();

// From now on a SIGTERM whose clean end takes longer than the grace period
// removes r's socket file (while it is still ours) and lock file and exits
// with code 1 at once.
void cut_short_on_overrun(const Residency& r);

// The clean end has come: the grace period no longer runs.
void end_grace_period();

// The process id noted in the lock file of the number when some process
// holds that lock (0 when none is noted), -1 when nobody holds it.
pid_t address_holder(const std::string& runtime_dir, int multiplex_id);

// Changes to "/" and forks. In the parent it notes the child's id in the
// lock file of r, flushes the standard streams and exits 0; in the child it
// returns true after setsid, with the standard streams on /dev/null and the
// inherited descriptors closed. false (in the only process, then in "/")
// when the fork failed; message says why.
bool detach(const Residency& r, std::string* message);

// Writes a process id into the lock file (as decimal text and a line
// break), so that the resident process can be found.
void note_pid(const Residency& r, pid_t pid);

// Notes the descriptors above 2 that the process was started with; detach
// closes them in the background process, so that no pipe of whoever started
// TEVAPI stays open for the resident life. Call first thing in main.
void note_inherited_descriptors();

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file opened later lands on a standard stream.
void ensure_standard_streams();


}  // namespace tev::platform
