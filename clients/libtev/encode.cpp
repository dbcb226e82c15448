// Request blocks of the service functions; the layouts are in wire.h's
// comment and below, per function.
#include <cstring>

#include "clients/libtev/wire.h"

namespace tev::lib {

namespace {

// Copies at most max characters of text into the field; the rest of the
// field stays zero (the block starts as zeros). The service takes at most
// that many characters of each text, so a longer text is cut here as it
// would be there.
void put_text(std::uint8_t* field, const char* text, std::size_t max) {
  std::size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  std::memcpy(field, text, n);
}

}  // namespace

int reply_length(int function) {
  switch (function) {
    case TEV_FN_GETCOUNT: return 8;
    case TEV_FN_GETDBINFO: return 39;
    case TEV_FN_FINDCALL:
    case TEV_FN_GETRECORD:
    case TEV_FN_FINDNAME:
    case TEV_FN_GETNAMERECORD: return max_reply;
    case TEV_FN_GETDICTCODE: return 8;
    case TEV_FN_GETZIPTEXT: return 36;
    case TEV_FN_GETOPTIONS: return 6;
    case TEV_FN_GETXREF: return 11;
    case TEV_FN_GETXREFREV: return 15;
    case TEV_FN_ZIPPOSITION: return 12;
    case TEV_FN_TRUSTEE: return 11;
    default: return 0;
  }
}

int encode_call(const tev_call& call, WireCall* wire) {
  int lr = reply_length(call.function);
  if (lr == 0) return TEV_BAD_ARGUMENT;
  if (call.db != TEV_DB_MAIN && call.db != TEV_DB_CANADA) return TEV_BAD_ARGUMENT;
  std::uint8_t* q = wire->request;
  std::memset(q, 0, sizeof wire->request);
  q[0] = static_cast<std::uint8_t>(call.function);
  q[3] = static_cast<std::uint8_t>(call.db);
  int lq = 4;
  bool record_function = lr == max_reply;
  if (record_function) {
    if (call.skip_mask > TEV_SKIP_ALL) return TEV_BAD_ARGUMENT;
    put_le16(q + 4, call.skip_mask);
  }
  switch (call.function) {
    case TEV_FN_FINDCALL:  // +6 text[7] call sign
      if (call.text == nullptr) return TEV_BAD_ARGUMENT;
      put_text(q + 6, call.text, 6);
      lq = 13;
      break;
    case TEV_FN_GETRECORD:      // +6 record number
    case TEV_FN_GETNAMERECORD:  // +6 position in name order
      put_le32(q + 6, call.number);
      lq = 10;
      break;
    case TEV_FN_FINDNAME:  // +6 text[21] surname, +27 text[12] given name, +39 initial
      if (call.text == nullptr) return TEV_BAD_ARGUMENT;
      put_text(q + 6, call.text, 20);
      if (call.given_name != nullptr) put_text(q + 27, call.given_name, 11);
      q[39] = static_cast<std::uint8_t>(call.initial);
      lq = 40;
      break;
    case TEV_FN_GETDICTCODE:  // +4 dictionary number, +6 text[36]
      if (call.text == nullptr || call.dictionary < 0 || call.dictionary > 4)
        return TEV_BAD_ARGUMENT;
      put_le16(q + 4, static_cast<std::uint32_t>(call.dictionary));
      put_text(q + 6, call.text, 35);
      lq = 42;
      break;
    case TEV_FN_GETZIPTEXT:  // +4 five characters
      if (call.text == nullptr) return TEV_BAD_ARGUMENT;
      put_text(q + 4, call.text, 5);
      lq = 12;
      break;
    case TEV_FN_ZIPPOSITION:  // +4 five characters
      if (call.text == nullptr || std::strlen(call.text) > 5) return TEV_BAD_ARGUMENT;
      put_text(q + 4, call.text, 5);
      lq = 9;
      break;
    case TEV_FN_GETXREF:  // +4 text[7] call sign
      if (call.text == nullptr) return TEV_BAD_ARGUMENT;
      put_text(q + 4, call.text, 6);
      lq = 11;
      break;
    case TEV_FN_TRUSTEE:  // +4 text[7] call sign
      if (call.text == nullptr || std::strlen(call.text) > 7) return TEV_BAD_ARGUMENT;
      put_text(q + 4, call.text, 7);
      lq = 11;
      break;
    case TEV_FN_GETXREFREV:  // +4 not used, +6 text[7] call sign
      if (call.text == nullptr) return TEV_BAD_ARGUMENT;
      put_text(q + 6, call.text, 6);
      lq = 13;
      break;
    default:  // getcount, getdbinfo, getoptions: the header alone
      break;
  }
  wire->lq = static_cast<std::uint8_t>(lq);
  wire->lr = static_cast<std::uint8_t>(lr);
  wire->function = static_cast<std::uint8_t>(call.function);
  return TEV_OK;
}

int map_status(std::uint8_t status) {
  switch (status) {
    case 0: return TEV_OK;
    case 1: return TEV_NOT_FOUND;
    case 2: return TEV_REFUSED;
    case 3: return TEV_UNKNOWN_FUNCTION;
    case 4: return TEV_SERVICE_ERROR;
    default: return TEV_TRANSPORT;  // 255, or a status the service never sends
  }
}

}  // namespace tev::lib
