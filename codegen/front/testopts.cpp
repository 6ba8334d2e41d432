/*
 * Turns a comma-separated list of switches into settings in global records. The parser looks up
 * each item in one table, ignoring letter case, and writes through the matching row's pointer;
 * nothing clears a record, so a second call adds to the first.
 */
#include "codegen/front/testopts.h"

#include <cstring>
#include <strings.h>
#include <string>

#include "support/stringcache.h"

test_switch test_stack, test_banks, test_nowreg, test_oldbanking;

namespace {
struct test_row {
    test_switch *sw;
    const char *name;
};
const test_row test_table[] = {
    {&test_stack, "stack"}, {&test_banks, "banks"}, {&test_nowreg, "nowreg"}, {&test_oldbanking, "oldbanking"},
};
}  // namespace

void testopts_parse(const char *list)
{
    std::string text = list ? list : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (const test_row &row : test_table) {
            if (strncasecmp(item.c_str(), row.name, std::strlen(row.name)) != 0)
                continue;
            row.sw->on = 1;
            size_t eq = item.find('=');
            // "stack=40" stores the text "40"; "stack" and "stack=" turn the switch on but leave
            // its value as it was.
            if (eq != std::string::npos && eq + 1 < item.size())
                row.sw->value = sc_intern(item.c_str() + eq + 1);
            break;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// The switches act where they are read; nothing is left to do here.
void testopts_apply(void) {}
