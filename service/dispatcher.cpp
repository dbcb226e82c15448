// service_pass: one pass of the request loop. Prepares the reply, sets the
// recovery point for raise_error, selects the data base, routes the function
// code and copies the results into the reply.
//
// Request parameters by function: 1 +4 s16; 4 to 7 +4 u16 skip_mask, then
// +6 text[7] call sign (4), u32 number (5, 7), text[21] surname, +27
// text[12] given name, +39 initial (6); 8 +4 u16 dictionary, +6 text[36];
// 21 +4 five characters; 23 +4 text[7]; 24 +6 text[7]; 64 and 65 as
// service/scan.h says, 66 as service/positions.h says, 68 as
// service/trustees.h says, 67 and 70 as service/reload.h, 69 as
// service/scan_texts.h (the DOS build answers them as unknown).
#include <csetjmp>
#include <cstring>

#include "service/context.h"
#include "service/dict.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/lookup.h"
#include "service/positions.h"
#include "service/protocol.h"
#include "service/raise.h"
#ifndef TEV_DOS
#include "service/reload.h"
#endif
#include "service/scan.h"
#include "service/scan_texts.h"
#include "service/state.h"
#include "service/store.h"
#include "service/trustees.h"
#include "service/userdb.h"
#include "service/xref.h"
#include "service/zip.h"

namespace tev {
namespace {

RemoveHook remove_hook = nullptr;

// request_copy: each buffer one byte longer than its longest text, the
// last byte always zero.
char copy_call[7];
char copy_surname[21];
char copy_given[12];
char copy_initial[2];
char copy_dict[36];
char zip_text[32];

// Copies at most n bytes, stopping after the first zero taken.
void copy_request_text(char* dst, const std::uint8_t* src, int n) {
  for (int k = 0; k < n; ++k) {
    dst[k] = static_cast<char>(src[k]);
    if (src[k] == 0) return;
  }
}

void copy_result(std::uint8_t* reply) { std::memcpy(reply + 4, result_record, rr::size); }

void set_status(std::uint8_t* reply, int status) { reply[0] = static_cast<std::uint8_t>(status); }

// Runs the function of the request; may leave through raise_error.
void dispatch(const std::uint8_t* request, std::uint8_t* reply) {
  switch (request[0]) {
    case fn_getversion:
      put_le16(reply + 4, 2);
      put_le16(reply + 6, 1);
      break;
    case fn_setflag: {
      auto v = static_cast<std::int16_t>(get_le16(request + 4));
      if (v < 0 || v > 1) set_status(reply, status_bad_parameter);
      break;
    }
    case fn_getcount:
      put_le32(reply + 4, current_context->record_count);
      // Asking for the Canada data base when there is none is no success,
      // so a client's probe for it fails; the count is still the main one.
      if (request[3] == 1 && !canada_loaded()) set_status(reply, status_not_found);
      break;
    case fn_getdbinfo:
      // Each text with its zero; the bytes behind it stay as they were.
      std::memcpy(reply + 4, current_context->data_set_label, std::strlen(current_context->data_set_label) + 1);
      std::memcpy(reply + 14, current_context->description, std::strlen(current_context->description) + 1);
      break;
    case fn_findcall:
      copy_request_text(copy_call, request + 6, 6);
      if (auto_select) {
        char first = copy_call[0];
        select_context(first == 'V' || first == 'v' ? canada_context : main_context);
      }
      if (findcall(get_le16(request + 4), copy_call) != 0) set_status(reply, status_not_found);
      copy_result(reply);
      break;
    case fn_getrecord:
      if (getrecord(get_le16(request + 4), get_le32(request + 6)) != 0) set_status(reply, status_not_found);
      copy_result(reply);
      break;
    case fn_findname:
      copy_request_text(copy_surname, request + 6, 20);
      copy_request_text(copy_given, request + 27, 11);
      copy_request_text(copy_initial, request + 39, 1);
      if (findname(get_le16(request + 4), copy_surname, copy_given, copy_initial) != 0)
        set_status(reply, status_not_found);
      copy_result(reply);
      break;
    case fn_getnamerecord:
      if (getnamerecord(get_le16(request + 4), get_le32(request + 6)) != 0) set_status(reply, status_not_found);
      copy_result(reply);
      break;
    case fn_getdictcode: {
      copy_request_text(copy_dict, request + 6, 35);
      std::int32_t code = getdictcode(get_le16(request + 4), copy_dict);
      put_le32(reply + 4, static_cast<std::uint32_t>(code));
      if (code == -1) set_status(reply, status_not_found);
      break;
    }
    case fn_remove:
      if (remove_hook == nullptr || remove_hook() != 0) {
        set_status(reply, status_bad_parameter);
      } else {
        close_data_files();
      }
      break;
    case fn_getziptext: {
      copy_call[5] = '\0';
      copy_request_text(copy_call, request + 4, 5);
      zip_lookup(copy_call, zip_text);
      if (zip_text[0] == '\0') set_status(reply, status_not_found);
      std::size_t n = std::strlen(zip_text);
      std::memcpy(reply + 4, zip_text, n + 1);
      break;
    }
    case fn_getoptions:
      put_le16(reply + 4, option_mask);
      break;
    case fn_getxref:
      if (xref_lookup(reinterpret_cast<const char*>(request + 4), reinterpret_cast<char*>(reply + 4), false) != 0)
        set_status(reply, status_not_found);
      break;
    case fn_getxrefrev:
      if (xref_lookup(reinterpret_cast<const char*>(request + 6), reinterpret_cast<char*>(reply + 8), true) != 0) {
        set_status(reply, status_not_found);
        put_le16(reply + 4, 0);
        put_le16(reply + 6, 0);
      } else {
        put_le16(reply + 4, 1);
        put_le16(reply + 6, 1);
      }
      break;
#ifndef TEV_DOS
    case fn_scantown:
      scan_records(request, reply, false);
      break;
    case fn_scanstate:
      scan_records(request, reply, true);
      break;
    case fn_scantexts:
      scan_texts(request, reply);
      break;
    case fn_zipposition:
      zip_position(request, reply);
      break;
    case fn_trustee:
      trustee_call(request, reply);
      break;
    case fn_loadstamp:
      // Only a resident service has loads to tell of.
      if (served_directory().empty())
        set_status(reply, status_unknown_function);
      else
        serve_load_stamp_call(reply);
      break;
    case fn_reload:
      // Only a resident service knows its directory.
      if (served_directory().empty())
        set_status(reply, status_unknown_function);
      else
        serve_reload_call(request, reply);
      break;
#endif
    default:
      set_status(reply, status_unknown_function);
      break;
  }
}

}  // namespace

void service_pass(const std::uint8_t* request, std::uint8_t* reply) {
  store_check();
  reply[0] = status_ok;
  reply[2] = 0;
  reply[3] = 0;
  int code = set_recovery_point(recovery_point);
  if (code != 0) {
    recovery_armed = false;
    reply[0] = status_internal_error;
    reply[1] = static_cast<std::uint8_t>(code);
    return;
  }
  recovery_armed = true;
  select_context(request[3] == 1 ? canada_context : main_context);
  dispatch(request, reply);
  recovery_armed = false;
}

void set_remove_hook(RemoveHook hook) { remove_hook = hook; }

void reset_engine() {
  close_data_files();
  clear_context(main_context);
  clear_context(canada_context);
  current_context = &main_context;
  auto_select = opt_birth = opt_first_lic = opt_pairs = opt_expire = opt_zip = opt_userdb = 1;
  option_mask = 0;
  p_file_present = pr_file_present = 0;
  p_file_path[0] = pr_file_path[0] = '\0';
  p_host_path[0] = pr_host_path[0] = '\0';
  std::memset(stale_option_list, 0, sizeof stale_option_list);
  std::memset(zip_header, 0, sizeof zip_header);
  zip_reset();
  userdb_reset();
  reset_record_state();
  clear_dict_caches();
  remove_hook = nullptr;
}

}  // namespace tev
