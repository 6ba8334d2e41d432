// The build's date and time. This file is compiled once into a library of
// its own that every program links, so that all programs of one build
// report the same build number.
#include "support/args.h"

#include <cstdio>
#include <cstring>

namespace {
// __DATE__ is "Mmm dd yyyy" (day padded with a blank), __TIME__ "hh:mm:ss".
const char BUILD_DATE[] = __DATE__;
const char BUILD_TIME[] = __TIME__;
}  // namespace

const char *version_build_date(void) { return BUILD_DATE; }

const char *version_build_number(void)
{
    static char num[32];
    if (!num[0]) {
        static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
        int month = 1;
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(months + 3 * i, BUILD_DATE, 3) == 0)
                month = i + 1;
        int day = (BUILD_DATE[4] == ' ' ? 0 : BUILD_DATE[4] - '0') * 10 + (BUILD_DATE[5] - '0');
        std::snprintf(num, sizeof num, "%.4s%02d%02d%.2s%.2s%.2s", BUILD_DATE + 7, month, day, BUILD_TIME,
                      BUILD_TIME + 3, BUILD_TIME + 6);
    }
    return num;
}
