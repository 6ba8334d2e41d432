// What the predicates ask of modules that are not built yet: the
// string-table decision of the target set-up. Weak, so that the owning
// module's definitions take their place.
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/predicates.h"

// The enhanced mid-range never uses the string table; elsewhere it is
// assumed in use until the target set-up decides from the constants' sizes.
__attribute__((weak)) bool strtab_enabled(void) { return !(mode_word & M_ZIM14E); }
