// The service calls behind each subcommand, through libtev: bulk look-ups
// and scans go through the batch form with many calls in flight. Every
// function returns TEV_OK or the status of a failure that stops the work
// (no service, transport, a service error); what was found up to then is in
// the results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "clients/tevfmt/fields.h"
#include "tev/tev.h"

namespace tev::cmd {

// One record with what further calls add to it.
struct Found {
  int status = TEV_NOT_FOUND;  // TEV_OK when found
  int error_code = 0;          // with TEV_SERVICE_ERROR
  tev_record record{};
  fmt::RecordExtras extras;
};

// How many calls are kept in flight at most, and queued before answers are
// taken back.
constexpr std::size_t batch_window = 4096;

// Gets each answer with the index of its call.
using AnswerSink = std::function<void(std::size_t index, const tev_answer& answer)>;

// Runs the calls through the batch form, every answer to the sink (calls
// in order; a call the library refuses at once, with its status). Returns
// TEV_OK, or TEV_NO_SERVICE / TEV_TRANSPORT when the connection failed (the
// calls then answer with that status from there on).
int run_batch(tev_handle* h, const std::vector<tev_call>& calls, const AnswerSink& on_answer);

// ZIP texts already asked in this run ("" for none).
// ZIP positions likewise (none for a ZIP code without one).
struct ExtrasCache {
  std::unordered_map<std::string, std::string> zip_texts;
  std::unordered_map<std::string, std::optional<callbook::Position>> zip_positions;
};

// Whether the service reads the whole call sign: it takes at most the six
// characters of the stored form and would answer a longer one with the
// record of its first six.
bool fits_call_form(const std::string& call);

// findcall of each call alone (no extras): what lookup_calls does first.
int find_calls(tev_handle* h, const std::vector<std::string>& calls, std::vector<Found>& out);

// findcall of each call (the service picks the Canada data base for calls
// beginning with V), then the extras of the found records. A call that does
// not fit the stored form is not asked and answers TEV_NOT_FOUND.
int lookup_calls(tev_handle* h, unsigned options, const std::vector<std::string>& calls, std::vector<Found>& out,
                 ExtrasCache* cache = nullptr, bool positions = false);

// The ZIP text and the linked call signs of every found item, as far as the
// option files in options (enum tev_option) allow, and with `positions` (a
// callbook's answer) the position of each US record's ZIP code
// (zipposition; a service without the function, or without TEVDBL.DAT,
// gives none; each ZIP code is asked once) and the trustee (with
// TEV_OPT_TRUSTEES).
int fetch_extras(tev_handle* h, unsigned options, std::vector<Found>& items, ExtrasCache* cache = nullptr,
                 bool positions = false);

// findname, then getnamerecord for `around` positions on each side.
// found_at is the index in out of the record found, or -1 when the name is
// not there (out then holds the names next to where it would stand).
int name_neighbours(tev_handle* h, unsigned options, int db, const std::string& surname, const std::string& given,
                    char initial, int around, std::vector<Found>& out, int& found_at);

// Every record of the city (or every city with "*") and state: getdictcode
// of both, then the town scan (clients/scan) and the full record of each
// match. missing is "city" or "state" when that text is not in the
// data base (the scan is not made); scanned is the record count.
int town_scan(tev_handle* h, unsigned options, int db, const std::string& city, const std::string& state,
              std::vector<Found>& out, std::string& missing, std::uint32_t& scanned);

// The message of a failure, with what to do for no service.
std::string failure_text(tev_handle* h, int status, int error_code);

}  // namespace tev::cmd
