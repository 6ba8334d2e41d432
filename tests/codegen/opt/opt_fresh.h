// The fresh pass the optimiser's tables start from.
#ifndef WEX_TESTS_CGOPT_FRESH_H
#define WEX_TESTS_CGOPT_FRESH_H

#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "tests/codegen/build/stage_rows.h"

namespace cgopt {

// Every warning shown; optimising selects global optimisation 9 (else 1
// under the compiled stack model). Defines the operands the tables share
// beyond the tree harness's fixed symbols.
inline void fresh(bool optimising_on)
{
    cgbuild::fresh_loud();
    globopt_level = optimising_on ? 9 : 1;
    data_stack_model = STACK_COMPILED;
    cgtree::define("v", "ul", STG_EXTERN);
    cgtree::define("uc2", "uc", STG_EXTERN);
    cgtree::define("bo", "a", STG_EXTERN);
    cgtree::define("bt", "b", STG_EXTERN);
}

}    // namespace cgopt

#endif
