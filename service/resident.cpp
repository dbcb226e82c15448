// One pass of the request loop per call frame: the frame's request and reply
// bytes are copied into the service's 64-byte request copy and 164-byte reply
// copy, zero beyond what the caller sent; service_pass serves them; the
// first Lr bytes of the reply copy go back.
#include "service/resident.h"

#include <cstdint>
#include <cstring>

#include "platform/call_gate.h"
#include "platform/file_watch.h"
#include "platform/residency.h"
#include "service/engine.h"
#include "service/reload.h"

namespace tev {

namespace {

platform::Residency g_residency;
bool g_removed = false;

// Removal is allowed only while the address is still the socket this
// service bound.
int remove_hook() {
  if (!platform::still_last_loaded(g_residency)) return 1;
  g_removed = true;
  return 0;
}

platform::GateVerdict serve_call(platform::GateCall& call, void*) {
  std::uint8_t request[request_block_size];
  std::uint8_t reply[reply_block_size];
  const std::size_t lq = static_cast<std::size_t>(call.lq);
  const std::size_t lr = static_cast<std::size_t>(call.lr);
  // Cleared whole first, in pieces of at most 64 bytes: fixed-size clears
  // that small are a few vector stores, where clearing only the tail is a
  // call per frame and one clear of 164 bytes a slow string store.
  static_assert(request_block_size == 64 && reply_block_size == 164);
  std::memset(request, 0, 64);
  std::memcpy(request, call.request, lq);
  std::memset(reply, 0, 64);
  std::memset(reply + 64, 0, 64);
  std::memset(reply + 128, 0, 36);
  std::memcpy(reply, call.reply, lr);
  g_removed = false;
  service_pass(request, reply);
  std::memcpy(call.reply, reply, lr);
  return g_removed ? platform::GateVerdict::stop_after_reply
                   : platform::GateVerdict::serve_on;
}

// SIGHUP, between two calls.
void on_reload(void*) {
  if (!platform::take_reload_requests()) return;
  log_reload(reload_service_data());
}

void on_end(void*) {
  platform::end_grace_period();
  // Removal has closed the data files already; after SIGTERM this does.
  if (!g_removed) close_data_files();
  platform::release_address(&g_residency);
}

}  // namespace

Resident go_resident(const std::string& runtime_dir, int multiplex_id,
                     std::string* message) {
  platform::set_service_signals();
  switch (platform::claim_address(runtime_dir, multiplex_id, &g_residency, message)) {
    case platform::Claim::busy:
      return Resident::already_installed;
    case platform::Claim::failed:
      return Resident::failed;
    case platform::Claim::claimed:
      break;
  }
  set_remove_hook(remove_hook);
  if (!platform::detach(g_residency, message)) {
    platform::release_address(&g_residency);
    return Resident::failed;
  }
  // From here a SIGTERM during a call that does not end in time leaves no
  // socket or lock file behind.
  platform::cut_short_on_overrun(g_residency);
  platform::GateServerOptions options;
  options.on_end = on_end;
  options.stop_fd = platform::termination_fd();
  options.wake_fd = platform::reload_request_fd();
  options.on_wake = on_reload;
  options.wake_pending = platform::reload_signalled;
  // The change notices of the loaded files (file_watch.h) reach the thread
  // that serves the next call, before it serves it.
  options.turn_signal = platform::watch_signal();
  platform::serve_gate(g_residency.listen_fd, serve_call, nullptr, options);
  return Resident::ended;
}

}  // namespace tev
