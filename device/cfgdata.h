// Configuration-word data: the device's configuration words, their settings
// and named values, read from the installation's configuration-data file on
// first use, and the programming of words and settings from configuration
// pragmas.
//
// File records (one per line; "#" starts a comment line; numbers hexadecimal):
//   CWORD:address:mask:default[:names]
//   CSETTING:mask:names:description        (a setting of the last CWORD)
//   CVALUE:value:names:description         (a value of the last CSETTING, in place)
//   CMSG:setting=value,...:message number  (decimal; issued when every pair holds)
#ifndef WEX_C_COMMON_CFGDATA_H
#define WEX_C_COMMON_CFGDATA_H

#include <cstdint>
#include <cstdio>

struct vector;
struct hash_table;
struct cfg_setting;
struct cfg_value;

// How a setting was programmed.
enum : uint32_t { CFG_NAME = 0, CFG_LITERAL = 1, CFG_UNPROG = 2 };
// Word states: 2 unprogrammed, 1 programmed as a whole word (0 is the
// assembler's "described by its settings").
enum : uint32_t { CFG_WORD_SETTINGS = 0, CFG_WORD_WHOLE = 1, CFG_WORD_UNPROG = 2 };

struct cfg_word {
    uint32_t address;
    uint32_t mask;             // implemented bits
    uint32_t defvalue;         // unprogrammed value
    uint32_t value;            // current value
    hash_table *settings_tab;  // name -> cfg_setting, or null
    vector *settings;          // cfg_setting * in file order, or null
    uint32_t state;
    vector *names;             // interned names, or null
    const char *lastname;      // the name last referred to by, or null
    uint8_t flag;              // free for the user of the data
};

struct cfg_setting {
    vector *names;
    const char *lastname;
    const char *description;
    uint32_t mask;             // in place within the word; nonzero
    hash_table *values_tab;    // name -> cfg_value, or null
    vector *values;            // cfg_value * in file order, or null
    uint8_t flag;
    uint32_t how;              // CFG_NAME, CFG_LITERAL or CFG_UNPROG
    cfg_word *word;
    cfg_value *prog_value;     // with CFG_NAME
    unsigned long prog_literal; // with CFG_LITERAL: as the caller passed it (not shifted)
};

struct cfg_value {
    vector *names;
    const char *lastname;
    const char *description;
    uint32_t value;            // in place within the word
    uint32_t flag;
    cfg_setting *setting;
};

struct cfg_msg {
    uint32_t msgno;
    vector *settings;          // cfg_setting *
    vector *values;            // cfg_value *, pairwise with the settings
    uint8_t issued;
};

// Loading.
void cfg_set_filename(const char *name);
void cfg_disable(void);
int cfg_is_enabled(void);
void cfg_load(void);                  // fatal 141 when the file does not open
uint32_t cfg_read(FILE *in);          // number of words
int cfg_is_ready(void);
void cfg_set_ignore_cmsgs(int flag);

// Words.
uint32_t cfg_num_registers(void);
void cfg_rewind(void);
cfg_word *cfg_next_register(void);
void cfg_sort_registers(void);
cfg_word *cfg_find_register_by_address(uint32_t address);
cfg_word *cfg_find_register_by_name(const char *name);
vector *cfg_get_settings(const cfg_word *word);
uint32_t cfg_num_settings(const cfg_word *word);
const char *cfg_get_register_name(const cfg_word *word);
// Both return 1 when programmed, 0 on a conflict or a text that is no number.
int cfg_program_register(cfg_word *word, unsigned long literal);
int cfg_program_register_text(cfg_word *word, const char *text);

// Settings and values.
cfg_setting *cfg_find_setting(const char *name);
cfg_value *cfg_find_value(const cfg_setting *setting, const char *name);
cfg_value *cfg_find_value_by_literal(const cfg_setting *setting, unsigned long literal);
uint32_t cfg_num_values(const cfg_setting *setting);
unsigned long cfg_value_to_literal(const cfg_setting *setting, unsigned long bits);
unsigned long cfg_literal_to_value(const cfg_setting *setting, unsigned long literal);
unsigned long cfg_truncate_literal(const cfg_setting *setting, unsigned long literal);
unsigned long cfg_get_setting_literal(const cfg_setting *setting);
const char *cfg_get_setting_name(const cfg_setting *setting);
const char *cfg_get_value_name(const cfg_value *value);
int cfg_parse_literal(const char *text, unsigned long *out);
// how CFG_NAME takes value, CFG_LITERAL takes literal; 1 when programmed, 0 on a conflict.
int cfg_program(cfg_setting *setting, uint32_t how, cfg_value *value, unsigned long literal);
int cfg_program_setting_value(cfg_setting *setting, const char *value_name);
int cfg_program_setting_literal(cfg_setting *setting, unsigned long literal);
cfg_setting *cfg_program_by_names(const char *setting_name, const char *text);

// Splits the tokens (const char *) of a configuration pragma into name and
// value pairs; misplaced tokens are error 1361.
typedef void (*cfg_pair_fn)(const char *name, const char *value);
void cfg_parse_pragma(vector *tokens, cfg_pair_fn callback);

#endif
