// Tables of tree texts run through one stage of the build harness, with the
// typed tree each must become and the numbers of the messages it must show.
#ifndef WEX_TESTS_CGBUILD_STAGE_ROWS_H
#define WEX_TESTS_CGBUILD_STAGE_ROWS_H

#include <gtest/gtest.h>

#include <vector>

#include "support/alert.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "tests/codegen/build/cgbuild_harness.h"

namespace cgbuild {

struct StageRow {
    const char *text;
    const char *result;
    std::vector<unsigned> msgs;
};

// A fresh pass with 8-byte integers in type strings and every warning shown.
inline void fresh_loud()
{
    fresh();
    longlong_flags = 1;
    warn_level = -9;
    alert_set_warnlevel(-9);
}

// Each row at a line of its own: messages are reported once per position.
inline void check_stage(const char *mode, const std::vector<StageRow> &rows)
{
    for (const StageRow &r : rows) {
        lines.clear();
        cur_line++;
        EXPECT_EQ(stage(mode, r.text), r.result) << r.text;
        EXPECT_EQ(shown(), r.msgs) << r.text;
    }
}

}    // namespace cgbuild

#endif
