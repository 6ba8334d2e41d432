// Temporary labels are found from the referring statement itself, so a
// reference always means the nearest label in its direction, whatever walk
// is under way.
#include "assembler/tlab.h"

#include <map>
#include <vector>

#include "support/alert.h"
#include "assembler/passes.h"
#include "assembler/stmt.h"

namespace {

// Keeps, for each psect, the sequence of temporary labels met by a walk. The first walk appends
// entries; after a reset, later walks step through them with the cursor and raise alert 840 where
// number or statement differs. Lookup ignores these tables and follows the statement links.
struct tlab_entry {
    uint16_t number;
    asm_stmt *label;
};
struct tlab_table {
    std::vector<tlab_entry> entries;
    size_t cursor = 0;
};
std::map<const asm_sym *, tlab_table> tables;
// Map nodes stay put when other psects are added, so this pointer remains valid until the map is
// cleared.
tlab_table *cur = &tables[nullptr];

}  // namespace

void tlab_init(void)
{
    tables.clear();
    cur = &tables[nullptr];
}
void tlab_select(const asm_sym *psect) { cur = &tables[psect]; }
void tlab_reset(void) { cur->cursor = 0; }
void tlab_forget(void) { *cur = tlab_table(); }

void tlab_define(uint64_t number, asm_stmt *label)
{
    tlab_table &T = *cur;
    if (T.cursor < T.entries.size()) {
        const tlab_entry &e = T.entries[T.cursor];
        if (e.number != (uint16_t)number || e.label != label)
            alert_msg(840);
    } else {
        T.entries.push_back({(uint16_t)number, label});
    }
    ++T.cursor;
}

// The search starts at the neighbour, so the referring statement never matches itself; a statement
// of type zero ends it.
asm_stmt *tlab_find(const asm_stmt *from, uint64_t number, int direction, bool report)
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
    if (report)
        alert_msg(803);
    return nullptr;
}
