// Command line (CLI11) and the run of each subcommand.
#include "tevcmd/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include <CLI/CLI.hpp>

#include "clients/output_check.h"
#include "clients/tevfmt/writers.h"
#include "platform/replace_state.h"
#include "tevcmd/adif.h"
#include "tevcmd/adif_fill.h"
#include "tevcmd/adx.h"
#include "tevcmd/files.h"
#include "tevcmd/lookups.h"
#include "tevcmd/output.h"
#include "platform/program_flags.h"

namespace tev::cmd {

namespace {

// Calls read from standard input are looked up this many at a time.
constexpr std::size_t call_chunk = 32768;

// Puts one message line on the error stream, so that csv or json rows on io.out stay free of
// prose. The text carries no newline of its own and no "tev: ", since both are added here.
void say(std::FILE* err, const std::string& text) { std::fprintf(err, "tev: %s\n", text.c_str()); }

// Owns one service handle from construction to the end of its scope. tev_open may give nullptr,
// which connect or the caller must test before the first use. Pass it by reference: a copy would
// close the same handle a second time.
struct Handle {
  tev_handle* h = tev_open(0);
  ~Handle() { tev_close(h); }
};

// Only a service that is not running has an exit code of its own; every other failure status
// becomes EXIT_ERROR, so scripts can tell "start the service" from a real fault.
int exit_for(int status) { return status == TEV_NO_SERVICE ? EXIT_NO_SERVICE : EXIT_ERROR; }

// Connects and reads the option files present; an exit code when it fails.
std::optional<int> connect(const Streams& io, Handle& handle, unsigned& options) {
  // The result reads the other way round from a success flag: std::nullopt means connected, a
  // value is the exit code to return at once. The message has been said by then, so callers add
  // none, and options holds the mask only after success.
  if (handle.h == nullptr) {
    say(io.err, tev_strerror(TEV_NO_MEMORY));
    return EXIT_ERROR;
  }
  int s = tev_install_check(handle.h);
  if (s == TEV_OK) s = tev_getoptions(handle.h, &options);
  if (s == TEV_OK) return std::nullopt;
  say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
  return exit_for(s);
}

// Cuts blanks and line ends from both ends. For " W1AW\r", b is 1 and e is 4, so four characters
// remain; this is what lets files with CR LF line ends be read as lists of calls. A line of
// nothing but blanks gives "".
std::string trimmed(const std::string& line) {
  std::size_t b = line.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  std::size_t e = line.find_last_not_of(" \t\r\n");
  return line.substr(b, e - b + 1);
}

// An empty line in the middle returns true with line empty, so false means the end of the input
// and nothing else. A last line without its newline still counts: "W1AW\nK1ABC" gives two lines,
// then false.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  // Only this thread reads the stream.
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return !line.empty();
}

// ---- the callbook's sources ------------------------------------------------

// The country file of --cty, else TEV_CTY, else the package's. One that
// cannot be read is said once; everything else goes on without it.
std::optional<callbook::CountryTable> load_countries(const Streams& io, const std::string& option) {
  // An option given on the command line wins, and default_country_file is asked only when it is
  // empty. A file that cannot be loaded is no reason to stop: the caller gets std::nullopt and
  // must go on with a null table pointer.
  std::string path = option.empty() ? callbook::default_country_file() : option;
  callbook::CountryTable table;
  std::string error;
  if (!table.load(path, error)) {
    say(io.err, error + " (country, DXCC and zones are left out; --cty FILE or TEV_CTY names the country file)");
    return std::nullopt;
  }
  // Lines the loader could not use do not refuse the file. They are counted and reported once,
  // with the place of the first, and the rest of the table is used.
  if (table.skipped() > 0)
    say(io.err, path + ": " + std::to_string(table.skipped()) + " line" + (table.skipped() == 1 ? "" : "s") +
                    " skipped, the first at " + table.first_problem());
  return table;
}

// The centre of the user's locator of --from, else TEV_LOCATOR; false with
// a message when the one given is no locator.
bool user_position(const Streams& io, const std::string& option, std::optional<callbook::Position>& out) {
  std::string text = option;
  const char* from_env = std::getenv("TEV_LOCATOR");
  // The environment counts only when the option is empty, and an empty TEV_LOCATOR is the same as
  // none. by_env is kept so that the message below names the place the bad locator came from.
  bool by_env = text.empty() && from_env != nullptr && *from_env != '\0';
  if (by_env) text = from_env;
  // No locator at all is no error: the result is true with out left unset, so callers must test
  // out itself before using a position.
  if (text.empty()) return true;
  out = callbook::locator_centre(text);
  if (out) return true;
  say(io.err, std::string(by_env ? "TEV_LOCATOR" : "--from") + ": " + text +
                  " is no Maidenhead locator (two letters A-R, two digits, then optionally two letters A-X and "
                  "two digits, as FN31 or FN31pr)");
  return false;
}

// Raises ASCII a to z only, whatever the locale, and leaves other bytes as they are, so multi-byte
// text is not damaged.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// ---- call ---------------------------------------------------------------

// One place between two threads: put waits until the place is free, take
// until it holds something or the giver closed it (then false).
template <class T>
class Handover {
 public:
  // Waiting for a free place is what keeps the memory bounded: a fast giver is held back until the
  // taker has caught up. closed_ is not looked at here, so the taker has to go on taking until
  // take returns false, or a giver could wait for good.
  void put(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !item_.has_value(); });
    item_ = std::move(item);
    changed_.notify_all();
  }
  // The item is tested before closed_, so one put just before close is still delivered; false
  // comes only when the place is empty and closed. The notify after the reset wakes a put waiting
  // for the room.
  bool take(T& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return item_.has_value() || closed_; });
    if (!item_) return false;
    out = std::move(*item_);
    item_.reset();
    changed_.notify_all();
    return true;
  }
  // Called by the giver after its last put. Without it a taker on an empty place would wait for
  // ever, and the join of its thread with it.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> item_;
  bool closed_ = false;
};

// Chunks of calls go through three threads: this one reads them and asks
// findcall (handle h), the extras thread asks their ZIP texts, positions
// and cross-references on a connection of its own (handle extras_h), and
// the writer thread puts them out; so the service always has calls of
// the next chunk while the client works on the one before. Each handle
// is used by one thread only; the writer gets the messages made already.
struct CallRun {
  // One chunk on its way through the threads. calls, found and notes run in parallel: index i is
  // the same call in all three. It is moved from thread to thread, so only one of them holds it at
  // a time.
  struct Done {
    std::vector<std::string> calls;
    std::vector<Found> found;
    int lost = TEV_OK;               // the failure of the findcalls, if any
    std::vector<std::string> notes;  // per call: "" when found, else the message
    std::string stop;                // the failure that ended the run, or ""
  };

  // The two threads start inside this constructor and use the members at once. Members are
  // initialised in the order they are declared, so extras and writer have to stay the last two; a
  // member declared after them could be used before it exists.
  CallRun(const Streams& io, tev_handle* h, tev_handle* extras_h, unsigned options, RecordOutput& output)
      : io(io),
        h(h),
        extras_h(extras_h),
        options(options),
        output(output),
        extras([this] { extras_loop(); }),
        writer([this] { write_loop(); }) {}

  const Streams& io;
  tev_handle* h;
  tev_handle* extras_h;
  unsigned options;
  RecordOutput& output;
  std::vector<std::string> chunk;
  ExtrasCache cache;                  // the extras thread's
  std::atomic<bool> stopped{false};   // a connection failed: nothing more is asked
  std::atomic<bool> output_failed{false};  // set by the writer: nothing more is worth asking

  Handover<Done> to_extras, to_writer;
  // The writer hands the records' room of a chunk it has written back, so
  // that the next chunk is looked up into memory already in use (a fresh
  // one is new pages for every chunk).
  std::mutex spare_mutex;
  std::vector<Found> spare;
  // A plain int is enough, because only the writer changes it while the threads run and finish
  // reads it after the writer's join.
  int code = EXIT_FOUND;  // the writer's, read after finish()
  std::thread extras;
  std::thread writer;

  // Runs on the reading thread. A failed output is turned into stopped here, so reading ends at a
  // chunk boundary, and the calls still in chunk are then left unasked.
  void flush() {
    if (output_failed) stopped = true;
    if (chunk.empty() || stopped) return;
    Done d;
    {
      // Takes the vector the writer gave back, if there is one, by a swap; the lock is held only
      // for that and not during the look-up. When none has come back yet, d.found simply starts
      // empty.
      std::lock_guard<std::mutex> lock(spare_mutex);
      d.found.swap(spare);
    }
    d.lost = find_calls(h, chunk, d.found);
    // The chunk is handed on even when the look-up failed, because the message and the exit code
    // are made further down the line; stopped only keeps the next chunk from being asked.
    if (d.lost != TEV_OK) stopped = true;
    d.calls = std::move(chunk);
    // A moved-from vector is valid but its contents are unspecified, so it is cleared before add
    // fills it again.
    chunk.clear();
    to_extras.put(std::move(d));
  }

  void extras_loop() {
    Done d;
    bool ended = false;  // a failure was handed on: what follows is not put out
    while (to_extras.take(d)) {
      // After a failure the loop goes on taking and throws the chunks away. If it returned
      // instead, the reading thread could stay blocked in put and finish would never come to the
      // join.
      if (ended) continue;
      int lost = d.lost;
      tev_handle* failed_on = h;
      // The extras are asked only when the calls themselves came through. failed_on follows the
      // step that failed, so the text is made from the handle the failure belongs to.
      if (lost == TEV_OK) {
        lost = fetch_extras(extras_h, options, d.found, &cache, true);
        failed_on = extras_h;
      }
      // Messages are made here, so the writer needs no handle. A call the service rejects as a bad
      // argument is reported as not found, like one that is absent from the data base. When the
      // whole chunk was lost, its other failures get no note, and d.stop says the reason once
      // instead of up to 32768 times.
      d.notes.resize(d.calls.size());
      for (std::size_t i = 0; i < d.calls.size(); ++i) {
        int st = d.found[i].status;
        if (st == TEV_NOT_FOUND || st == TEV_BAD_ARGUMENT) d.notes[i] = d.calls[i] + ": not found";
        else if (st != TEV_OK && lost == TEV_OK)
          d.notes[i] = d.calls[i] + ": " + failure_text(failed_on, st, d.found[i].error_code);
      }
      // The failing chunk itself still goes to the writer, which puts out the records found before
      // the failure and then says d.stop. The chunks behind it are dropped, so the output has no
      // gap in the middle.
      if (lost != TEV_OK) {
        d.stop = failure_text(failed_on, lost, 0);
        stopped = true;
        ended = true;
      }
      to_writer.put(std::move(d));
    }
    to_writer.close();
  }

  // Records, absent calls and notes are put out in the order the calls were given, since one
  // thread does it and each handover keeps the order. The loop ends when extras_loop has closed
  // to_writer.
  void write_loop() {
    Done d;
    while (to_writer.take(d)) {
      for (std::size_t i = 0; i < d.found.size(); ++i) {
        int st = d.found[i].status;
        if (st == TEV_OK) {
          output.record(d.found[i]);
          continue;
        }
        if (!d.notes[i].empty()) say(io.err, d.notes[i]);
        if (st == TEV_NOT_FOUND || st == TEV_BAD_ARGUMENT) {
          output.absent(upper(d.calls[i]));
          // The code only ever gets worse: a call not found changes EXIT_FOUND but leaves an
          // earlier EXIT_ERROR alone, while an error below replaces either.
          if (code == EXIT_FOUND) code = EXIT_NOT_FOUND;
        } else {
          code = EXIT_ERROR;
        }
      }
      output.flush();
      // Flushing after each chunk shows a full disk or a closed pipe early. The writer does not
      // leave the loop on it, so that the thread before it never hangs in put; the flag makes the
      // reading thread stop at its next flush, and run_tev says the message.
      if (std::fflush(io.out) != 0 || std::ferror(io.out)) output_failed = true;
      if (!d.stop.empty()) {
        say(io.err, d.stop);
        code = EXIT_ERROR;
      }
      // clear destroys the records but keeps the vector's capacity, which is the part worth giving
      // back. The larger of the two buffers becomes the spare, so a short last chunk does not
      // replace a big one.
      d.found.clear();
      std::lock_guard<std::mutex> lock(spare_mutex);
      if (spare.capacity() < d.found.capacity()) spare.swap(d.found);
    }
  }

  // Looks up what is left and waits for the other threads; the exit code.
  int finish() {
    // The order matters: the rest is looked up, the first handover is closed, the extras thread
    // drains it and closes the second, and then the writer can end. Joining the writer first would
    // wait for a close that only the extras thread makes.
    flush();
    to_extras.close();
    extras.join();
    writer.join();
    return code;
  }

  // Blank lines and blanks around a call are dropped here, for arguments and standard input alike.
  // With 40000 calls, the first 32768 go out from this flush and the other 7232 from the one in
  // finish.
  void add(const std::string& call) {
    std::string c = trimmed(call);
    if (c.empty()) return;
    chunk.push_back(c);
    if (chunk.size() >= call_chunk) flush();
  }
  void add_stdin() {
    std::string line;
    while (!stopped && read_line(io.in, line)) add(line);
  }
};

struct CallOptions {
  bool no_xref = false;
  std::string cty;
  std::string from;
};

int run_call(const Streams& io, std::vector<std::string> calls, const CallOptions& opts, Format format) {
  // The arguments are checked before anything is opened, so a usage error needs no running
  // service. "-" passes, being no blank, and is told apart further down.
  for (const std::string& c : calls)
    if (trimmed(c).empty()) {
      say(io.err, "call: an empty call sign; give a call sign, or - to read them from standard input");
      return EXIT_USAGE;
    }
  bool from_stdin = calls.empty();
  // With no calls and a terminal as input the program would seem to hang, so it asks for calls
  // instead. An explicit "-" does read from a terminal.
  if (from_stdin && isatty(fileno(io.in))) {
    say(io.err, "call: give one or more call signs, or - to read them from standard input, one per line");
    return EXIT_USAGE;
  }
  // The output keeps being handed this context by address, and the context points into countries
  // below; both have to live, unmoved, until output.finish has run.
  CallbookContext callbook;
  if (!user_position(io, opts.from, callbook.from)) return EXIT_USAGE;
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  // With both bits cleared, the mask given to the extras step looks as if the data set had no
  // cross-reference files.
  if (opts.no_xref) options &= ~static_cast<unsigned>(TEV_OPT_XREF | TEV_OPT_XREF_REVERSE);
  std::optional<callbook::CountryTable> countries = load_countries(io, opts.cty);
  callbook.countries = countries ? &*countries : nullptr;
  callbook.today = fmt::today_utc();
  RecordOutput output(io.out, format, false, false, &callbook);
  Handle extras_handle;
  if (extras_handle.h == nullptr) {
    say(io.err, tev_strerror(TEV_NO_MEMORY));
    return EXIT_ERROR;
  }
  // From here on the two threads run, so each path has to reach run.finish: destroying a
  // std::thread that was not joined ends the program. That is why every early return stands above
  // this line.
  CallRun run(io, handle.h, extras_handle.h, options, output);
  if (from_stdin) run.add_stdin();
  // Arguments and "-" are taken in the order given, so "W1AW - K1ABC" puts the calls of standard
  // input between the two. run.finish must come before output.finish, since the writer thread uses
  // output until it is joined.
  for (const std::string& c : calls) {
    if (c == "-") {
      run.add_stdin();
    } else {
      run.add(c);
    }
  }
  int code = run.finish();
  output.finish();
  return code;
}

// ---- name, town -----------------------------------------------------------

int run_name(const Streams& io, const std::string& surname, const std::string& given, const std::string& initial,
             int around, bool canada, Format format) {
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  std::vector<Found> found;
  // found_at is the index in found of the record that matched; it stays negative when the name is
  // absent and found holds only its neighbours.
  int found_at = -1;
  char init = initial.empty() ? '\0' : initial[0];
  int s = name_neighbours(handle.h, options, canada ? TEV_DB_CANADA : TEV_DB_MAIN, surname, given, init, around,
                          found, found_at);
  // The rows are put out before the status is looked at, so what was found before a failure is
  // still shown, followed by the message and its exit code.
  RecordOutput output(io.out, format, true, true);
  for (std::size_t i = 0; i < found.size(); ++i) output.record(found[i], static_cast<int>(i) == found_at);
  output.finish();
  if (s != TEV_OK) {
    say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
    return exit_for(s);
  }
  if (found_at < 0) {
    std::string name = surname + (given.empty() ? "" : ", " + given) + (initial.empty() ? "" : " " + initial);
    say(io.err, name + ": not found" + (found.empty() ? "" : "; the names next to where it would stand are shown"));
    return EXIT_NOT_FOUND;
  }
  return EXIT_FOUND;
}

// Scans for the holders of a city and state. missing names what the data base lacks ("city",
// "state" or "database"), which is not the same as an empty result, where both names are known but
// nobody matches.
int run_town(const Streams& io, const std::string& city, const std::string& state, bool canada, Format format) {
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  std::vector<Found> found;
  std::string missing;
  std::uint32_t scanned = 0;
  int s = town_scan(handle.h, options, canada ? TEV_DB_CANADA : TEV_DB_MAIN, city, state, found, missing, scanned);
  RecordOutput output(io.out, format, true, false);
  for (const Found& f : found) output.record(f);
  output.finish();
  if (s != TEV_OK) {
    say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
    return exit_for(s);
  }
  if (missing == "city") say(io.err, "city " + city + " is not in the data base");
  if (missing == "state") say(io.err, "state " + state + " is not in the data base");
  if (missing == "database") say(io.err, "the Canada data base is not installed");
  if (!missing.empty()) return EXIT_NOT_FOUND;
  // The count line belongs to the text form only. In csv and json it would break the rows, so
  // there an empty result is told on the error stream and a result with rows needs no word.
  if (format == Format::TEXT)
    std::fprintf(io.out, "%zu match%s in %u records\n", found.size(), found.size() == 1 ? "" : "es", scanned);
  else if (found.empty())
    say(io.err, "no licence holder in " + city + ", " + state);
  return found.empty() ? EXIT_NOT_FOUND : EXIT_FOUND;
}

// ---- xref, zip, info --------------------------------------------------------

int run_xref(const Streams& io, const std::string& call, Format format) {
  if (trimmed(call).empty()) {
    say(io.err, "xref: an empty call sign");
    return EXIT_USAGE;
  }
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  fmt::XrefFields x;
  x.call_sign = call;
  // The first letter picks the data base: VE3ABC is asked in the Canadian one, W1AW in the main
  // one. Reading call[0] relies on the check for an empty call above.
  int db = (call[0] == 'V' || call[0] == 'v') ? TEV_DB_CANADA : TEV_DB_MAIN;
  char linked[7];
  // A call longer than the stored form links to nothing (the service would
  // read its first six characters).
  for (int dir = 0; dir < 2 && fits_call_form(call); ++dir) {
    // The buffer is cleared for each direction, so the answer of the first cannot show through in
    // the second; strnlen keeps the reading inside its seven bytes even if no terminator was
    // written.
    std::memset(linked, 0, sizeof linked);
    int s = dir == 0 ? tev_getxref(handle.h, db, call.c_str(), linked) : tev_getxrefrev(handle.h, db, call.c_str(), linked);
    // dir 0 is the forward link and dir 1 the reverse one. Not found and bad argument leave the
    // field unset and go on to the other direction; any other status ends the command before a row
    // is written.
    if (s == TEV_OK) (dir == 0 ? x.xref : x.xref_reverse) = std::string(linked, strnlen(linked, sizeof linked));
    else if (s != TEV_NOT_FOUND && s != TEV_BAD_ARGUMENT) {
      say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
      return exit_for(s);
    }
  }
  // The row is written even when neither link exists, with both fields unset, so that csv and json
  // give one for every call asked; the message and the exit code carry the miss.
  write_fields(io.out, format, fmt::xref_fields(x), fmt::text_xref(x));
  if (x.xref || x.xref_reverse) return EXIT_FOUND;
  say(io.err, call + ": no linked call sign" +
                  ((options & (TEV_OPT_XREF | TEV_OPT_XREF_REVERSE)) ? "" : " (the data set has no cross-reference files)"));
  return EXIT_NOT_FOUND;
}

int run_zip(const Streams& io, const std::string& zip, Format format) {
  // Exactly five ASCII digits: "1234" and "12345-6789" are both refused here, before the service
  // is asked.
  bool digits = zip.size() == 5 && zip.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    say(io.err, "zip: a ZIP code is five digits, not " + zip);
    return EXIT_USAGE;
  }
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  char text[32] = {};
  int s = tev_getziptext(handle.h, zip.c_str(), text);
  // Not found is an ordinary answer. t then stays unset and the row is written without a text,
  // which differs from a text that is stored but empty.
  if (s != TEV_OK && s != TEV_NOT_FOUND) {
    say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
    return exit_for(s);
  }
  std::optional<std::string> t;
  if (s == TEV_OK) t = std::string(text, strnlen(text, sizeof text));
  write_fields(io.out, format, fmt::zip_fields(zip, t), fmt::text_zip(zip, t));
  if (t) return EXIT_FOUND;
  say(io.err, "ZIP " + zip + ": no text" +
                  ((options & TEV_OPT_ZIP_TEXTS) ? "" : " (the data set has no ZIP text file)"));
  // The note about the missing ZIP text file only explains the miss; the exit code is the same
  // whether the file or just this ZIP code is absent.
  return EXIT_NOT_FOUND;
}

int run_info(const Streams& io, Format format, const std::string& data_dir) {
  // A data directory given is checked first: a set half replaced is no set.
  if (!data_dir.empty() && platform::replace_unfinished(data_dir)) {
    say(io.err, platform::replace_unfinished_message(data_dir));
    return EXIT_FILE;
  }
  Handle handle;
  unsigned options = 0;
  if (auto failed = connect(io, handle, options)) return *failed;
  fmt::Info info;
  info.option_mask = options;
  tev_dbinfo dbi{};
  int s = tev_getdbinfo(handle.h, TEV_DB_MAIN, &dbi);
  if (s == TEV_OK) s = tev_getcount(handle.h, TEV_DB_MAIN, &info.main_records);
  std::uint32_t canada = 0;
  // The Canadian count is asked only when all went well so far; otherwise c repeats the earlier
  // status. Not found here means that data base is not installed: canada_records stays unset and
  // the command still succeeds, while any other failure moves into s.
  int c = s == TEV_OK ? tev_getcount(handle.h, TEV_DB_CANADA, &canada) : s;
  if (c == TEV_OK) info.canada_records = canada;
  else if (c != TEV_NOT_FOUND) s = c;
  if (s != TEV_OK) {
    say(io.err, failure_text(handle.h, s, tev_error_code(handle.h)));
    return exit_for(s);
  }
  // The label and the description come in arrays of fixed size that may be filled to the last
  // byte, so their lengths are bounded by the size of the array.
  info.label.assign(dbi.label, strnlen(dbi.label, sizeof dbi.label));
  info.description.assign(dbi.description, strnlen(dbi.description, sizeof dbi.description));
  write_fields(io.out, format, fmt::info_fields(info), fmt::text_info(info));
  return EXIT_FOUND;
}

// ---- adif ---------------------------------------------------------------

// The log, in the tagged form or as ADX (told by its first bytes), is read,
// filled and written in that form piece by piece (whole records, about a
// block at a time), so that memory stays bounded whatever its size. A log
// in a regular file is read through once first: a malformed one is then
// refused before anything is looked up or written. From a pipe, a fault
// found late leaves -o untouched, but standard output holds what came
// before it.
class AdifRun {
 public:
  AdifRun(const Streams& io, const std::string& in_path, const std::string& out_path, bool overwrite, bool grid,
          const std::string& cty)
      : io_(io), in_path_(in_path), out_path_(out_path), to_stdout_(out_path.empty() || out_path == "-"), cty_(cty) {
    options_.overwrite = overwrite;
    options_.grid = grid;
  }
  ~AdifRun() {
    // A descriptor taken from io.in belongs to the caller's stream and is left open; only one
    // opened here is closed.
    if (fd_ >= 0 && in_path_ != "-") ::close(fd_);
  }

  // Goes through the log up to twice. A regular file is parsed by check and wound back, then read
  // again and filled; a pipe gets only the second reading. Each piece is filled and written before
  // the next is asked for, and the output is committed only after the last, so every early return
  // leaves the named file as it was.
  int run() {
    if (!open_input()) return EXIT_FILE;
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      input_size_ = static_cast<std::size_t>(st.st_size);
      if (auto failed = check()) return *failed;
      if (::lseek(fd_, 0, SEEK_SET) != 0) {
        say(io_.err, in_path_ + ": cannot read it again: " + std::strerror(errno));
        return EXIT_FILE;
      }
    }
    // The temporary file is made first: while it waits for the input, it is
    // already held as in use.
    Replacement out;
    std::string message;
    if (!to_stdout_ && !out.open(out_path_, message)) {
      say(io_.err, message);
      return EXIT_FILE;
    }
    countries_ = load_countries(io_, cty_);
    // The options point into the member countries_, which therefore must not be assigned again
    // while pieces are being filled.
    options_.countries = countries_ ? &*countries_ : nullptr;
    std::unique_ptr<adif::PieceReader> reader = open_reader();
    // adx_ is known only after open_reader has looked at the first bytes. Set any earlier, the
    // form would be wrong for a log from a pipe, which had no first reading.
    options_.form = adx_ ? FillOptions::Form::ADX : FillOptions::Form::ADI;
    FillSummary total;
    adif::Piece piece;
    for (;;) {
      adif::PieceReader::Status st = reader->next(piece);
      if (st == adif::PieceReader::Status::END) break;
      if (st != adif::PieceReader::Status::PIECE) return unreadable(*reader, st);
      if (!reader->saw_adif()) break;  // text to the end, and nothing else
      std::string filled;
      if (auto failed = fill(piece, filled, total)) return *failed;
      if (to_stdout_) {
        if (std::fwrite(filled.data(), 1, filled.size(), io_.out) != filled.size()) return stdout_failed();
      } else if (!out.write(filled, message)) {
        say(io_.err, message);
        return EXIT_FILE;
      }
      written_ = true;
    }
    // Covers an empty input as well as text without ADIF. It comes before the commit, so neither
    // one replaces the output file.
    if (!reader->saw_adif()) return no_adif();
    if (to_stdout_) {
      if (std::fflush(io_.out) != 0 || std::ferror(io_.out)) return stdout_failed();
    } else if (!out.commit(message)) {
      say(io_.err, message);
      return EXIT_FILE;
    }
    say(io_.err, "adif: " + summary_text(total));
    // One call not found in the whole log is enough for EXIT_NOT_FOUND. QSOs skipped for want of a
    // CALL appear in the summary but do not change the code.
    return total.not_found > 0 ? EXIT_NOT_FOUND : EXIT_FOUND;
  }

 private:
  static constexpr std::size_t adx_head = 512;
  static constexpr std::size_t adif_block = std::size_t{1} << 20;

  bool open_input() {
    // The descriptor is read directly, past the buffer of the stdio stream, so nothing may have
    // been read from io.in before.
    fd_ = in_path_ == "-" ? fileno(io_.in) : ::open(in_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      say(io_.err, in_path_ + ": cannot open: " + std::strerror(errno));
      return false;
    }
    struct stat st{};
    // open succeeds on a directory with O_RDONLY and the first read would fail, so this is caught
    // here with a plain message.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      say(io_.err, in_path_ + ": cannot read: " + std::strerror(EISDIR));
      return false;
    }
    return true;
  }

  // Reads the first bytes of the input to tell ADX from the tagged form;
  // a reader of that form over the whole input, those bytes first.
  std::unique_ptr<adif::PieceReader> open_reader() {
    auto head = std::make_shared<std::string>(adx_head, '\0');
    std::size_t got = 0;
    // A pipe may give fewer bytes than asked for, so reading goes on until the head is full or the
    // input ends; a head cut short could miss what marks the form.
    while (got < head->size()) {
      long long r = read_some(fd_, head->data() + got, head->size() - got);
      if (r <= 0) break;  // a read error shows again when the reader reads on
      got += static_cast<std::size_t>(r);
    }
    head->resize(got);
    adx_ = adif::is_adx(*head);
    auto at = std::make_shared<std::size_t>(0);
    int fd = fd_;
    // First hands out the head, then reads the descriptor. With a full head of 512 bytes and a
    // block of 1 MiB, the first call gives 512 bytes and later ones what read_some gives; a short
    // count is not the end, only 0 is. head and at are shared pointers because the source outlives
    // this function, and copies of it must go on from one common position.
    adif::Source source = [head, at, fd](char* buf, std::size_t n) -> long long {
      if (*at == head->size()) return read_some(fd, buf, n);
      std::size_t k = std::min(n, head->size() - *at);
      std::memcpy(buf, head->data() + *at, k);
      *at += k;
      return static_cast<long long>(k);
    };
    if (adx_) return std::make_unique<adif::AdxReader>(std::move(source), adif_block);
    return std::make_unique<adif::Reader>(std::move(source), adif_block, input_size_);
  }

  std::string not_written() const { return to_stdout_ ? "" : "; " + out_path_ + " not written"; }

  // The first reading of a regular file: no fault, some ADIF.
  std::optional<int> check() {
    // The pieces are parsed and thrown away, so a fault in the last record is found before the
    // service is asked or a byte is written. This moves the file position, which run has to set
    // back to 0.
    std::unique_ptr<adif::PieceReader> reader = open_reader();
    adif::Piece piece;
    for (;;) {
      adif::PieceReader::Status st = reader->next(piece);
      if (st == adif::PieceReader::Status::END) break;
      if (st != adif::PieceReader::Status::PIECE) return unreadable(*reader, st);
    }
    if (!reader->saw_adif()) return no_adif();
    return std::nullopt;
  }

  int no_adif() {
    say(io_.err, in_path_ + ": no ADIF in it (neither a header ending in <EOH> nor a record ending in <EOR>)" +
                     not_written());
    return EXIT_FILE;
  }

  int unreadable(const adif::PieceReader& reader, adif::PieceReader::Status st) {
    // Only standard output can be left holding part of a log, and only once a piece has been
    // written; a named file gets the "not written" text instead.
    std::string cut = to_stdout_ && written_ ? "; standard output holds the log only up to the record before" : "";
    if (st == adif::PieceReader::Status::READ_FAILED) {
      say(io_.err, in_path_ + ": cannot read: " + std::strerror(reader.read_errno()) + not_written() + cut);
      return EXIT_FILE;
    }
    const adif::Error& e = reader.error();
    // Record numbers count from 1, which leaves 0 to mean that the fault came before the records.
    std::string where = e.record == 0 ? "in the header" : "record " + std::to_string(e.record);
    say(io_.err, in_path_ + ": " + where + ", byte " + std::to_string(e.offset) + ": " + e.message + not_written() + cut);
    return EXIT_FILE;
  }

  int stdout_failed() {
    // Must be called straight after the write that failed, before another call can change errno.
    say(io_.err, std::string("cannot write to standard output: ") + std::strerror(errno));
    return EXIT_FILE;
  }

  // Looks up the piece's home calls (each once) and fills it.
  std::optional<int> fill(const adif::Piece& piece, std::string& filled, FillSummary& total) {
    std::vector<QsoCall> calls = qso_calls(piece.log);
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::string> unique;
    for (const QsoCall& q : calls)
      if (!q.home.empty() && index.emplace(q.home, unique.size()).second) unique.push_back(q.home);
    std::vector<Found> found;
    if (!unique.empty()) {
      // The connection is made at the first piece that has a call to ask and kept for the pieces
      // after it, so a log without a usable CALL needs no running service.
      if (!handle_) {
        handle_ = std::make_unique<Handle>();
        if (auto failed = connect(io_, *handle_, service_options_)) return failed;
      }
      int lost = lookup_calls(handle_->h, 0, unique, found, &cache_, options_.grid);
      if (lost != TEV_OK) {
        say(io_.err, failure_text(handle_->h, lost, 0));
        return exit_for(lost);
      }
      // A failure of a single call stops the run. Passing over it would leave its record at
      // nullptr, which fill_log takes as a call the data base does not hold.
      for (const Found& f : found)
        if (f.status != TEV_OK && f.status != TEV_NOT_FOUND && f.status != TEV_BAD_ARGUMENT) {
          say(io_.err, failure_text(handle_->h, f.status, f.error_code));
          return EXIT_ERROR;
        }
    }
    std::vector<QsoFound> per_record(piece.log.records.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].home.empty()) continue;
      // Every home call that is not empty was put into index above, so this finds an entry and
      // never adds one.
      const Found& f = found[index[calls[i].home]];
      if (f.status != TEV_OK) continue;
      // Points into found, so found must not change or go out of scope before fill_log has
      // returned. Entries left at their default count as not found.
      per_record[i].record = &f.record;
      per_record[i].position = f.extras.zip_position;
    }
    // fill_log gets a fresh summary for each piece, and the counts are added to those of the whole
    // log.
    FillSummary s;
    filled = fill_log(piece.bytes, piece.log, per_record, options_, s);
    total.qsos += s.qsos;
    total.filled += s.filled;
    total.complete += s.complete;
    total.not_found += s.not_found;
    total.skipped += s.skipped;
    return std::nullopt;
  }

  const Streams& io_;
  std::string in_path_, out_path_;
  bool to_stdout_;
  FillOptions options_;
  int fd_ = -1;
  std::size_t input_size_ = SIZE_MAX;  // known for a regular file
  bool adx_ = false;                   // the log is ADX (XML)
  bool written_ = false;
  std::unique_ptr<Handle> handle_;
  unsigned service_options_ = 0;
  std::string cty_;
  std::optional<callbook::CountryTable> countries_;
  ExtrasCache cache_;  // ZIP positions asked already
};

int run_adif(const Streams& io, const std::string& in_path, const std::string& out_path, bool overwrite, bool grid,
             const std::string& cty) {
  return AdifRun(io, in_path, out_path, overwrite, grid, cty).run();
}

// Declares the options, parses, then runs the one subcommand that was given. CLI11 keeps
// references to the local variables and writes into them during parse, so they have to be declared
// in this scope and hold their defaults before it.
int run_command(int argc, const char* const* argv, const Streams& io) {
  CLI::App app{"Looks up amateur radio call signs, names and towns through the resident TEVAPI service,\n"
               "and fills in ADIF logs. Exit codes: 0 all found, 1 something not found, 2 usage,\n"
               "3 no service running, 4 service or transport error, 5 a log or file that cannot be\n"
               "read or written.",
               "tev"};
  app.set_version_flag("--version", std::string("tev ") + TEV_VERSION_STRING);
  app.require_subcommand(1, 1);

  std::string format_name = "text";
  auto with_format = [&](CLI::App* sub) {
    // All subcommands share format_name, which works because exactly one of them can be given. The
    // transform replaces the text by the spelling in the list, so "CSV" becomes "csv" and the
    // exact comparisons after the parse hold.
    sub->add_option("--format", format_name, "text (default), csv (RFC 4180, a header row) or json (one object per line)")
        ->type_name("text|csv|json")
        ->transform(CLI::IsMember({"text", "csv", "json"}, CLI::ignore_case));
    return sub;
  };

  std::vector<std::string> calls;
  CLI::App* call = with_format(app.add_subcommand(
      "call", "The record of each call sign; with - (or none, on a pipe) one call sign per line from standard input."));
  call->add_option("CALL", calls, "call signs; - reads standard input");
  CallOptions call_opts;
  call->add_flag("--no-xref", call_opts.no_xref,
                 "leave out the cross-reference look-ups (xref and xref_reverse stay null): a third of the "
                 "calls and most of the time of a bulk look-up");

  call->add_option("--from", call_opts.from,
                   "your own Maidenhead locator (default: TEV_LOCATOR): adds the distance (km) and short-path "
                   "bearing to the centre of each record's ZIP code")
      ->type_name("LOCATOR");
  call->add_option("--cty", call_opts.cty,
                   "the country file (cty.csv) for country, DXCC and zones (default: TEV_CTY, else "
                   "/usr/share/hamradio-files/cty.csv)")
      ->type_name("FILE");

  std::string surname, given, initial;
  int around = 3;
  bool name_canada = false;
  CLI::App* name = with_format(app.add_subcommand(
      "name", "The first licence holder of a name in name order and the neighbours on each side."));
  name->add_option("SURNAME", surname, "surname")->required();
  name->add_option("GIVEN", given, "given name");
  // A CLI11 validator returns the message of the error, so the empty string is what accepts the
  // value.
  name->add_option("INITIAL", initial, "middle initial (one letter)")
      ->check(CLI::Validator([](std::string& s) { return s.size() == 1 ? std::string() : "one letter"; }, "LETTER"));
  name->add_option("--around", around, "neighbours shown on each side (default 3)")->check(CLI::Range(0, 10000));
  name->add_flag("--canada", name_canada, "search the Canada data base");

  std::string city, state;
  bool town_canada = false;
  CLI::App* town = with_format(app.add_subcommand(
      "town", "Every licence holder of a city (* for every city) and state, by a scan of the data base."));
  town->add_option("CITY", city, "city, or * for every city of the state")->required();
  town->add_option("STATE", state, "two-letter state or province")->required();
  town->add_flag("--canada", town_canada, "scan the Canada data base");

  std::string xref_call;
  CLI::App* xref = with_format(app.add_subcommand("xref", "The call signs linked to a call sign, both ways."));
  xref->add_option("CALL", xref_call, "call sign")->required();

  std::string zip;
  CLI::App* zipc = with_format(app.add_subcommand("zip", "The text stored for a ZIP code."));
  zipc->add_option("ZIP", zip, "five-digit ZIP code")->required();

  CLI::App* info = with_format(app.add_subcommand(
      "info", "The data set: label, description, record counts of both data bases, option files present."));
  std::string info_dir;
  info->add_option("DATADIR", info_dir,
                   "a data directory to check first: a set there whose replacement did not finish is reported")
      ->check(CLI::ExistingDirectory);

  std::string adif_in, adif_out;
  bool overwrite = false, grid = false;
  std::string adif_cty;
  CLI::App* adif = app.add_subcommand(
      "adif", "Fills NAME, QTH, STATE (and VE_PROV) and ADDRESS of each QSO of an ADIF log (.adi, or .adx in XML) "
              "from the data base, and DXCC, COUNTRY, CQZ, ITUZ and CONT from the country file.");
  adif->add_option("IN", adif_in, "the ADIF log (.adi or .adx); - reads standard input")->required();
  adif->add_option("-o,--output", adif_out, "where the filled log goes (default: standard output)");
  adif->add_flag("--overwrite", overwrite, "replace fields the QSO already has (never GRIDSQUARE)");
  adif->add_flag("--grid", grid,
                 "also fill GRIDSQUARE where the QSO has none: the locator of the centre of the record's ZIP code "
                 "(not the station's address), for calls logged without a portable prefix or suffix");
  adif->add_option("--cty", adif_cty,
                   "the country file (cty.csv) (default: TEV_CTY, else /usr/share/hamradio-files/cty.csv)")
      ->type_name("FILE");

  // /? (the DOS programs' way of asking) as --help.
  std::vector<const char*> args(argv, argv + argc);
  if (argc >= 2 && std::strcmp(argv[1], "/?") == 0) args[1] = "--help";
  try {
    app.parse(argc, args.data());
  } catch (const CLI::ParseError& e) {
    // Help and version also arrive as exceptions, with code 0. The texts are caught in string
    // streams to go to the caller's FILE streams, and CLI11's own error codes are all turned into
    // EXIT_USAGE, since they would clash with the meanings promised above.
    std::ostringstream out, err;
    int code = app.exit(e, out, err);
    std::fputs(out.str().c_str(), io.out);
    std::fputs(err.str().c_str(), io.err);
    return code == 0 ? EXIT_FOUND : EXIT_USAGE;
  }

  Format format = format_name == "csv" ? Format::CSV : format_name == "json" ? Format::JSON : Format::TEXT;
  // A subcommand converts to true when it was given on the command line.
  if (*call) return run_call(io, calls, call_opts, format);
  if (*name) return run_name(io, surname, given, initial, around, name_canada, format);
  if (*town) return run_town(io, city, state, town_canada, format);
  if (*xref) return run_xref(io, xref_call, format);
  if (*zipc) return run_zip(io, zip, format);
  if (*info) return run_info(io, format, info_dir);
  if (*adif) return run_adif(io, adif_in, adif_out, overwrite, grid, adif_cty);
  return EXIT_USAGE;
}

}  // namespace

// Runs the command, then asks whether its output really arrived. A write that failed replaces even
// EXIT_FOUND, so a script does not take a cut-off result for a whole one.
int run_tev(int argc, const char* const* argv, const Streams& io) {
  int code = run_command(argc, argv, io);
  int error = 0;
  if (!clients::output_failed(io.out, error)) return code;
  if (code == EXIT_FILE) return code;  // said already (tev adif)
  // An error of 0 means that the stream failed but no reason is known, so the colon and the
  // system's text are left out.
  say(io.err, std::string("cannot write to standard output") + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  return EXIT_FILE;
}

}  // namespace tev::cmd
