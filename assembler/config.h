// CONFIG directives: configuration words and user-ID locations programmed
// setting by setting or word by word, the pseudo-settings that steer
// defaults and padding, and the absolute "config" and "idloc" psects built
// from them after parsing. Also the mark that the program carries
// code-coverage information.
#ifndef WEX_ASSEMBLER_CONFIG_H
#define WEX_ASSEMBLER_CONFIG_H

#include <cstdint>

struct asm_sym;
struct cfg_word;
struct vector;

// What a CONFIG name is.
enum cfg_kind : int { CFGK_SETTING = 0, CFGK_WORD = 1, CFGK_PSEUDO = 2, CFGK_UNKNOWN = 3 };

// One CONFIG item "what = with" (a name on the right) or "what = value".
void cfg_prog_with_name(const char *what, const char *with);
void cfg_prog_with_value(const char *what, uint64_t value);
// Classifies a name; sets the memory-used marks for words and settings.
int cfg_classify(const char *name);
// Builds the "config" and "idloc" psects (nothing without configuration data).
void cfg_make_psects(void);
// The comment lines that describe a word's settings (interned strings).
vector *cfg_describe_word(const cfg_word *word);

// Coverage: updates the mark for one psect and says whether it is a
// coverage-information psect.
bool codecov_classify(const asm_sym *psect);
bool codecov_present(void);

// Forgets the pseudo-settings, marks and psects (tests run several programs).
void cfg_psects_reset(void);

#endif
