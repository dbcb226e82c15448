// The C functions of tev.h over a handle's queue of calls.
#include <time.h>

#include <cstring>
#include <new>

#include "clients/include/tev/tev.h"
#include "clients/libtev/handle.h"
#include "platform/dir_identity.h"

// Gives C callers blocking look-ups and a pipelined queue over one shared handle. A blocking
// look-up fills a zeroed tev_call, which single() encodes, sends and decodes into a tev_answer;
// its wrapper then copies out the wanted fields. Pipelined calls are encoded when submitted, wait
// as slots in the handle, and come back oldest first from tev_receive with their tag. Raw calls,
// the load stamp and the reload build their wire block by hand and bypass the encoder. All of
// these need a handle from tev_open whose number_ok is set, and they turn std::bad_alloc into a
// status.
#define TEV_EXPORT extern "C" __attribute__((visibility("default")))

using tev::lib::WireCall;

namespace {

// The year decides the century of two-digit years when answers are decoded. With 2024 and 20 years
// ahead the limit is 2044, so 44 reads as 2044 and 45 as 1945. 2000 stands in when the local time
// cannot be worked out.
int current_year() {
  time_t now = time(nullptr);
  tm parts{};
  if (localtime_r(&now, &parts) == nullptr) return 2000;
  return parts.tm_year + 1900;
}

// Makes one call; out of memory on the way (the queue, a connection) is a
// status, never an exception through the C interface.
int guarded_call(tev_handle* h, const WireCall& wire, const std::uint8_t* reply,
                 std::uint8_t* answer) {
  try {
    return h->call(wire, reply, answer);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
}

// Encodes and makes one call; the decoded answer in answer.
int single(tev_handle* h, const tev_call& call, tev_answer* answer) {
  // These early returns, and the one for a failed encoding, leave answer unwritten. Callers must
  // look at the status before they read any field of it.
  if (h == nullptr) return TEV_BAD_ARGUMENT;
  if (!h->number_ok) return TEV_BAD_ARGUMENT;
  WireCall wire;
  int rc = tev::lib::encode_call(call, &wire);
  if (rc != TEV_OK) return rc;
  std::uint8_t reply[tev::lib::max_reply] = {};
  int status = guarded_call(h, wire, nullptr, reply);
  // With these statuses there is no reply to decode, so the answer is zeroed and carries the
  // status alone. In the other cases the status is taken from the first reply byte by
  // decode_answer.
  if (status == TEV_NO_SERVICE || status == TEV_TRANSPORT || status == TEV_TIMEOUT || status == TEV_NO_MEMORY) {
    std::memset(answer, 0, sizeof *answer);
    answer->status = status;
    return status;
  }
  tev::lib::decode_answer(wire.function, wire.lr, reply, h->this_year, answer);
  return answer->status;
}

// Clearing the whole struct lets a wrapper set just the fields its function uses; the others reach
// encode_call as null or 0.
tev_call make_call(int function, int db) {
  tev_call c;
  std::memset(&c, 0, sizeof c);
  c.function = function;
  c.db = db;
  return c;
}

// The record is also handed over with TEV_NOT_FOUND, since the service then sends the neighbouring
// record. With other statuses it is zeroed, because single() may not have written the local
// answer.
int record_call(tev_handle* h, const tev_call& c, tev_record* record) {
  if (record == nullptr) return TEV_BAD_ARGUMENT;
  tev_answer a;
  int status = single(h, c, &a);
  if (status == TEV_OK || status == TEV_NOT_FOUND)
    *record = a.record;
  else
    std::memset(record, 0, sizeof *record);
  return status;
}

}  // namespace

TEV_EXPORT const char* tev_version(void) { return TEV_VERSION_STRING; }

// The texts are string literals: they stay valid for the whole run and must not be freed. A status
// without a case still gets a text, never null.
TEV_EXPORT const char* tev_strerror(int status) {
  switch (status) {
    case TEV_OK: return "found";
    case TEV_NOT_FOUND: return "not found";
    case TEV_REFUSED: return "refused by the service";
    case TEV_UNKNOWN_FUNCTION: return "function unknown to the service";
    case TEV_SERVICE_ERROR: return "internal error of the service";
    case TEV_NO_SERVICE: return "no service running";
    case TEV_TRANSPORT: return "connection to the service failed";
    case TEV_BAD_ARGUMENT: return "bad argument";
    case TEV_NO_MEMORY: return "out of memory";
    case TEV_TIMEOUT: return "the service did not answer in time";
    default: return "unknown status";
  }
}

// Null means out of memory and nothing else. A number outside 1 to 255, such as 300, still yields
// a handle, but with number_ok false, so calls on it return TEV_BAD_ARGUMENT. No connection is
// made here. The year is read once, so a handle kept open past New Year goes on decoding with the
// old one.
TEV_EXPORT tev_handle* tev_open(int number) {
  tev_handle* h = new (std::nothrow) tev_handle;
  if (h == nullptr) return nullptr;
  if (number == 0) {
    // The TEVAPI variable as the clients read it: 1 to 254, else 153.
    h->number = tev::platform::client_multiplex_number(tev::platform::multiplex_variable());
  } else {
    h->number = number;
    h->number_ok = number > 0 && number < 256;
  }
  h->this_year = current_year();
  return h;
}

TEV_EXPORT void tev_close(tev_handle* handle) { delete handle; }

TEV_EXPORT int tev_number(const tev_handle* handle) { return handle != nullptr ? handle->number : 0; }

TEV_EXPORT int tev_error_code(const tev_handle* handle) {
  return handle != nullptr ? handle->error_code : 0;
}

// The pointer leads into the handle's own string: copy the text if it must outlive a later call on
// the handle or tev_close.
TEV_EXPORT const char* tev_connect_message(const tev_handle* handle) {
  return handle != nullptr ? handle->message.c_str() : "";
}

TEV_EXPORT int tev_install_check(tev_handle* h) {
  if (h == nullptr || !h->number_ok) return TEV_BAD_ARGUMENT;
  h->error_code = 0;
  // With calls on the wire the connection is in use and answering.
  if (h->on_wire > 0) return TEV_OK;
  try {
    // A connection that fails its check is dropped first, so that connect() starts without one and
    // can set up another instead of keeping the dead one.
    if (h->gate && !h->gate->install_check()) h->gate.reset();
    return h->connect() ? TEV_OK : TEV_NO_SERVICE;
  } catch (const std::bad_alloc&) {
    h->gate.reset();
    return TEV_NO_MEMORY;
  }
}

TEV_EXPORT int tev_getcount(tev_handle* h, int db, uint32_t* count) {
  if (count == nullptr) return TEV_BAD_ARGUMENT;
  tev_answer a;
  int status = single(h, make_call(TEV_FN_GETCOUNT, db), &a);
  *count = status == TEV_OK ? a.count : 0;
  return status;
}

TEV_EXPORT int tev_getdbinfo(tev_handle* h, int db, tev_dbinfo* info) {
  if (info == nullptr) return TEV_BAD_ARGUMENT;
  tev_answer a;
  int status = single(h, make_call(TEV_FN_GETDBINFO, db), &a);
  if (status == TEV_OK)
    *info = a.info;
  else
    std::memset(info, 0, sizeof *info);
  return status;
}

TEV_EXPORT int tev_getoptions(tev_handle* h, unsigned* option_mask) {
  if (option_mask == nullptr) return TEV_BAD_ARGUMENT;
  tev_answer a;
  int status = single(h, make_call(TEV_FN_GETOPTIONS, TEV_DB_MAIN), &a);
  *option_mask = status == TEV_OK ? a.option_mask : 0;
  return status;
}

TEV_EXPORT int tev_findcall(tev_handle* h, int db, const char* call_sign, unsigned skip_mask,
                            tev_record* record) {
  tev_call c = make_call(TEV_FN_FINDCALL, db);
  c.text = call_sign;
  c.skip_mask = skip_mask;
  return record_call(h, c, record);
}

TEV_EXPORT int tev_getrecord(tev_handle* h, int db, uint32_t record_number, unsigned skip_mask,
                             tev_record* record) {
  tev_call c = make_call(TEV_FN_GETRECORD, db);
  c.number = record_number;
  c.skip_mask = skip_mask;
  return record_call(h, c, record);
}

TEV_EXPORT int tev_findname(tev_handle* h, int db, const char* surname, const char* given_name,
                            char initial, unsigned skip_mask, tev_record* record) {
  tev_call c = make_call(TEV_FN_FINDNAME, db);
  c.text = surname;
  c.given_name = given_name;
  c.initial = initial;
  c.skip_mask = skip_mask;
  return record_call(h, c, record);
}

TEV_EXPORT int tev_getnamerecord(tev_handle* h, int db, uint32_t name_position,
                                 unsigned skip_mask, tev_record* record) {
  tev_call c = make_call(TEV_FN_GETNAMERECORD, db);
  c.number = name_position;
  c.skip_mask = skip_mask;
  return record_call(h, c, record);
}

TEV_EXPORT int tev_getdictcode(tev_handle* h, int db, int dictionary, const char* text,
                               int32_t* code) {
  if (code == nullptr) return TEV_BAD_ARGUMENT;
  tev_call c = make_call(TEV_FN_GETDICTCODE, db);
  c.dictionary = dictionary;
  c.text = text;
  tev_answer a;
  int status = single(h, c, &a);
  *code = status == TEV_OK ? a.code : -1;
  return status;
}

namespace {

// A function whose answer is a text: copied into out (size bytes), empty
// unless found.
int text_call(tev_handle* h, int function, int db, const char* text, char* out,
              std::size_t size) {
  if (out == nullptr) return TEV_BAD_ARGUMENT;
  // Emptied before the call, so every failure after this point leaves an empty string. It also
  // means size must be at least 1.
  out[0] = '\0';
  tev_call c = make_call(function, db);
  c.text = text;
  tev_answer a;
  int status = single(h, c, &a);
  // Copies the full size, not just up to the zero, so the caller's array must really hold 32 or 7
  // bytes. The decoder ends the text within that size: at most 31 or 6 characters and the zero.
  if (status == TEV_OK) std::memcpy(out, a.text, size);
  return status;
}

}  // namespace

TEV_EXPORT int tev_getziptext(tev_handle* h, const char* zip, char text[32]) {
  return text_call(h, TEV_FN_GETZIPTEXT, TEV_DB_MAIN, zip, text, 32);
}

TEV_EXPORT int tev_getxref(tev_handle* h, int db, const char* call_sign, char linked[7]) {
  return text_call(h, TEV_FN_GETXREF, db, call_sign, linked, 7);
}

TEV_EXPORT int tev_getxrefrev(tev_handle* h, int db, const char* call_sign, char linked[7]) {
  return text_call(h, TEV_FN_GETXREFREV, db, call_sign, linked, 7);
}

TEV_EXPORT int tev_trustee(tev_handle* h, const char* call_sign, char trustee[7]) {
  return text_call(h, TEV_FN_TRUSTEE, TEV_DB_MAIN, call_sign, trustee, 7);
}

// The service sends whole millionths: 42375000 becomes 42.375. Unlike the other look-ups, a
// failure leaves lat and lon as they were, so the status must be checked.
TEV_EXPORT int tev_zip_position(tev_handle* h, const char* zip, double* lat, double* lon) {
  if (lat == nullptr || lon == nullptr) return TEV_BAD_ARGUMENT;
  tev_call c = make_call(TEV_FN_ZIPPOSITION, TEV_DB_MAIN);
  c.text = zip;
  tev_answer a;
  int status = single(h, c, &a);
  if (status == TEV_OK) {
    *lat = a.lat_e6 / 1e6;
    *lon = a.lon_e6 / 1e6;
  }
  return status;
}

TEV_EXPORT int tev_call_raw(tev_handle* h, const uint8_t* request, int lq, uint8_t* reply,
                            int lr) {
  if (h == nullptr || !h->number_ok || request == nullptr || reply == nullptr) return TEV_BAD_ARGUMENT;
  // Both lengths must pass before the copy into the wire block and the narrowing to one byte
  // below. The minimum of 4 covers the header, whose first request byte names the function.
  if (lq < 4 || lq > tev::lib::max_request || lr < 4 || lr > tev::lib::max_reply)
    return TEV_BAD_ARGUMENT;
  WireCall wire;
  std::memcpy(wire.request, request, static_cast<std::size_t>(lq));
  wire.lq = static_cast<std::uint8_t>(lq);
  wire.lr = static_cast<std::uint8_t>(lr);
  wire.function = request[0];
  return guarded_call(h, wire, reply, reply);
}

// The 16-byte reply holds a 4-byte header, the stamp at 4 to 11 and the count at 12 to 15. Either
// pointer may be null if that value is not wanted; on failure neither is written.
TEV_EXPORT int tev_load_stamp(tev_handle* h, uint64_t* stamp, uint32_t* count) {
  if (h == nullptr || !h->number_ok) return TEV_BAD_ARGUMENT;
  WireCall wire;
  wire.request[0] = TEV_FN_LOADSTAMP;
  wire.request[1] = wire.request[2] = wire.request[3] = 0;
  wire.lq = 4;
  wire.lr = 16;
  wire.function = TEV_FN_LOADSTAMP;
  std::uint8_t reply[16] = {};
  int status = guarded_call(h, wire, reply, reply);
  if (status != TEV_OK) return status;
  std::uint64_t s = 0;
  // Lowest byte first, whatever the byte order of the host: 0x34 followed by 0x12 gives 0x1234.
  // The cast comes before the shift because a shift of up to 56 bits needs the 64-bit type.
  for (int k = 0; k < 8; ++k) s |= static_cast<std::uint64_t>(reply[4 + k]) << (8 * k);
  std::uint32_t c = 0;
  for (int k = 0; k < 4; ++k) c |= static_cast<std::uint32_t>(reply[12 + k]) << (8 * k);
  if (stamp != nullptr) *stamp = s;
  if (count != nullptr) *count = c;
  return status;
}

TEV_EXPORT int tev_reload(tev_handle* h, const char* datadir, char* text, size_t text_size) {
  // Done ahead of the argument checks, so that a rejected call also leaves an empty text.
  if (text != nullptr && text_size > 0) text[0] = '\0';
  if (h == nullptr || !h->number_ok || (text == nullptr && text_size > 0)) return TEV_BAD_ARGUMENT;
  std::uint8_t request[20] = {TEV_FN_RELOAD, 0, 0, 0};
  if (datadir != nullptr) {
    std::uint64_t dev = 0, ino = 0;
    // The directory travels as its device and inode numbers, not as a path: bytes 4 to 11 and 12
    // to 19, lowest byte first. With a null datadir these 16 bytes stay zero, and the request is
    // 20 bytes long either way.
    if (!tev::platform::directory_identity(datadir, &dev, &ino)) return TEV_BAD_ARGUMENT;
    for (int k = 0; k < 8; ++k) {
      request[4 + k] = static_cast<std::uint8_t>(dev >> (8 * k));
      request[12 + k] = static_cast<std::uint8_t>(ino >> (8 * k));
    }
  }
  std::uint8_t reply[tev::lib::max_reply] = {};
  // A load takes longer than a look-up: the handle's limit is raised for
  // this call (a limit of 0 stays without one).
  const int limit = h->time_limit_ms;
  if (limit != 0 && limit < TEV_RELOAD_TIME_LIMIT_MS) tev_set_time_limit(h, TEV_RELOAD_TIME_LIMIT_MS);
  WireCall wire;
  std::memcpy(wire.request, request, sizeof request);
  wire.lq = sizeof request;
  wire.lr = tev::lib::max_reply;
  wire.function = request[0];
  int status = guarded_call(h, wire, reply, reply);
  // Put back whatever the outcome, so later look-ups run under the caller's own limit again.
  tev_set_time_limit(h, limit);
  // The range test relies on the numeric order of the status constants from TEV_OK to TEV_REFUSED.
  if (text != nullptr && text_size > 0 && status >= TEV_OK && status <= TEV_REFUSED) {
    std::size_t n = 0;
    // Stops at the service's zero, at the end of the reply block or when one byte is left for the
    // closing zero: a text_size of 10 takes at most 9 characters.
    while (n + 1 < text_size && 4 + n < sizeof reply - 1 && reply[4 + n] != 0) {
      text[n] = static_cast<char>(reply[4 + n]);
      ++n;
    }
    text[n] = '\0';
  }
  return status;
}

namespace {

int submit(tev_handle* h, const tev_call* call, int reply_bytes) {
  if (h == nullptr || call == nullptr || !h->number_ok) return TEV_BAD_ARGUMENT;
  WireCall wire;
  // Encoding comes before queueing, so a call with bad arguments never takes up a slot and no
  // answer must be fetched for it.
  int rc = tev::lib::encode_call(*call, &wire);
  if (rc != TEV_OK) return rc;
  if (reply_bytes != 0) {
    // A partial reply can only shorten what the function normally returns, and keeps at least the
    // 4-byte header with the status. Asking 40 bytes of a record call brings the numbers and codes
    // without the texts, which decode_answer handles on a quicker path.
    if (reply_bytes < 4 || reply_bytes > wire.lr) return TEV_BAD_ARGUMENT;
    wire.lr = static_cast<std::uint8_t>(reply_bytes);
  }
  try {
    h->push(wire, call->tag);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
  return TEV_OK;
}

}  // namespace

TEV_EXPORT int tev_submit(tev_handle* h, const tev_call* call) { return submit(h, call, 0); }

TEV_EXPORT int tev_submit_part(tev_handle* h, const tev_call* call, int reply_bytes) {
  // submit() takes 0 to mean the whole reply, so it is refused here rather than silently widened.
  if (reply_bytes == 0) return TEV_BAD_ARGUMENT;
  return submit(h, call, reply_bytes);
}

// Hands out the oldest call, in order of submission. An empty queue gives TEV_BAD_ARGUMENT, so a
// loop that drains it should ask tev_pending first.
TEV_EXPORT int tev_receive(tev_handle* h, tev_answer* answer) {
  if (h == nullptr || answer == nullptr || h->slots.empty()) return TEV_BAD_ARGUMENT;
  std::uint8_t reply[tev::lib::max_reply];
  const std::uint8_t* got = nullptr;
  if (h->answered == 0) {
    // Not answered yet: its reply goes straight into the answer.
    try {
      if (h->receive_one(reply)) got = reply;
    } catch (const std::bad_alloc&) {
      h->fail_all(TEV_NO_MEMORY);
    }
  }
  tev::lib::Slot& s = h->slots.front();
  // Reached with got still null when the reply was already stored in the queue or the call failed;
  // a failed slot has no reply to read.
  if (got == nullptr && s.failed == TEV_OK) got = h->slots.reply(0);
  if (got == nullptr) {
    std::memset(answer, 0, sizeof *answer);
    answer->status = s.failed;
    answer->function = s.function;
  } else {
    tev::lib::decode_answer(s.function, s.lr, got, h->this_year, answer);
  }
  answer->tag = s.tag;
  // s refers into the front slot, so everything needed from it must be read before this line.
  h->slots.pop_front();
  // A reply received straight into the local buffer was never counted as answered; the pointer
  // comparison tells the two cases apart.
  if (got != reply) --h->answered;
  h->error_code = answer->error_code;
  return answer->status;
}

TEV_EXPORT size_t tev_pending(const tev_handle* handle) {
  return handle != nullptr ? handle->slots.size() : 0;
}

// Zero and negative values both mean no limit. The value is kept in the handle and also passed to
// a connection that is already open.
TEV_EXPORT void tev_set_time_limit(tev_handle* handle, int ms) {
  if (handle == nullptr) return;
  handle->time_limit_ms = ms > 0 ? ms : 0;
  if (handle->gate) handle->gate->set_time_limit(handle->time_limit_ms);
}

TEV_EXPORT int tev_flush(tev_handle* h) {
  if (h == nullptr || !h->number_ok) return TEV_BAD_ARGUMENT;
  try {
    if (h->send_queued() && (!h->gate || h->gate->flush())) return TEV_OK;
    if (h->gate) h->fail_all(h->lost_status());
    // Without a connection, the status comes from the newest queued call; an empty queue has no
    // slot to ask.
    return h->slots.empty() ? TEV_NO_SERVICE : h->slots.back().failed;
  } catch (const std::bad_alloc&) {
    h->fail_all(TEV_NO_MEMORY);
    return TEV_NO_MEMORY;
  }
}

// Gives -1 while there is no connection. tev_install_check may replace the connection, so ask
// again after it rather than keep the old descriptor.
TEV_EXPORT int tev_descriptor(const tev_handle* h) {
  return h != nullptr && h->gate ? h->gate->descriptor() : -1;
}

TEV_EXPORT size_t tev_ready(tev_handle* h) {
  if (h == nullptr) return 0;
  try {
    return h->ready();
  } catch (const std::bad_alloc&) {
    h->fail_all(TEV_NO_MEMORY);
    // Once all calls have failed, each has a status to hand out, so the whole queue counts as
    // ready.
    return h->slots.size();
  }
}

TEV_EXPORT void tev_set_window(tev_handle* handle, size_t calls) {
  if (handle != nullptr) handle->window = calls < 1 ? 1 : calls;
}
