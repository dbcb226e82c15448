// CALLDUMP: findcall with every text made; with /c also getziptext for the
// record's ZIP code (not for Canadian call signs).
#include "clients/calldump.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "clients/result_record.h"
#include "clients/tevfmt/csv_cell.h"
#include "platform/program_flags.h"

namespace tev::clients {

namespace {

// The field order described here has to stay in step with the fields array in calldump_run.
void usage(std::FILE* out) {
  std::fputs("usage: CALLDUMP [/c] call\n", out);
  std::fputs("  prints the record of a call sign as one line of comma-separated fields:\n", out);
  std::fputs("  call sign, licence class, given name and initial, surname, street, city,\n", out);
  std::fputs("  state, ZIP or postal code, birth year\n", out);
  std::fputs("  /c adds the text stored for the ZIP code as a last field\n", out);
}

// One field of the line, quoted as a CSV cell when it must be, so that the
// line reads as CSV.
void put_field(const std::string& text, std::FILE* out) {
  std::string cell = fmt::csv_cell(text);
  std::fwrite(cell.data(), 1, cell.size(), out);
}

}  // namespace

int calldump_run(int argc, const char* const* argv, std::FILE* out) {
  // Help, version and a missing argument are settled before the service is opened, so they work
  // without one running.
  switch (platform::program_flag(argc, argv)) {
    case platform::ProgramFlag::help:
      usage(out);
      return 0;
    case platform::ProgramFlag::version:
      std::fputs("CALLDUMP " TEV_VERSION_STRING "\n", out);
      return 0;
    case platform::ProgramFlag::none:
      break;
  }
  if (argc < 2) {
    std::fputs("*** No call specified\n", out);
    return 3;
  }
  ServiceHandle service = open_service();
  if (!service) {
    std::fputs("*** TEVAPI not loaded\n", out);
    return 2;
  }
  bool with_zip = false;
  const char* call = argv[1];
  // The switch is accepted on either side of the call, but only with at least two arguments; a
  // lone "/c" is looked up as a call sign. Without the switch, arguments after the first are
  // ignored.
  if (argc >= 3 && strcasecmp(argv[1], "/c") == 0) {
    with_zip = true;
    call = argv[2];
  } else if (argc >= 3 && strcasecmp(argv[2], "/c") == 0) {
    with_zip = true;
  }

  tev_record record;
  int status = tev_findcall(service.get(), TEV_DB_MAIN, call, 0, &record);
  // This must be tested before the record is used: on TEV_NOT_FOUND the library still fills it,
  // with a neighbouring record that would otherwise be printed as the answer.
  if (status == TEV_NOT_FOUND) {
    std::fputs("*** Call not found\n", out);
    return 1;
  }
  if (status != TEV_OK) {
    std::fprintf(out, "*** TEVAPI error %d\n", service_status(status));
    return 2;
  }

  // The fields are taken from the raw reply block rather than the decoded members, so the tests
  // below for a leading blank see what the service sent.
  const std::uint8_t* reply = record.raw;
  std::string call_sign = field_text(reply, reply_call_sign, 7);
  std::string postal = field_text(reply, reply_postal_code, 6);
  std::string zip_text;
  if (with_zip) {
    char first = call_sign.empty() ? '\0' : call_sign[0];
    // The call sign field can start with a blank, so the letter that marks a Canadian call may be
    // the second character. An empty field gives '\0', which counts as not Canadian.
    if (first == ' ') first = call_sign.size() > 1 ? call_sign[1] : '\0';
    if (first != 'V') {
      char text[32];
      // Any other status leaves zip_text empty and does not change the exit code; the record is
      // still printed.
      if (tev_getziptext(service.get(), postal.c_str(), text) == TEV_OK) zip_text = text;
    }
  }

  // The call sign without its leading blank; the given name with the
  // initial after a blank when there is one.
  std::string shown = call_sign;
  if (!shown.empty() && shown[0] == ' ') shown.erase(0, 1);
  std::string name = field_text(reply, reply_given_name, 12);
  std::string initial = field_text(reply, reply_initial, 2);
  if (initial.empty() || initial[0] != ' ') name += " " + initial;
  // Nine fields in output order; a program reading the line relies on their positions, so an empty
  // one still keeps its place between commas.
  const std::string fields[] = {
      shown,
      field_text(reply, reply_licence_class, 2),
      name,
      field_text(reply, reply_surname, 21),
      field_text(reply, reply_street, 36),
      field_text(reply, reply_city, 21),
      field_text(reply, reply_state, 3),
      postal,
      field_text(reply, reply_birth_year_text, 3),
  };
  bool first_field = true;
  for (const std::string& f : fields) {
    if (!first_field) std::fputc(',', out);
    first_field = false;
    put_field(f, out);
  }
  // With /c the tenth field is written even when empty, as for a Canadian call or a ZIP code
  // without a text, so the number of columns depends on the switch alone and not on the record.
  if (with_zip) {
    std::fputc(',', out);
    put_field(zip_text, out);
  }
  std::fputc('\n', out);
  return 0;
}

}  // namespace tev::clients
