/*
 * Reports the flavour name fixed when the library was compiled.
 */
#include "support/flavour.h"

const char *wex_flavour(void) { return WEX_FLAVOUR_NAME; }
