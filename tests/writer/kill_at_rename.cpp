// Preloaded into a real mktevdb by the tests: the rename with the number
// that TEV_TEST_KILL_AT_RENAME gives (from 0, counted over every rename of
// the process) kills the process with SIGKILL before it happens, as a
// power cut or `kill -9` would at that moment; the one TEV_TEST_STOP_AT_RENAME
// gives stops it (SIGSTOP) there, so that a test can run another writer
// meanwhile and then let it go on (SIGCONT). Without the variables every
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
  const int number = renames_seen++;
  if (const char* at = std::getenv("TEV_TEST_KILL_AT_RENAME")) {
    if (number == std::atoi(at)) raise(SIGKILL);
  }
  if (const char* at = std::getenv("TEV_TEST_STOP_AT_RENAME")) {
    if (number == std::atoi(at)) raise(SIGSTOP);
  }
  return real(from, to);
}
