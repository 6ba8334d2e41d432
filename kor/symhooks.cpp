// What the type, symbol and space modules ask of the back end, in the least
// form that lets them run until the back end stands. Weak, so that the back
// end's own definitions take their place without an edit here.
#include <cstring>

#include "backend.h"
#include "lists.h"
#include "main.h"
#include "spaces.h"
#include "types.h"

__attribute__((weak)) int class_isBankRam(const memclass *cls)
{
    return std::strncmp(cls->name, "BANK", 4) == 0 || std::strcmp(cls->name, "COMMON") == 0;
}

__attribute__((weak)) int class_holdsBits(const memclass *cls) { return std::strncmp(cls->name, "BANK", 4) == 0; }

__attribute__((weak)) int space_targetAdjust(varspace *, memclass *) { return 1; }

__attribute__((weak)) void target_setup(void) { type_string = typeQualify(type_uchar, QUAL_CONST); }

__attribute__((weak)) unsigned ptr_defaultSize(void)
{
#ifdef CG_ZIM18
    return 2;
#else
    return (mode_word & M_ZIM14E) ? 2 : 1;
#endif
}

__attribute__((weak)) int longlong_is64(void) { return (longlong_flags & 1) != 0; }

__attribute__((weak)) unsigned pointSize(const ptrnode *) { return 2; }
