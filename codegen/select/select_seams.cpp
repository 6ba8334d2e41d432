// What the predicates ask of the tree rewriter, which is not built yet: its
// running flag. Weak, so that the rewriter's definition takes its place.
#include "codegen/select/predicates.h"

__attribute__((weak)) uint8_t in_rewrite;
