// Target set-up of the baseline and mid-range cores.
#include "codegen/front/backend.h"
#include "device/chipinfo.h"
#include "codegen/front/main.h"
#include "codegen/zim/function.h"
#include "support/wexdebug.h"

void target_prelude(void)
{
    mode_word |= M_AUTOSTATIC;
    emit_byteMacros();
    // Each pair differs only in the bit of register 3: 0 for the c macros, 2 for the z ones. btfss
    // skips the next instruction when the bit is set, so skipnc and skipnz need btfsc.
    static const char *const macros[] = {
        "clrc\tmacro\n\tbcf\t3,0\n\tendm\n",     "clrz\tmacro\n\tbcf\t3,2\n\tendm\n",
        "setc\tmacro\n\tbsf\t3,0\n\tendm\n",     "setz\tmacro\n\tbsf\t3,2\n\tendm\n",
        "skipc\tmacro\n\tbtfss\t3,0\n\tendm\n",  "skipz\tmacro\n\tbtfss\t3,2\n\tendm\n",
        "skipnc\tmacro\n\tbtfsc\t3,0\n\tendm\n", "skipnz\tmacro\n\tbtfsc\t3,2\n\tendm\n",
    };
    for (const char *m : macros)
        out_printf("%s", m);
    // Without a chip or its architecture record the value is 0, which no case matches, so the
    // default branch takes it.
    int arch = cur_chip && cur_chip->c_arch ? cur_chip->c_arch->bits : 0;
    switch (arch) {
    case 1: mode_word |= M_ZIM12 | M_ZIMREGULAR | M_ZIM12COM; break;
    case 2: mode_word |= M_ZIM12 | M_ZIMREGULAR | M_ZIM12E; break;
    case 4: mode_word |= M_ZIM12 | M_ZIMREGULAR | M_ZIM12E | M_ZIM12IE | M_ZIM12COM; break;
    case 8: mode_word |= M_ZIM14 | M_ZIMREGULAR | M_ZIMMID; break;
    case 16:
    case 32: mode_word |= M_ZIM14 | M_ZIM14E; break;
    default: DB_ASSERT(!"device family known to the baseline/mid-range build"); break;
    }
    // Must follow the switch, which sets M_ZIM14E. popw decrements before it reads, undoing
    // pushw's increment after the write.
    if (mode_word & M_ZIM14E)
        out_printf("pushw\tmacro\n\tmovwi fsr1++\n\tendm\npopw\tmacro\n\tmoviw --fsr1\n\tendm\n");
}
