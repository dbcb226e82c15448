// Start-up of TEVAPI, in the order the command line is answered: options,
// usage, the TEVAPI variable, the install check, /r, "already installed",
// loading, the user data base, residency.
#include "service/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/call_gate.h"
#include "platform/dos_path.h"
#include "platform/residency.h"
#include "service/engine.h"
#include "service/reload.h"
#include "service/replace_state.h"
#include "service/resident.h"

namespace tev {

namespace {

// How long /r waits for the answer to its removal call.
constexpr int remove_reply_limit_ms = 5000;

// The message for a copy that holds the address but does not answer;
// holder is its process id, 0 when none is noted (or -1: it has just gone).
int not_responding(pid_t holder) {
  if (holder > 0)
    std::fprintf(stderr, "TEVAPI not responding (process %ld)\n", static_cast<long>(holder));
  else
    std::fputs("TEVAPI not responding (process unknown)\n", stderr);
  return 1;
}

}  // namespace

int tevapi_start(int argc, const char* const* argv) {
  platform::note_inherited_descriptors();
  platform::ensure_standard_streams();
  const int asked = answer_help_or_version(argc, argv);
  if (asked >= 0) return asked;
  const int early = check_startup_arguments(argc, argv, platform::multiplex_variable());
  if (early >= 0) return early;

  platform::RuntimeDir rt = platform::runtime_dir(true);
  if (!rt.ok) {
    std::fprintf(stderr, "%s\n", rt.message.c_str());
    return 1;
  }
  std::string gate_message;
  std::unique_ptr<platform::GateClient> gate = platform::connect_gate(multiplex_id, &gate_message);
  bool installed = gate != nullptr && gate->install_check();

  if (is_remove_argument(argv[1])) {
    if (!installed) {
      // No answer, but a copy may hold the address and be stuck in a call
      // or stopped: that is not "not installed".
      pid_t holder = platform::address_holder(rt.path, multiplex_id);
      if (holder >= 0) return not_responding(holder);
      std::fputs("TEVAPI not installed\n", stdout);
      return 0;
    }
    std::uint8_t request[4] = {20, 0, 0, 0};
    std::uint8_t reply[4] = {0, 0, 0, 0};
    // A copy that answered the install check but then sticks in a call
    // (or is stopped) is named after a while, as one that does not answer
    // at all.
    gate->set_time_limit(remove_reply_limit_ms);
    gate->send_call(1, request, sizeof request, reply, sizeof reply);
    if (!gate->receive_reply(reply, sizeof reply)) {
      if (gate->timed_out()) return not_responding(platform::address_holder(rt.path, multiplex_id));
      reply[0] = platform::gate_lost_status;
    }
    if (reply[0] != 0) {
      std::fputs("Cannot remove TEVAPI, not last loaded\n", stderr);
      return 1;
    }
    // The removed copy closes the connection once its address is free, so a
    // new TEVAPI started next installs without a race.
    gate->wait_closed(5000);
    std::fputs("TEVAPI removed\n", stdout);
    return 0;
  }
  if (installed) {
    std::fputs("TEVAPI already installed\n", stdout);
    return 0;
  }
  gate.reset();

  const std::string dir = argv[1];
  const std::string unfinished = refuse_unfinished_replace(dir.c_str());
  if (!unfinished.empty()) {
    std::fprintf(stderr, "%s\n", unfinished.c_str());
    return 1;
  }
  if (const char* error = load_service_data(dir.c_str())) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  // Every path the engine keeps was resolved to an absolute host path while
  // loading, so the resident process can leave the current directory; the
  // directory a reload loads is kept so too.
  note_served_directory(platform::resolve_dos_path(dir).path);
  std::string message;
  switch (go_resident(rt.path, multiplex_id, &message)) {
    case Resident::ended:
      return 0;
    case Resident::already_installed:
      close_data_files();
      std::fputs("TEVAPI already installed\n", stdout);
      return 0;
    case Resident::failed:
      close_data_files();
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
  }
  return 1;
}

}  // namespace tev
