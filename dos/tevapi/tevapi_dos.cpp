// TEVAPI.COM: start-up as on every platform (options, usage, the TEVAPI
// variable, the install check, /r, "already installed", loading), then
// residency behind INT 2Fh.
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/dos/multiplex.h"
#include "platform/dos/residency.h"
#include "service/engine.h"
#include "service/startup.h"

// Decides whether this run ends at once, removes the resident copy or becomes one. The arguments
// are checked first, then whether a copy answers on INT 2Fh, and the data is loaded only when none
// does, so a second run stops before any loading.
const char tev::dos::program_name[] = "TEVAPI";

int dos_main(int argc, char** argv) {
  using namespace tev;
  const int asked = answer_help_or_version(argc, argv);
  if (asked >= 0) return asked;
  const int early = check_startup_arguments(argc, argv, dos::get_env("TEVAPI"));
  if (early >= 0) return early;
  const bool installed = dos::multiplex_present(multiplex_id);
  if (is_remove_argument(argv[1])) {
    if (!installed) {
      std::fputs("TEVAPI not installed\n", stdout);
      return 0;
    }
    std::uint8_t request[4] = {20, 0, 0, 0};
    std::uint8_t reply[4] = {0, 0, 0, 0};
    if (dos::multiplex_call(multiplex_id, request, reply) != 0) {
      std::fputs("Cannot remove TEVAPI, not last loaded\n", stderr);
      return 1;
    }
    std::fputs("TEVAPI removed\n", stdout);
    return 0;
  }
  if (installed) {
    std::fputs("TEVAPI already installed\n", stdout);
    return 0;
  }
  if (const char* error = load_service_data(argv[1])) {
    std::fprintf(stderr, "%s\n", error);
    return 1;
  }
  set_remove_hook(dos::remove_service);
  std::fflush(stdout);
  dos::run_resident(multiplex_id, service_pass);
}
