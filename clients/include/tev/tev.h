/* libtev: the client library of the TEV call sign data base.
 *
 * TEVAPI, the resident service, holds the data set and answers request
 * blocks over a local socket (one per multiplex number, in the user's
 * runtime directory). This library speaks that protocol: one call per
 * service function, results decoded into plain structs, and a batch form
 * that keeps many calls in flight for bulk look-ups and scans.
 *
 * Rules:
 *  - A handle is one connection. It is used by one thread at a time; several
 *    handles may be used at once from different threads.
 *  - Nothing in the library prints, exits or installs signal handlers. A
 *    broken connection never raises SIGPIPE.
 *  - Every call returns a status (enum tev_status); tev_strerror() gives its
 *    text. After TEV_SERVICE_ERROR, tev_error_code() gives the service's
 *    internal error code (1 to 21).
 *  - After TEV_NO_SERVICE, TEV_TRANSPORT or TEV_TIMEOUT the handle connects
 *    again on its next call, so a program outlives a restart of the service.
 *  - No call waits for the service longer than the handle's time limit
 *    (tev_set_time_limit; a few seconds unless set).
 *  - Texts given to the library are plain C strings; texts it returns are
 *    zero-terminated, without the blanks the service pads them with.
 *
 * Data bases: TEV_DB_MAIN (US) and TEV_DB_CANADA. tev_findcall() passes the
 * choice on, but the service normally picks the Canada data base itself for
 * call signs that begin with V (unless it was started with /noauto).
 */
#ifndef TEV_TEV_H
#define TEV_TEV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TEV_VERSION_MAJOR, _MINOR, _PATCH and TEV_VERSION_STRING, the version of
 * TEV this header belongs to. */
#include "tev_version.h"

/* The version of the library actually linked, "MAJOR.MINOR.PATCH". */
const char* tev_version(void);

enum tev_status {
  TEV_OK = 0,                /* done, found */
  TEV_NOT_FOUND = 1,         /* the service found nothing (its status 1) */
  TEV_REFUSED = 2,           /* the service refused a value (its status 2) */
  TEV_UNKNOWN_FUNCTION = 3,  /* the service does not know the function (status 3) */
  TEV_SERVICE_ERROR = 4,     /* internal error of the service; see tev_error_code() */
  TEV_NO_SERVICE = 5,        /* no TEVAPI answers under the handle's number */
  TEV_TRANSPORT = 6,         /* the connection failed or the service went away mid-call */
  TEV_BAD_ARGUMENT = 7,      /* refused by the library before anything was sent */
  TEV_NO_MEMORY = 8,
  TEV_TIMEOUT = 9            /* the service did not answer within the handle's time limit */
};

/* A short English text for a status ("no service running", ...); never NULL. */
const char* tev_strerror(int status);

enum tev_db { TEV_DB_MAIN = 0, TEV_DB_CANADA = 1 };

/* skip_mask bits: texts the service need not make (codes, numbers, the call
 * sign, class and initial are always made). 0 asks for everything. */
enum tev_skip {
  TEV_SKIP_SURNAME = 0x01,
  TEV_SKIP_GIVEN_NAME = 0x02,
  TEV_SKIP_STREET = 0x04,
  TEV_SKIP_CITY = 0x08,
  TEV_SKIP_STATE = 0x10,
  TEV_SKIP_POSTAL_CODE = 0x20,
  TEV_SKIP_BIRTH_YEAR = 0x40,
  TEV_SKIP_ALL = 0x7F
};

/* getoptions bits: which option files the service has open. */
enum tev_option {
  TEV_OPT_BIRTH_DATES = 0x01,        /* TEVDBB.DAT */
  TEV_OPT_FIRST_LICENSED = 0x02,     /* TEVDBI.DAT */
  TEV_OPT_EXPIRATION = 0x04,         /* TEVDBX.DAT */
  TEV_OPT_XREF = 0x08,               /* TEVDBP.DAT */
  TEV_OPT_XREF_REVERSE = 0x10,       /* TEVDBPR.DAT */
  TEV_OPT_ZIP_TEXTS = 0x20,          /* TEVDBZ.DAT */
  TEV_OPT_ZIP_POSITIONS = 0x40,      /* TEVDBL.DAT, TEV's own (Linux service only) */
  TEV_OPT_TRUSTEES = 0x80            /* TEVDBT.DAT, TEV's own (Linux service only) */
};

/* user_flags bits of a record. */
enum tev_user_flag {
  TEV_USER_APPLIED = 0x01,  /* an entry of the user data base was laid over it */
  TEV_USER_ALONE = 0x02     /* the record comes from the user data base alone */
};

/* A calendar date; all three 0 when the data set has none. A date known
 * only to the year (a birth year without a birth day) has month and day 0.
 * Two-digit years are placed in the century that makes them not lie in the
 * future (expiration dates: not more than 20 years ahead). */
typedef struct tev_date {
  int year;
  int month; /* 1-12 */
  int day;   /* 1-31 */
} tev_date;

/* One decoded record (functions findcall, getrecord, findname,
 * getnamerecord). Texts skipped by the request's skip_mask are empty. */
typedef struct tev_record {
  uint32_t record_number;  /* in call-sign order, from 0: for tev_getrecord() */
  int32_t name_position;   /* in name order, for tev_getnamerecord(); -1 when
                              the record was not reached through name order */
  int canada;              /* 1 when the record is of the Canada data base */
  char call_sign[7];       /* "W1AW", no blanks */
  char licence_class;      /* N T G A E C R M, or 0 when there is none */
  char surname[25];
  char given_name[12];
  char initial;            /* the middle initial, or 0 */
  char street[36];
  char city[21];
  char state[3];           /* two letters: state or province */
  char postal_code[7];     /* five-digit ZIP code, or six-character postal code */
  int birth_year;          /* full year, or 0 */
  tev_date birth_date;     /* year as birth_year; month and day when known */
  tev_date expiration_date;
  tev_date first_licensed_date;
  unsigned user_flags;     /* enum tev_user_flag */
  /* What the service sent as it is, for callers that want more: */
  uint32_t surname_code, given_name_code, street_code, city_code, state_code;
  uint32_t postal_value;   /* ZIP number, or the packed postal code */
  unsigned text_skipped;   /* the texts the service did not make */
  uint8_t raw[164];        /* the reply block: 4-byte header, 160-byte record */
} tev_record;

typedef struct tev_dbinfo {
  char label[10];
  char description[25];
} tev_dbinfo;

typedef struct tev_handle tev_handle;

/* A handle for the service under the multiplex number; 0 means the default:
 * the TEVAPI environment variable when it reads as 1 to 254, else 153.
 * Nothing is connected yet; NULL only when memory runs out. */
tev_handle* tev_open(int number);
void tev_close(tev_handle* handle); /* NULL is allowed */

/* The multiplex number the handle calls under. */
int tev_number(const tev_handle* handle);

/* The service's internal error code after TEV_SERVICE_ERROR, else 0. */
int tev_error_code(const tev_handle* handle);

/* Why the handle's last attempt to connect was refused before the service
 * was asked anything (a runtime directory that is not the user's own or
 * that others can write), or "" when it was not. Never NULL. */
const char* tev_connect_message(const tev_handle* handle);

/* The longest the handle waits for the service to take a call or to answer
 * one, in milliseconds; 0 waits without a limit. The default is
 * TEV_DEFAULT_TIME_LIMIT_MS. When the limit passes (a service stopped or
 * stuck), the call and every call outstanding on the handle end with
 * TEV_TIMEOUT, the connection is dropped, and the next call connects
 * again. A negative value is taken as 0. */
#define TEV_DEFAULT_TIME_LIMIT_MS 5000
void tev_set_time_limit(tev_handle* handle, int ms);

/* TEV_OK when a TEVAPI answers the install check, else TEV_NO_SERVICE. */
int tev_install_check(tev_handle* handle);

/* The service functions. db is enum tev_db. The four that return a record
 * fill it also with TEV_NOT_FOUND: the service then answers with the record
 * next to what was asked (a neighbour in call-sign or name order). */
int tev_getcount(tev_handle* handle, int db, uint32_t* count);
int tev_getdbinfo(tev_handle* handle, int db, tev_dbinfo* info);
int tev_getoptions(tev_handle* handle, unsigned* option_mask);
int tev_findcall(tev_handle* handle, int db, const char* call_sign, unsigned skip_mask,
                 tev_record* record);
int tev_getrecord(tev_handle* handle, int db, uint32_t record_number, unsigned skip_mask,
                  tev_record* record);
/* given_name may be NULL or ""; initial 0 for none. */
int tev_findname(tev_handle* handle, int db, const char* surname, const char* given_name,
                 char initial, unsigned skip_mask, tev_record* record);
int tev_getnamerecord(tev_handle* handle, int db, uint32_t name_position, unsigned skip_mask,
                      tev_record* record);
/* dictionary: 0 surname, 1 given name, 2 street, 3 city, 4 state. */
int tev_getdictcode(tev_handle* handle, int db, int dictionary, const char* text, int32_t* code);
/* text: room for 32 bytes; empty with TEV_NOT_FOUND. */
int tev_getziptext(tev_handle* handle, const char* zip, char text[32]);
/* The call sign paired with call_sign (room for 7 bytes). */
int tev_getxref(tev_handle* handle, int db, const char* call_sign, char linked[7]);
int tev_getxrefrev(tev_handle* handle, int db, const char* call_sign, char linked[7]);

/* One call with blocks of the caller's own: request (lq bytes, 4 to 64) and
 * reply (lr bytes, 4 to 164, sent as the caller holds it and overwritten by
 * the answer). Returns the mapped status of reply byte 0. */
int tev_call_raw(tev_handle* handle, const uint8_t* request, int lq, uint8_t* reply, int lr);

/* ---- Batch form ----------------------------------------------------------
 * tev_submit() queues any number of calls; the library keeps many of them in
 * flight on the connection and tev_receive() hands the answers back strictly
 * in the order the calls were submitted. A caller may submit more calls
 * after any receive (a scan submits the full record of a match it has just
 * seen). */

enum tev_function {
  TEV_FN_GETCOUNT = 2,
  TEV_FN_GETDBINFO = 3,
  TEV_FN_FINDCALL = 4,
  TEV_FN_GETRECORD = 5,
  TEV_FN_FINDNAME = 6,
  TEV_FN_GETNAMERECORD = 7,
  TEV_FN_GETDICTCODE = 8,
  TEV_FN_GETZIPTEXT = 21,
  TEV_FN_GETOPTIONS = 22,
  TEV_FN_GETXREF = 23,
  TEV_FN_GETXREFREV = 24,
  TEV_FN_SCANTOWN = 64,  /* TEV's own: see tev_scan() */
  TEV_FN_SCANSTATE = 65,
  TEV_FN_ZIPPOSITION = 66,  /* TEV's own: see tev_zip_position() */
  TEV_FN_LOADSTAMP = 67,    /* TEV's own: see tev_load_stamp() (not in a batch) */
  TEV_FN_TRUSTEE = 68,      /* TEV's own: see tev_trustee() */
  TEV_FN_SCANTEXTS = 69,    /* TEV's own: see tev_submit_scan_texts() */
  TEV_FN_RELOAD = 70        /* TEV's own: see tev_reload() (not in a batch) */
};

typedef struct tev_call {
  int function;          /* enum tev_function */
  int db;                /* enum tev_db */
  unsigned skip_mask;    /* record functions */
  uint32_t number;       /* getrecord: record number; getnamerecord: position */
  int dictionary;        /* getdictcode */
  const char* text;      /* findcall, getxref(rev), trustee: call sign; findname: surname;
                            getdictcode: the text; getziptext: the ZIP code */
  const char* given_name;  /* findname, may be NULL */
  char initial;            /* findname, 0 for none */
  uint64_t tag;          /* handed back with the answer */
} tev_call;

typedef struct tev_answer {
  int status;            /* enum tev_status */
  int error_code;        /* with TEV_SERVICE_ERROR */
  int function;
  uint64_t tag;
  tev_record record;     /* record functions */
  uint32_t count;        /* getcount */
  int32_t code;          /* getdictcode */
  unsigned option_mask;  /* getoptions */
  tev_dbinfo info;       /* getdbinfo */
  char text[32];         /* getziptext; getxref(rev): the linked call sign;
                            trustee: the trustee's call sign */
  int32_t lat_e6, lon_e6; /* zipposition: millionths of a degree, north and east + */
} tev_answer;

/* Queues one call; the texts are copied. TEV_BAD_ARGUMENT for an unknown
 * function or a text the function cannot take. */
int tev_submit(tev_handle* handle, const tev_call* call);
/* As tev_submit(), but only the first reply_bytes bytes of the reply block
 * (4 up to the function's full reply) travel back: a scan that compares
 * dictionary codes asks for 32, the record up to state_code; the record's
 * fields past them read as 0 and empty. */
int tev_submit_part(tev_handle* handle, const tev_call* call, int reply_bytes);
/* The reply_bytes of such a scan: the reply block up to and with state_code. */
#define TEV_CODES_REPLY_BYTES 32
/* The answer of the oldest call not yet received; waits for it. With no
 * call outstanding, TEV_BAD_ARGUMENT. When the service goes away, every
 * outstanding call is answered with TEV_TRANSPORT (TEV_TIMEOUT when it
 * stopped answering for the handle's time limit). */
int tev_receive(tev_handle* handle, tev_answer* answer);
/* Calls submitted and not yet received. */
size_t tev_pending(const tev_handle* handle);
/* For a caller that waits in an event loop of its own rather than in
 * tev_receive: tev_flush puts the calls submitted on the wire (as many as
 * the window takes) without waiting for answers, connecting first when
 * needed; TEV_OK, or the status every outstanding call then fails with.
 * tev_descriptor is the connection's socket, to wait on for reading (-1
 * while not connected; it changes when the handle connects again).
 * tev_ready reads what has arrived, without waiting, and tells how many
 * answers tev_receive now hands back without waiting. */
int tev_flush(tev_handle* handle);
int tev_descriptor(const tev_handle* handle);
size_t tev_ready(tev_handle* handle);
/* How many calls at most are on the wire at once (default 2048, at least 1). */
void tev_set_window(tev_handle* handle, size_t calls);

/* ---- Scans inside the service ---------------------------------------------
 * TEV's own service functions, beyond those of the DOS service: the service
 * walks a range of records as tev_getrecord() with TEV_SKIP_ALL would (the
 * user data base and the date files take part, and a record that cannot be
 * read fails at the same place), compares each record's city and state codes
 * (from tev_getdictcode(), dictionaries 3 and 4) and answers the numbers of
 * the records that match, up to TEV_SCAN_MAX_FOUND per call, with the record
 * to go on from. One call looks at no more than TEV_SCAN_SLICE records, so a
 * scan never keeps the service from other clients for long.
 *
 * A service without them (an older TEVAPI, the DOS one) answers
 * TEV_UNKNOWN_FUNCTION: walk the records with tev_getrecord() then.
 *
 * On the wire: function 64 (scantown) compares city and state, 65
 * (scanstate) the state alone. Request: +4 u16 reply length (16 to 164),
 * +6 u16 0, +8 u32 first, +12 u32 count, +16 u32 state code, +20 u32 city
 * code (64 only). Reply: +4 u32 next, +8 u16 found, +10 u16 0, +12 found x
 * u32 record numbers, ascending. Status 2 (TEV_REFUSED): a count of 0, a
 * range past the record count, a code beyond its dictionary or a reply
 * block too short for one number. */

#define TEV_SCAN_MAX_FOUND 38
#define TEV_SCAN_SLICE 4096

typedef struct tev_scan {
  int db;               /* enum tev_db */
  int any_town;         /* 1: every town of the state (city_code not used) */
  uint32_t city_code;   /* dictionary 3 */
  uint32_t state_code;  /* dictionary 4 */
  uint32_t first;       /* the records first .. first + count - 1 */
  uint32_t count;       /* at least 1, and first + count <= the record count */
  uint64_t tag;         /* tev_submit_scan(): handed back with the answer */
} tev_scan;

typedef struct tev_scan_result {
  uint32_t next;     /* the first record not looked at: first + count when the
                        range is done; with TEV_SERVICE_ERROR, the record
                        whose read failed */
  unsigned found;    /* record numbers in records[] */
  uint32_t records[TEV_SCAN_MAX_FOUND]; /* the matches before next, ascending */
} tev_scan_result;

/* One scan call. The result is filled with TEV_OK and TEV_SERVICE_ERROR (the
 * matches before the failed record); otherwise next = first and found = 0. */
int tev_scan_range(tev_handle* handle, const tev_scan* scan, tev_scan_result* result);
/* The batch form: queued like tev_submit(); tev_receive() hands the answer
 * back with function TEV_FN_SCANTOWN or TEV_FN_SCANSTATE, and
 * tev_scan_answer() reads its result (the answer's status is returned). */
int tev_submit_scan(tev_handle* handle, const tev_scan* scan);
int tev_scan_answer(const tev_answer* answer, tev_scan_result* result);

/* ---- Town listing inside the service ---------------------------------------
 * TEV's own service function 69 (scantexts): a scan as above that answers,
 * for each match, the texts a town listing prints (TOWNSCAN's line) instead
 * of its number alone, so a listing needs no record call per match. The
 * texts are those tev_getrecord() with every text made gives the record
 * (user data base entries laid over), each the field of the 164-byte reply
 * block (tev_record.raw) up to its zero, at most the field's width. A call
 * looks at no more than TEV_SCAN_SLICE records and answers as many matches
 * as its reply holds (at least one, at most TEV_SCANTEXTS_MAX_FOUND); a
 * record that cannot be read ends it with TEV_SERVICE_ERROR and the matches
 * before it.
 *
 * A service without it (an older TEVAPI, the DOS one) answers
 * TEV_UNKNOWN_FUNCTION: use tev_submit_scan() then, or tev_getrecord().
 *
 * On the wire: request +4 u16 reply length (at least 109; more than 164
 * counts as 164), +6 u16 flags (bit 0: every town of the state; the other
 * bits 0), +8 u32 first, +12 u32 count, +16 u32 state code, +20 u32 city
 * code (unless bit 0). Reply: +4 u32 next, +8 u16 entries, +10 u16 bytes of
 * the entries, +12 the entries, each a u32 record number and seven texts
 * ending in a zero: call sign (at most 7 characters), licence class (2),
 * surname (21), given name (12), initial (2), street (36), postal code
 * (6). Status 2 (TEV_REFUSED): a count of 0, a range past the record count,
 * a code beyond its dictionary, an unknown flag or a reply block too short
 * for the longest entry. */

#define TEV_SCANTEXTS_MAX_FOUND 13

typedef struct tev_listing_entry {
  uint32_t record;
  char call_sign[8];
  char licence_class[3];
  char surname[22];
  char given_name[13];
  char initial[3];
  char street[37];
  char postal_code[7];
} tev_listing_entry;

typedef struct tev_scantexts_result {
  uint32_t next;   /* as tev_scan_result.next */
  unsigned found;  /* entries in entries[] */
  tev_listing_entry entries[TEV_SCANTEXTS_MAX_FOUND]; /* ascending by record */
} tev_scantexts_result;

/* Queued like tev_submit_scan() (the same criteria and range); the answer
 * comes back with function TEV_FN_SCANTEXTS, and tev_scantexts_answer()
 * reads it (the answer's status is returned; TEV_TRANSPORT for a reply that
 * breaks its layout). */
int tev_submit_scan_texts(tev_handle* handle, const tev_scan* scan);
int tev_scantexts_answer(const tev_answer* answer, tev_scantexts_result* result);

/* ---- Position of a ZIP code ----------------------------------------------
 * TEV's own service function 66 (zipposition): the latitude and longitude
 * (degrees, north and east positive) of the centre of a ZIP code's area, from
 * the option file TEVDBL.DAT. It is the centre of the ZIP code, not the
 * place of any address in it. TEV_NOT_FOUND when the data set holds no
 * position for the ZIP code (or no TEVDBL.DAT); TEV_REFUSED when zip is not
 * five digits (the library refuses a NULL or longer text itself with
 * TEV_BAD_ARGUMENT). A service without the function (an older TEVAPI, the
 * DOS one) answers TEV_UNKNOWN_FUNCTION. lat and lon are set only with
 * TEV_OK.
 *
 * On the wire: request +4 text[5] the ZIP code's five digits (9 bytes);
 * reply (12 bytes) +4 s32 latitude, +8 s32 longitude, in millionths of a
 * degree. Status 1: no position; status 2: not five digits. */
int tev_zip_position(tev_handle* handle, const char* zip, double* lat, double* lon);

/* ---- Trustee of a club licence ---------------------------------------------
 * TEV's own service function 68 (trustee): the call sign of the trustee of a
 * club licence, from the option file TEVDBT.DAT (written from the FCC's AM
 * records, or from a table of one's own). trustee gets it without blanks
 * (room for 7 bytes; empty unless TEV_OK). TEV_NOT_FOUND when the data set
 * names no trustee for the call (or has no TEVDBT.DAT); TEV_REFUSED when
 * call_sign is not one or two letters, a digit and one to three letters
 * (small letters are taken as capitals; the library refuses a NULL or a text
 * longer than 7 itself with TEV_BAD_ARGUMENT). A service without the
 * function (an older TEVAPI, the DOS one) answers TEV_UNKNOWN_FUNCTION.
 *
 * On the wire: request +4 text[7] the call sign (11 bytes; ends at a zero
 * or the field's end); reply (11 bytes) +4 text[7] the trustee's call sign,
 * zero-filled. Status 1: none; status 2: no call sign of that form;
 * status 4 with internal error 21: an entry of the file read short. */
int tev_trustee(tev_handle* handle, const char* call_sign, char trustee[7]);

/* ---- Reload of the data set ----------------------------------------------
 * TEV's own service function 70 (reload): the resident service loads its
 * data directory afresh, with every check of its start-up, and switches to
 * the new set between two calls (as on SIGHUP); the answer comes once it is
 * done. Connections stay open; each call is answered wholly from the set it
 * began on.
 *
 * datadir is the caller's data directory: the service reloads only when it
 * serves that very directory (by device and inode), else it answers
 * TEV_NOT_FOUND and loads nothing (text: the directory it serves). NULL
 * reloads whichever it serves. Results: TEV_OK reloaded (text: the
 * out-of-date option-file warning, or empty); TEV_REFUSED the new set did
 * not load and the earlier one serves on (text: the reason, in start-up's
 * words); TEV_BAD_ARGUMENT a datadir that is no directory; a service without
 * the function (an older TEVAPI, the DOS one) answers TEV_UNKNOWN_FUNCTION.
 * text (NULL with text_size 0) gets at most text_size - 1 bytes and a zero;
 * 160 bytes hold any answer. The call waits up to TEV_RELOAD_TIME_LIMIT_MS
 * when the handle's own limit is shorter (0 stays without a limit).
 *
 * On the wire: request (20 bytes) +4 u64 device, +12 u64 inode (both 0:
 * any directory); reply (164 bytes) status 0, 1 or 2 as above, +4 the text,
 * zero-terminated. */
#define TEV_RELOAD_TIME_LIMIT_MS 120000
int tev_reload(tev_handle* handle, const char* datadir, char* text, size_t text_size);

/* TEV's own service function 67 (load stamp): which load of the data set
 * the resident service answers from. stamp is the wall-clock time of that
 * load in microseconds since 1970, always greater than the stamp of the
 * load before it, so it changes with every load (start-up and each
 * successful reload; a failed reload changes nothing) even when the new
 * set's label and description are those of the old; count is 1 for the
 * start-up load and grows by one per successful reload. A cache of
 * answers (tevhttpd's ETag) asks for it now and then, not per answer.
 * Either pointer may be NULL. A service without the function (an older
 * TEVAPI, the DOS one) answers TEV_UNKNOWN_FUNCTION.
 *
 * On the wire: request 4 bytes; reply (16 bytes) status 0, +4 u64 stamp,
 * +12 u32 count. */
int tev_load_stamp(tev_handle* handle, uint64_t* stamp, uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* TEV_TEV_H */
