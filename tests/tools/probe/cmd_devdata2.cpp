// Probe commands of the memory-class specifications and the configuration-word
// data: their malformed input ends the run, so they are tested as processes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "device/cfgdata.h"
#include "device/lists.h"
#include "tests/tools/probe/probe.h"
#include "support/vector.h"

// aspec SPEC...: parses each specification, then prints every class with its
// ranges and its linker text.
static int cmd_aspec(int argc, char **argv)
{
    memspace *spaces = nullptr;
    for (int i = 1; i < argc; i++)
        parse_A_spec(argv[i], &spaces);
    for (memspace *s = spaces; s; s = s->next)
        for (memclass *c = s->classes; c; c = c->next) {
            std::printf("%u %s %s width %X load %X bound %X:", s->number, s->name, c->name, c->width, c->load,
                        c->bound);
            for (memrange *r = c->ranges; r; r = r->next)
                std::printf(" %X-%X", r->lo, r->hi);
            std::printf("\n%s\n", class_to_linker_text(c, "-A", c->name));
        }
    space_list_free(spaces);
    return 0;
}
PROBE_COMMAND("aspec", cmd_aspec);

// The pair handling of a configuration pragma: a word takes a number as a
// whole, a setting takes a value name or a number.
static void apply_pair(const char *what, const char *with)
{
    cfg_word *w = cfg_find_register_by_name(what);
    if (w && cfg_parse_literal(with, nullptr))
        cfg_program_register_text(w, with);
    else
        cfg_program_by_names(what, with);
}

// cfg FILE TOKEN...: reads the configuration data ("disabled" switches it
// off), applies the tokens as one configuration pragma and prints every word.
static int cmd_cfg(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "disabled") == 0)
        cfg_disable();
    else
        cfg_set_filename(argv[1]);
    cfg_set_ignore_cmsgs(0);
    vector *tokens = VEC_CREATE();
    for (int i = 2; i < argc; i++)
        vec_append(tokens, argv[i]);
    cfg_parse_pragma(tokens, apply_pair);
    vec_destroy(tokens);
    std::printf("words %u\n", cfg_num_registers());
    cfg_rewind();
    while (cfg_word *w = cfg_next_register())
        std::printf("%s %X=%X\n", cfg_get_register_name(w), w->address, w->value);
    return alert_has_errors() ? 1 : 0;
}
PROBE_COMMAND("cfg", cmd_cfg);

// freeblock SPEC SIZE MODE: searches the specified class for a free block and
// prints it, or "none".
static int cmd_freeblock(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    memspace *spaces = nullptr;
    memclass *cls = parse_A_spec(argv[1], &spaces);
    memrange *b = class_find_free_block(cls->space, cls, (uint32_t)std::strtoul(argv[2], nullptr, 0),
                                        (uint32_t)std::strtoul(argv[3], nullptr, 0));
    if (b)
        std::printf("%X-%X\n", b->lo, b->hi);
    else
        std::printf("none\n");
    range_free(b);
    space_list_free(spaces);
    return 0;
}
PROBE_COMMAND("freeblock", cmd_freeblock);
