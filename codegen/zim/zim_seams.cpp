// What pointer sizes and declaration checks need of the target set-up.
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/vector.h"

uint32_t target_largestDataSpace(void) { return largest_spaceSize; }

bool btemp_range(uint32_t *first, uint32_t *last)
{
    if (!btemp_size)
        return false;
    *first = btemp_address;
    *last = btemp_address + btemp_size - 1;
    return true;
}
