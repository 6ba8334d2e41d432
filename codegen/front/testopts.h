// The --test= switches: developer switches kept for the code-generation rules.
#ifndef WEX_KOR_TESTOPTS_H
#define WEX_KOR_TESTOPTS_H

#include <cstdint>

struct test_switch {
    uint32_t on;
    const char *value;   // interned, or null
};

extern test_switch test_stack, test_banks, test_nowreg, test_oldbanking;

void testopts_parse(const char *list);
void testopts_apply(void);

#endif
