// libFuzzer target: one input is one intermediate-code file read by a fresh
// pass. Messages are discarded; a fatal message ends the input instead of the
// process, so that only crashes and sanitizer reports stop the fuzzer.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "support/alert.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"

namespace {

struct fatal_message {};

void end_input(void) { throw fatal_message{}; }
void discard(const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    settings_reset();
    device_memspaces = nullptr;
    alert_set_output_hook(discard);
    alert_set_error_limit(UINT_MAX);
    lexReset();
    symInit();
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f)
        return 0;
    lexstream s(f);
    alert_set_exit_hook(end_input);
    try {
        lexReadStream(&s);
        lexMergeStrings();
    } catch (const fatal_message &) {
    }
    std::fclose(f);
    return 0;
}
