/* Connects to the running workbench, runs a statement, queries a value and
 * prints it.
 *
 *   qlapi_example [statement [item]]
 *
 * Without arguments it runs "[query-response-has-tag true]" and queries
 * "query-response-has-tag". The exit code is 0 on success, 1 otherwise. */
#include <stdio.h>

#include "api/qlapi.h"

int main(int argc, char** argv) {
  const char* statement = argc > 1 ? argv[1] : "[query-response-has-tag true]";
  const char* item = argc > 2 ? argv[2] : "query-response-has-tag";
  char error[256];

  /* Report failures through tvLastError rather than boxes. */
  tvSetErrorAction(0);
  if (!tvConnect("")) {
    tvLastError(error);
    fprintf(stderr, "qlapi_example: %s\n", error);
    return 1;
  }
  int ok = 1;
  if (!tvExecTxt(statement)) {
    tvLastError(error);
    fprintf(stderr, "qlapi_example: %s\n", error);
    ok = 0;
  }
  char* reply = tvQueryTxt(item);
  if (reply) {
    printf("%s\n", reply);
    tvFree(reply);
  } else {
    tvLastError(error);
    fprintf(stderr, "qlapi_example: %s\n", error);
    ok = 0;
  }
  tvDisconnect();
  return ok ? 0 : 1;
}
