/*
 * Runs DOS programs under DOSBox for the tests and hands back what they wrote. Each box owns a
 * scratch directory that is filled from the DOS build, mounted as C: and used as the emulator's
 * home and working directory. A run writes the batch file and configuration there, starts DOSBox
 * in a child process under a time limit, waits for it and reads OUT.TXT from the same directory.
 * The box can run again, and files left by one run stay for the next, apart from those rewritten
 * at the start.
 */
#include "tests/dos/dosbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace dos_test {
namespace {

// Both the availability check and the constructor walk this list, so a program added here is
// required before the tests run and copied into each box.
const char* const programs[] = {"TEVAPI.COM", "DRIVER.COM", "MEMFREE.COM", "HOOK.COM",
                                "ERROUT.COM", "CUTFILE.COM", "CALLDUMP.COM", "TOWNSCAN.COM",
                                "ENVTEST.COM", "KEYS.COM", "INSTALL.EXE", "LEAVEMEM.COM"};

}  // namespace

std::string dos_bin(const std::string& name) { return std::string(TEV_DOS_BIN_DIR) + "/" + name; }

namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string p = path;
  std::size_t start = 0;
  // With <=, an entry ending at the end of the string still ends the loop: for "/bin:/usr/bin" (13
  // characters) start goes 0, 5, 14.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string missing_for_dos_tests() {
  if (!on_path("dosbox")) return "dosbox is not installed: the DOS tests are skipped";
  for (const char* p : programs) {
    if (!tev::test::exists(dos_bin(p)))
      return std::string("DOS programs not built (no ") + dos_bin(p) +
             "; cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake): the DOS tests are skipped";
  }
  return "";
}

std::vector<std::string> capture(const std::string& command, const std::string& file) {
  // IF ERRORLEVEL n holds for n and every higher code, so the middle lines also rule out the next
  // code up. Exit code 2 passes only the third line; a code above 3 is reported as 3.
  return {
      command + " >> " + file,
      "IF ERRORLEVEL 3 ECHO [exit 3]>> " + file,
      "IF NOT ERRORLEVEL 3 IF ERRORLEVEL 2 ECHO [exit 2]>> " + file,
      "IF NOT ERRORLEVEL 2 IF ERRORLEVEL 1 ECHO [exit 1]>> " + file,
      "IF NOT ERRORLEVEL 1 ECHO [exit 0]>> " + file,
  };
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

DosBox::DosBox() {
  for (const char* p : programs) tev::test::write_file(dir.file(p), tev::test::read_file(dos_bin(p)));
}

void DosBox::write_set(const tev::writer::DataSet& set, const std::string& name) {
  tev::writer::WriteResult r = tev::writer::write_data_set(set, dir.file(name));
  ASSERT_TRUE(r.ok) << r.message;
}

std::string DosBox::run(const std::vector<std::string>& lines, int limit_s) {
  std::string batch;
  for (const std::string& l : lines) batch += l + "\r\n";
  batch += "EXIT\r\n";
  tev::test::write_file(dir.file("RUN.BAT"), batch);
  ::unlink(dir.file("OUT.TXT").c_str());
  // Starting empty keeps an earlier run's output out of this result.
  tev::test::write_file(dir.file("OUT.TXT"), "");
  tev::test::write_file(dir.file("DOSBOX.CNF"),
                        "[sdl]\noutput=surface\n[cpu]\ncycles=" + cycles + "\n[dosbox]\nmemsize=16\nmachine=" + machine + "\n"
                        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n");

  pid_t pid = ::fork();
  if (pid == 0) {
    // DOSBox keeps its own settings under $HOME; the scratch directory
    // stands in, so that nothing of the user's is read or written.
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("DISPLAY");
    if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
    std::string limit = std::to_string(limit_s);
    std::string mount = "mount c \"" + dir.path + "\"" + (c_options.empty() ? "" : " " + c_options);
    std::string log = dir.file("DOSBOX.LOG");
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // timeout ends DOSBox after the limit, kills it 5 seconds later if it is still there, and then
    // exits nonzero, which fails the check in the parent.
    std::vector<std::string> words = {"timeout", "-k", "5", limit, "dosbox", "-conf", "DOSBOX.CNF", "-c", mount};
    for (const std::string& m : mounts) {
      words.push_back("-c");
      words.push_back(m);
    }
    for (const char* w : {"-c", "c:", "-c", "RUN.BAT", "-c", "exit"}) words.push_back(w);
    // These pointers lead into the strings of words, which must not change from here to execvp.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp("timeout", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "DOSBox did not end within " << limit_s << " s (status " << status << "); its log:\n"
      << tev::test::read_file(dir.file("DOSBOX.LOG"));
  return tev::test::read_file(dir.file("OUT.TXT"));
}

std::string unix_lines(const std::string& dos_text) {
  std::string out;
  for (std::size_t k = 0; k < dos_text.size(); ++k) {
    // A CR without an LF after it is kept: "a\r\nb\r" becomes "a\nb\r".
    if (dos_text[k] == '\r' && k + 1 < dos_text.size() && dos_text[k + 1] == '\n') continue;
    out += dos_text[k];
  }
  return out;
}

}  // namespace dos_test
