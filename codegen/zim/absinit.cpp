// The check of initialised absolute variables: their placement leaves no
// room for an initial value.
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/zim/setup.h"
#include "support/alert.h"
#include "support/vector.h"

void check_absInit(symbol *sym)
{
    if (summary_mode)
        return;
    if ((typeQualMask(sym->s_type) & QUAL_EEPROM) || (sym->s_space && vec_indexOf(eeprom_spaces, sym->s_space) != 0xFFFFFFFFu))
        alert_msg(2027, symName(sym), "EEPROM");
    else
        alert_msg(1349, symName(sym));
}
