// Preloaded into a real mktevdb by the tests: the rename with the number
// that TEV_TEST_KILL_AT_RENAME gives (from 0, counted over every rename of
// the process) kills the process with SIGKILL before it happens, as a
// power cut or `kill -9` would at that moment. Without the variable every
// rename goes through.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

namespace {

using RenameFn = int (*)(const char*, const char*);
int renames_seen = 0;

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  if (const char* at = std::getenv("TEV_TEST_KILL_AT_RENAME")) {
    if (renames_seen++ == std::atoi(at)) raise(SIGKILL);
  }
  return real(from, to);
}
