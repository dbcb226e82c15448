/* A client written in C against tev.h and libtev: the header must stay C.
 * Prints the record of each call sign given (one line: call sign, class,
 * surname, city, state, birth date), the counts through the batch form,
 * then the library version. Exit code 0, or the first status that was not
 * TEV_OK. */
#include <stdio.h>
#include <string.h>

#include <tev/tev.h>

int main(int argc, char** argv) {
  tev_handle* h = tev_open(0);
  tev_record r;
  tev_call c;
  tev_answer a;
  uint32_t total = 0;
  int i, status;
  if (h == NULL) return 100;
  if (tev_install_check(h) != TEV_OK) {
    printf("%s\n", tev_strerror(TEV_NO_SERVICE));
    tev_close(h);
    return TEV_NO_SERVICE;
  }
  for (i = 1; i < argc; ++i) {
    status = tev_findcall(h, TEV_DB_MAIN, argv[i], 0, &r);
    if (status != TEV_OK) {
      printf("%s: %s\n", argv[i], tev_strerror(status));
      tev_close(h);
      return status;
    }
    printf("%s %c %s %s %s %04d-%02d-%02d\n", r.call_sign, r.licence_class ? r.licence_class : '-',
           r.surname, r.city, r.state, r.birth_date.year, r.birth_date.month, r.birth_date.day);
  }
  memset(&c, 0, sizeof c);
  c.function = TEV_FN_GETCOUNT;
  c.db = TEV_DB_MAIN;
  c.tag = 1;
  tev_submit(h, &c);
  c.db = TEV_DB_CANADA;
  c.tag = 2;
  tev_submit(h, &c);
  while (tev_pending(h) > 0) {
    if (tev_receive(h, &a) != TEV_OK) return a.status;
    total += a.count;
  }
  printf("records %u\n", (unsigned)total);
  printf("version %s %d\n", tev_version(), TEV_VERSION_MAJOR);
  tev_close(h);
  return 0;
}
