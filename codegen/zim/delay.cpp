// In-line delay code. Short delays are one- and two-cycle fillers; longer
// ones nest one to three count-down loops that all branch back to one label,
// so that an outer decrement restarts the inner loop with its counter at 0
// (256 passes). The counts and the filler after the loops are chosen so that
// the loads, any bank selection and the loops add up to the exact count.
#include "codegen/zim/delay.h"

#include "codegen/front/backend.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/select.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "codegen/front/main.h"
#include "support/alert.h"

namespace {

// One line of the loads: a count (1, 2 or 3) written with out_printf, or
// (count 0) a template text expanded on the call node.
struct DelayLine {
    const char *text;
    int count;
};

// Forms: 0 plain, 1 W counter, 2 high-end.
const DelayLine loads[3][3][6] = {
    {
        {{"\tmovlw\t%llu\n", 1}, {"movwf (XN),f\nuNN7:\n", 0}},
        {{"movlw\t%llu\n", 2}, {"movwf (XN+1),f\n", 0}, {"\tmovlw\t%llu\n", 1}, {"movwf (XN),f\nuNN7:\n", 0}},
        {{"movlw  %llu\n", 3}, {"movwf (XN+2),f\n", 0}, {"movlw\t%llu\n", 2}, {"movwf (XN+1),f\n", 0},
         {"\tmovlw\t%llu\n", 1}, {"movwf (XN),f\nuNN7:\n", 0}},
    },
    {
        {{"\tmovlw\t%llu\n", 1}, {"uNN7:\n", 0}},
        {{"movlw\t%llu\n", 2}, {"movwf (XN),f\n", 0}, {"\tmovlw\t%llu\n", 1}, {"uNN7:\n", 0}},
        {{"movlw  %llu\n", 3}, {"movwf (XN+1),f\n", 0}, {"movlw\t%llu\n", 2}, {"movwf (XN),f\n", 0},
         {"\tmovlw\t%llu\n", 1}, {"uNN7:\n", 0}},
    },
    {
        {{"\tmovlw\t%llu\n", 1}, {"E18NuNN7:\n", 0}},
        {{"movlw\t%llu\n", 2}, {"E3Nmovwf (XN)E4N,f\n", 0}, {"\tmovlw\t%llu\n", 1}, {"E18NuNN7:\n", 0}},
        {{"movlw  %llu\n", 3}, {"E3Nmovwf (XN+1)E4N,f\n", 0}, {"movlw\t%llu\n", 2}, {"E3Nmovwf (XN)E4N,f\n", 0},
         {"\tmovlw\t%llu\n", 1}, {"E18NuNN7:\n", 0}},
    },
};

// Indexed by form and number of loops, like the loads. With a W counter the innermost count lives
// in W, so the outer counters move down by one and start at XN.
const char *const tails[3][3] = {
    {"decfsz XN,f\ngoto uNN7\n", "decfsz (XN),f\ngoto uNN7\ndecfsz (XN+1),f\ngoto uNN7\n",
     "decfsz (XN),f\ngoto uNN7\ndecfsz (XN+1),f\ngoto uNN7\ndecfsz (XN+2),f\ngoto uNN7\n"},
    {"decfsz wreg\ngoto uNN7\n", "decfsz wreg\ngoto uNN7\ndecfsz (XN),f\ngoto uNN7\n",
     "decfsz wreg\ngoto uNN7\ndecfsz (XN),f\ngoto uNN7\ndecfsz (XN+1),f\ngoto uNN7\n"},
    {"decfsz wreg,f\nbra E18NuNN7\n", "decfsz wreg,f\nbra E18NuNN7\ndecfsz (XN)E4N,f\nbra E18NuNN7\n",
     "decfsz wreg,f\nbra E18NuNN7\ndecfsz (XN)E4N,f\nbra E18NuNN7\ndecfsz (XN+1)E4N,f\nbra E18NuNN7\n"},
};

// The instruction the target adds to every loop pass; none on these cores.
constexpr const char *loop_extra = nullptr;

bool w_counter(int highend) { return highend || chip_isEMidrange2(); }

}    // namespace

void emit_delay(tnode *call, int highend, int wdt)
{
    if (suppress_output)
        return;
    const tnode *k = delay_constArg(call);
    // Without a constant there is nothing to compute: the call is reported and only an empty
    // asmopt pair is written.
    if (!k) {
        alert_msg_once(1387);
        out_printf("\tasmopt push\n\tasmopt off\n");
        out_printf("\tasmopt pop\n");
        return;
    }
    // The unsigned conversion turns a negative count into a huge one, which the limit test then
    // rejects.
    const uint64_t n = uint64_t(k->t_val);
    if (n > DELAY_LIMIT) {
        alert_msg(1274, static_cast<unsigned long>(DELAY_LIMIT));
        return;
    }
    // f1 takes one cycle and f2 two, with or without the watchdog; a count of 7 becomes three f2
    // and one f1.
    const char *const f1 = wdt ? "clrwdt" : "nop";
    const char *const f2 = wdt ? "clrwdt\n\tnop" : "nop2";
    if (n <= DELAY_NOLOOP_MAX) {
        out_printf("\tasmopt push\n\tasmopt off\n");
        for (uint64_t i = 0; i < n / 2; i++)
            out_printf("\t%s\t;2 cycle nop\n", f2);
        if (n & 1)
            out_printf("\t%s\n", f1);
        out_printf("\tasmopt pop\n");
        return;
    }

    const int d = n <= DELAY_ONELOOP_MAX ? 1 : n <= DELAY_TWOLOOP_MAX ? 2 : 3;
    const bool use_w = w_counter(highend);
    const int64_t h = loop_extra ? 1 : 0;
    // Cycles that selecting the bank of the counters may cost. They are taken off the count below,
    // and the high-end form counts none.
    const int64_t bank_cycles = highend ? 0 : int64_t(chip_topBankReent());
    // e is what one inner pass costs beyond the 3 cycles of a decrement and its taken branch. One
    // loop of 3-cycle passes covers about 768 cycles, so longer single loops pad the pass to 5
    // cycles (256 * 5 = 1280) or 7 (256 * 7 = 1792, the one-loop limit).
    int64_t e = h + (wdt ? 1 : 0);
    int64_t loop;
    if (d == 1 && n > 1279) {
        e = 4;
        loop = 7;
    } else if (d == 1 && n > 770) {
        e = 2;
        loop = 5;
    } else {
        loop = e + 3;
    }

    const int64_t cycles = int64_t(n);
    int64_t c1 = 0, c2 = 0, c3 = 0, r = 0, extra = 0;
    // The final pass skips its branch and is one cycle shorter, which pays for the movlw. So 10
    // cycles at 3 a pass give 3 passes and 1 filler. Without W the movwf costs one more, which is
    // why 1 is subtracted below.
    if (d == 1 && use_w) {
        c1 = cycles / loop;
        r = cycles % loop;
    } else if (d == 1) {
        const int64_t m = cycles - 1 - bank_cycles;
        c1 = m / loop;
        r = m % loop;
        extra = m < loop ? 2 : 0;
    } else {
        // d2 is the cost of one more middle pass: 256 inner passes less the skipped branch, plus 3
        // for the outer decrement and branch. d3 is the same for the outermost loop. kd adds back
        // the partial first passes, so that plain division yields the counts. Example with W, e =
        // 0 and no bank cycles: 1793 gives m = 2559, c2 = 3, c1 = 83 and no remainder.
        const int64_t d2 = 256 * e + 770, d3 = 65536 * e + 197122;
        const int64_t kd = d == 2 ? 256 * e + 769 : 65792 * e + 197889;
        const int64_t m = cycles - 2 * d - bank_cycles + kd + (use_w ? 1 : 0);
        int64_t p = m;
        if (d == 3) {
            c3 = m / d3;
            p = m % d3;
            if (c3 == 256)
                c3 = 0;
        }
        c2 = p / d2;
        const int64_t q = p % d2;
        int64_t a = 2, b = 4;
        // A counter of 0 runs 256 passes, so a zero quotient is borrowed from the next loop out.
        // 256 passes cost 2 cycles less than the unit borrowed, so each borrow adds 2 to the
        // filler: a is the total after one further borrow, b after two.
        if (p < d2) {
            c3--;
            extra = 2;
            a = 4;
            b = 6;
        }
        c1 = q / loop;
        r = q % loop;
        if (c2 == 256) {
            if (q >= loop)
                c2 = 0;
            else {
                c2 = -1;
                extra = a;
            }
        } else if (q < loop) {
            c2--;
            if (c2 != 0)
                extra = a;
            else {
                extra = b;
                c3--;
            }
        }
    }
    if (c1 == 256)
        c1 = 0;
    const int64_t filler = extra + r;

    out_printf("asmopt push\n");
    out_printf("asmopt off\n");
    // The count already includes a bank selection, so the tracked state is dropped before the
    // loads are expanded; a bank still believed selected would make the code shorter than
    // computed.
    if (bank_cycles)
        track_forgetAll2();
    const int form = highend ? 2 : use_w ? 1 : 0;
    // The mask turns a borrowed count of -1 into 255, and 256 into 0.
    const unsigned long long counts[4] = {0, uint64_t(c1) & 0xFF, uint64_t(c2) & 0xFF, uint64_t(c3) & 0xFF};
    for (const DelayLine &line : loads[form][d - 1]) {
        // Shorter rows are padded with null texts, which end the loads.
        if (!line.text)
            break;
        if (line.count)
            out_printf(line.text, counts[line.count]);
        else
            expand(call, line.text, 0);
    }
    if (loop_extra)
        out_printf("\t%s\n", loop_extra);
    // The label closes the loads, so everything from here to the tails runs once per inner pass
    // and must cost exactly e cycles.
    if (wdt)
        out_printf("\tclrwdt\n");
    const int64_t body = e - h - (wdt ? 1 : 0);
    for (int64_t i = 0; i < body / 2; i++)
        out_printf("\tnop2\n");
    if (body & 1)
        out_printf("\t%s\n", f1);
    expand(call, tails[form][d - 1], 0);
    for (int64_t i = 0; i < filler / 2; i++)
        out_printf("\t%s\n", f2);
    if (filler & 1)
        out_printf("\t%s\n", f1);
    out_printf("asmopt pop\n");
}
