// The call protocol: function codes, status values and internal error codes
// of the request and reply blocks.
//
// RequestBlock: +0 function, +1 +2 reserved, +3 db_select (1 = Canada), then
// the parameters. ReplyBlock: +0 status, +1 error_code (only with status 4),
// +2 16-bit reserved (0), then the results. The blocks' sizes
// (request_block_size, reply_block_size) come from platform/call_blocks.h,
// where the carriers of calls take them too.
#pragma once

#include "platform/call_blocks.h"

namespace tev {

enum FunctionCode : int {
  fn_getversion = 0,
  fn_setflag = 1,
  fn_getcount = 2,
  fn_getdbinfo = 3,
  fn_findcall = 4,
  fn_getrecord = 5,
  fn_findname = 6,
  fn_getnamerecord = 7,
  fn_getdictcode = 8,
  fn_remove = 20,
  fn_getziptext = 21,
  fn_getoptions = 22,
  fn_getxref = 23,
  fn_getxrefrev = 24,
  // TEV's own functions, beyond those of the call protocol (service/scan.h,
  // service/positions.h, service/trustees.h).
  fn_scantown = 64,
  fn_scanstate = 65,
  fn_zipposition = 66,  // service/positions.h
  fn_loadstamp = 67,    // service/reload.h
  fn_trustee = 68,      // service/trustees.h
  fn_scantexts = 69,    // service/scan_texts.h
  fn_reload = 70,  // service/reload.h
};

enum Status : int {
  status_ok = 0,
  status_not_found = 1,
  status_bad_parameter = 2,
  status_unknown_function = 3,
  status_internal_error = 4,
};

// The statuses of fn_reload beside status_ok (service/reload.h).
enum ReloadStatus : int {
  reload_other_directory = 1,  // the service serves another directory
  reload_failed = 2,           // the new set did not load; the old one serves on
};

// Internal error codes (reply byte 1 with status 4), by failing step.
enum InternalError : int {
  err_name_entry = 1,      // name index entry read short
  err_record = 2,          // one record read short
  err_record_block = 3,    // record block too short for its records
  err_call_index = 4,      // pair of call index entries read short
  err_no_bucket = 5,       // no bucket holds the current record
  err_letter = 6,          // call sign character not a blank or A to Z
  err_dict_overrun = 7,    // decoding ran past the dictionary block
  err_dict_text = 8,       // window read of dict_text / state scan
  err_dict_binary = 9,     // window read, binary phase of dict_find
  err_dict_linear = 10,    // window read at the start of the linear phase
  err_dict_scan = 11,      // window read during the linear phase
  err_dict_long = 12,      // decoded text longer than its field
  err_dict_move = 13,      // window move of read_entry
  err_zip_index = 14,      // ZIP index entry read short
  err_zip_text = 15,       // ZIP text record malformed or short
  err_birth = 16,          // TEVDBB.DAT entry read short
  err_expire = 17,         // TEVDBX.DAT entry read short
  err_first_lic = 18,      // TEVDBI.DAT entry read short
  err_userdb = 19,         // USERDB.DAT not openable or record short
  err_position = 20,       // TEVDBL.DAT entry read short
  err_trustee = 21,        // TEVDBT.DAT entry read short
};

}  // namespace tev
