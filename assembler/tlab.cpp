// Temporary labels are found from the referring statement itself, so a
// reference always means the nearest label in its direction, whatever walk
// is under way.
#include "tlab.h"

#include <vector>

#include "alert.h"
#include "passes.h"
#include "stmt.h"

namespace {

struct tlab_entry {
    uint16_t number;
    asm_stmt *label;
};
struct tlab_table {
    std::vector<tlab_entry> entries;
    size_t cursor = 0;
};
tlab_table T;

}  // namespace

void tlab_init(void) { T = tlab_table(); }
void tlab_reset(void) { T.cursor = 0; }

void tlab_define(uint64_t number, asm_stmt *label)
{
    if (T.cursor < T.entries.size()) {
        const tlab_entry &e = T.entries[T.cursor];
        if (e.number != (uint16_t)number || e.label != label)
            alert_msg(840);
    } else {
        T.entries.push_back({(uint16_t)number, label});
    }
    ++T.cursor;
}

asm_stmt *tlab_find(const asm_stmt *from, uint64_t number, int direction)
{
    if (from) {
        if (direction == 414) {
            for (asm_stmt *s = from->op_next; s && s->op_type; s = s->op_next)
                if (s->op_type == 416 && s->op_tnum == number)
                    return s;
        } else {
            for (asm_stmt *s = from->op_prev; s && s->op_type; s = s->op_prev)
                if (s->op_type == 416 && s->op_tnum == number)
                    return s;
        }
    }
    alert_msg(803);
    return nullptr;
}
