/*
 * Resets the assembler's global state before a test and gives tests a short route from source text
 * to tokens, messages or a parsed program. Messages pass through a hook into one file-scope
 * vector, which the take functions empty. Source text is written to the test's directory, handed
 * over by start() and then read token by token with next() or whole by yyparse(). The parsing
 * fixture runs the basic set-up first, then loads a device.
 */
#include "tests/assembler/units/fixture.h"

#include <cstring>
#include <sstream>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/macro.h"
#include "assembler/ops.h"
#include "assembler/options.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "device/chip.h"
#include "assembler/xref.h"

namespace {
std::vector<std::string> captured;
// Drops the last character, the line end, so a line must hold at least one character: the length
// is unsigned and 0 - 1 would wrap.
void capture(const char *line) { captured.emplace_back(line, std::strlen(line) - 1); }
}  // namespace

std::ostream &operator<<(std::ostream &os, const scanned &t) { return os << "{" << t.token << ", \"" << t.value << "\"}"; }

void AsmTest::SetUp()
{
    alert_reset();
    alert_set_formats("%n %s", "%n %s", "%n %s");
    alert_use_formats(1);
    alert_set_output_hook(capture);
    captured.clear();
    xref_close();
    input_reset();
    lex_reset();
    sfr_reset();
    asm_cmode_reset();
    ops_set_core_mask(0);
    sym_init();
}

void AsmTest::TearDown()
{
    xref_close();
    input_reset();
    alert_set_output_hook(nullptr);
}

std::vector<std::string> AsmTest::take_messages()
{
    std::vector<std::string> out;
    out.swap(captured);
    return out;
}

std::vector<unsigned> AsmTest::take_numbers()
{
    std::vector<unsigned> out;
    // strtoul stops at the space that the "%n %s" format puts after the number, so "844 text"
    // gives 844. The message texts are gone afterwards.
    for (const std::string &m : take_messages())
        out.push_back((unsigned)std::strtoul(m.c_str(), nullptr, 10));
    return out;
}

std::string AsmTest::source(const std::string &name, const std::string &text)
{
    std::string path = dir.file(name);
    wextest::write_file(path, text);
    return path;
}

void AsmTest::start(const std::vector<std::string> &paths)
{
    std::vector<char *> names;
    for (const std::string &p : paths)
        names.push_back(const_cast<char *>(p.c_str()));
    input_set_sources(names.data(), names.size());
}

scanned AsmTest::next()
{
    int tok = yylex();
    const lex_value *v = lex_token_value();
    std::ostringstream s;
    // Line ends and -1 keep an empty value; a token without a case of its own shows its number
    // field.
    switch (tok) {
    case TOK_NAME: s << v->sym->name; break;
    case TOK_STRING:
    case TOK_COMMENT: s << v->text; break;
    case TOK_FLOAT: s << v->real; break;
    case TOK_EOL:
    case -1: break;
    default: s << v->number; break;
    }
    return {tok, s.str()};
}

std::vector<scanned> AsmTest::scan(const std::string &text)
{
    start({source("scan.as", text)});
    std::vector<scanned> out;
    // An end token, 0 or negative, stops the loop and is not stored.
    for (scanned t = next(); t.token > 0; t = next())
        out.push_back(t);
    return out;
}

chipinfo *AsmTest::load_device(const std::string &name, const std::string &file)
{
    std::string path = file.empty() ? std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini" : file;
    chipinfo *chip = chipinfo_get(path.c_str(), name.c_str());
    asm_set_chip(chip);
    sfr_init(chip);
    return chip;
}

void ParsedAsmTest::SetUp()
{
    AsmTest::SetUp();
    asm_settings_reset();
    asm_opt.device = "18X400";
    parser_reset();
    stmt_reset();
    macro_reset();
    load_device("18x400");
}

void ParsedAsmTest::TearDown()
{
    macro_reset();
    AsmTest::TearDown();
}

void ParsedAsmTest::parse_source(const std::string &text)
{
    start({source("t.as", text)});
    yyparse();
}
