// Configuration pragmas applied to the device's configuration words, and the
// configuration block at the end of the output.
#include "codegen/front/cfgpragma.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codegen/front/main.h"
#include "codegen/front/reader.h"
#include "device/cfgdata.h"
#include "support/alert.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

bool legacy_form(void) { return legacy_config || lexIsVersion32(); }

// The prefix is fixed at the first call, so a later change of cfg_prefix has no effect on the
// symbols written.
const char *symbol_prefix(void)
{
    static const char *prefix;
    if (!prefix)
        prefix = cfg_prefix ? cfg_prefix : "__cfg_";
    return prefix;
}

}    // namespace

// Tries a whole word first, then a setting. A word name whose value is not a number falls through
// to the setting lookup, and only a pair that fits neither is reported.
void config_setting(const char *what, const char *with)
{
    unsigned long literal = 0;
    if (cfg_word *word = cfg_find_register_by_name(what))
        if (cfg_parse_literal(with, &literal)) {
            cfg_program_register(word, literal);
            return;
        }
    if (cfg_setting *setting = cfg_find_setting(what)) {
        // Names win over numbers: a value name that also reads as a number is applied as the name.
        if (cfg_find_value(setting, with)) {
            cfg_program_by_names(what, with);
            return;
        }
        if (cfg_parse_literal(with, &literal)) {
            cfg_program_setting_literal(setting, literal);
            return;
        }
    }
    if (legacy_form())
        alert_msg_once(714);
    else
        alert_msg(1363, what, with);
}

void config_pragma(vector *tokens)
{
    const bool legacy = legacy_form();
    if (!vec_size(tokens)) {
        if (legacy)
            alert_msg_once(714);
        else
            alert_msg(1361);
        return;
    }
    if (!legacy) {
        if (std::strcmp(static_cast<const char *>(vec_get(tokens, 0)), "__config") == 0) {
            alert_msg_once(714);
            return;
        }
        // The parser gets config_setting as its callback, so both forms end in the same lookup.
        cfg_parse_pragma(tokens, config_setting);
        return;
    }
    for (uint32_t i = 0; i < vec_size(tokens); i++) {
        const std::string token = static_cast<const char *>(vec_get(tokens, i));
        // Splits at the first "=", so "A=B=C" gives "A" and "B=C"; a token without one is reported
        // and the rest still apply.
        const size_t eq = token.find('=');
        if (eq == std::string::npos) {
            alert_msg_once(714);
            continue;
        }
        config_setting(sc_intern(token.substr(0, eq).c_str()), sc_intern(token.substr(eq + 1).c_str()));
    }
}

void cfgEmitSetting(const char *name, int how, const char *value_name, unsigned long long number)
{
    if (how == 0)
        std::printf("\tconfig %s = \"%s\"\n", name, value_name);
    else
        std::printf("\tconfig %s = 0x%llX\n", name, number);
}

void cfgDefineSymbol(const char *name, int how, const char *value_name, unsigned long long number)
{
    const char *prefix = symbol_prefix();
    // A named value goes into the symbol itself and equates to 0: FOO with ON gives __cfg_FOO$ON
    // equ 0x0, while FOO with the number 31 gives __cfg_FOO$ equ 0x1F.
    const char *part = how == 0 ? value_name : "";
    const unsigned long long value = how == 0 ? 0 : number;
    std::printf("global %s%s$%s\n", prefix, name, part);
    std::printf("%s%s$%s equ 0x%llX\n", prefix, name, part, value);
}

void configEmitBlock(void)
{
    if (!cfg_is_ready())
        return;
    std::printf("; #config settings\n");
    const bool assembler = pragmaconfigFlags & PRAGMA_CONFIG_AS;
    // Both writers share one signature, so the walk below is the same for either output.
    auto *writer = assembler ? cfgEmitSetting : cfgDefineSymbol;
    if (assembler) {
        // 0x10 is the bit that the runtime keyword table gives to "config".
        const char *defaults = (runtime_flags & 0x10) ? "always" : "off";
        std::printf("\tconfig pad_punits      = on\n");
        std::printf("\tconfig apply_mask      = off\n");
        std::printf("\tconfig ignore_cmsgs    = off\n");
        std::printf("\tconfig default_configs = %s\n", defaults);
        std::printf("\tconfig default_idlocs  = %s\n", defaults);
    }
    // cfg_next_register keeps its own position, so the walk must be rewound first.
    cfg_rewind();
    while (cfg_word *word = cfg_next_register()) {
        if (!cfg_num_settings(word)) {
            // Without settings, a word can only be given as one number, and only if it was
            // programmed whole.
            if (word->state == CFG_WORD_WHOLE)
                writer(cfg_get_register_name(word), 1, nullptr, word->value);
            continue;
        }
        vector *settings = cfg_get_settings(word);
        for (uint32_t i = 0; i < vec_size(settings); i++) {
            const cfg_setting *s = static_cast<const cfg_setting *>(vec_get(settings, i));
            // Settings that were given neither a number nor a value name produce no line.
            if (s->how == CFG_LITERAL)
                writer(cfg_get_setting_name(s), 1, nullptr, s->prog_literal);
            else if (s->how == CFG_NAME && s->prog_value)
                writer(cfg_get_setting_name(s), 0, cfg_get_value_name(s->prog_value), 0);
        }
    }
}
