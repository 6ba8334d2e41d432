// Build flavour of the support library: each program links the flavour it is
// built for, which fixes the application name and the bit-set size.
#ifndef WEX_COMMON_FLAVOUR_H
#define WEX_COMMON_FLAVOUR_H

#if defined(WEX_FLAVOUR_CG)
#define WEX_FLAVOUR_NAME "cg"
#define WEX_DEFAULT_APP_NAME "code generator"
#define BITSET_MAXNUM 128
#elif defined(WEX_FLAVOUR_ASM)
#define WEX_FLAVOUR_NAME "asm"
#define WEX_DEFAULT_APP_NAME "assembler"
#define BITSET_MAXNUM 64
#elif defined(WEX_FLAVOUR_DRV)
#define WEX_FLAVOUR_NAME "drv"
// Drivers take their own program name at start-up.
#define WEX_DEFAULT_APP_NAME nullptr
#define BITSET_MAXNUM 128
#define WEX_NO_SKIPLIST_DUMP 1
#else
#error "the support library must be built in one of its flavours"
#endif

// The flavour this copy of the library was compiled as.
const char *wex_flavour(void);

#endif
