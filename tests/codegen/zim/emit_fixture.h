// A device pass for the tests of the target's code emitters (escapes, switch
// strategies, delays): the device loaded with its family bits, output
// captured, and programs run on the test-only simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/escapes.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "support/alert.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/tools/run/run.h"

namespace emitfix {

// Family bits as the prelude sets them.
inline uint32_t family_bits(uint32_t arch)
{
    switch (arch) {
    case 1: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12COM;
    case 2: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E;
    case 4: return M_ZIM12 | M_ZIMREGULAR | M_ZIM12E | M_ZIM12IE | M_ZIM12COM;
    case 8: return M_ZIM14 | M_ZIMREGULAR | M_ZIMMID;
    default: return M_ZIM14 | M_ZIM14E;
    }
}

// The messages raised, one text per message.
inline std::vector<std::string> &messages()
{
    static std::vector<std::string> lines;
    return lines;
}
inline void note_message(const char *line) { messages().push_back(line); }
inline int message_count(unsigned n)
{
    const std::string key = "(" + std::to_string(n) + ")";
    int c = 0;
    for (const std::string &l : messages())
        c += l.find(key) != std::string::npos;
    return c;
}

struct Emit : ::testing::Test {
    void load(const char *device)
    {
        alert_reset();
        alert_set_error_limit(1000);
        alert_set_output_hook(note_message);
        messages().clear();
        cgtree::fresh_pass();
        static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
        cur_chip = chipinfo_get(ini.c_str(), device);
        ASSERT_NE(cur_chip, nullptr) << device;
        mode_word |= family_bits(chip_archCode());
        setup_reset();
        psect_reset();
        escapes_reset();
        bsr_bitsInit();
        track_bits = {0, 0};
        bank_reset();
        func_frameBank = BANK_COMMON;
        cur_function = nullptr;
        suppress_output = 0;
        incstack = 0;
        expand_reset();
        expand_clearOperandField();
    }
    void TearDown() override
    {
        if (capturing)
            text();
        suppress_output = 0;
        cur_function = nullptr;
    }
    void start()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        capturing = true;
    }
    // What was written since start(), the current line ended.
    std::string text()
    {
        expand_clearOperandField();
        std::fflush(stdout);
        capturing = false;
        return testing::internal::GetCapturedStdout();
    }
    bool capturing = false;
};

// Runs a program on the simulator; the JSON it prints, or a failure.
inline testing::AssertionResult simulate(const std::string &device, const std::string &program,
                                         const std::vector<std::string> &globals, std::string &json)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("p.as"), program);
    std::vector<std::string> argv = {std::string(WEX_TEST_BIN_DIR) + "/zimrun", "--instdir", WEX_STAGE_VERSION_DIR,
                                     "-p", device, "--max-cycles", "60000000", dir.file("p.as")};
    for (const std::string &g : globals) {
        argv.push_back("-g");
        argv.push_back(g);
    }
    wextest::RunResult r = wextest::run(argv);
    if (r.status != 0)
        return testing::AssertionFailure() << r.err << "\n" << program;
    json = r.out;
    return testing::AssertionSuccess();
}

inline uint64_t cycles_of(const std::string &json)
{
    const size_t at = json.find("\"cycles\":");
    return at == std::string::npos ? 0 : std::stoull(json.substr(at + 9));
}

// The bytes the simulator printed for one global ("1,2").
inline std::string bytes_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos)
        return "(missing)";
    size_t b = json.find("\"bytes\":[", at);
    size_t e = json.find(']', b);
    return json.substr(b + 9, e - b - 9);
}

// A program around generated code: the device's registers, the assembler
// macros of the generated code, common bytes btemp (2) and _r (2).
inline std::string program(const std::string &device, const std::string &code, const std::string &more = "")
{
    return "\tprocessor\t" + device + "\n\tinclude \"" + device + ".cgen.inc\"\n\tinclude \"" +
           std::string(WEX_SOURCE_DIR) + "/tests/tools/zimrun/fixtures/prelude.inc\"\n" +
           "\tpsect\tbssCOMMON,class=COMMON,space=1,noexec\n"
           "btemp:\n\tds\t2\n\tglobal\t_r\n_r:\n\tds\t2\n"
           "\tpsect\tmaintext,global,class=CODE,delta=2,split=1\n\tglobal\t_main\n_main:\n" +
           code + "\tglobal\tstart\n\tljmp\tstart\n" + more + "\tend\n";
}

// Runs code snippets on the simulator, as few programs as the pages and
// bank 0 allow, each program starting with head: snippet i leaves its result
// in W at "$done" (the text "$done" in it names that place); results[i] is
// that byte.
inline testing::AssertionResult simulate_each(const std::string &device, const std::vector<std::string> &snippets,
                                             std::vector<int> &results, const std::string &head = "")
{
    results.clear();
    size_t i = 0;
    while (i < snippets.size()) {
        std::string code = head;
        size_t lines = 0, first = i;
        for (; i < snippets.size() && i - first < 64 && (lines < 1200 || i == first); i++) {
            std::string s = snippets[i];
            const std::string done = "d" + std::to_string(i);
            for (size_t at = s.find("$done"); at != std::string::npos; at = s.find("$done", at))
                s.replace(at, 5, done);
            code += s + "\n" + done + ":\n\tmovwf\t_res+" + std::to_string(i - first) + "\n";
            for (char c : s)
                lines += c == '\n';
        }
        const std::string more = "\tpsect\tresBANK0,class=BANK0,space=1,noexec\n\tglobal\t_res\n_res:\n\tds\t" +
                                 std::to_string(i - first) + "\n";
        std::string json;
        testing::AssertionResult r =
            simulate(device, program(device, code, more), {"_res:" + std::to_string(i - first)}, json);
        if (!r)
            return r;
        std::string bytes = bytes_of(json, "_res");
        size_t at = 0;
        for (size_t k = first; k < i; k++) {
            results.push_back(std::stoi(bytes.substr(at)));
            at = bytes.find(',', at);
            at = at == std::string::npos ? bytes.size() : at + 1;
        }
    }
    return testing::AssertionSuccess();
}

}    // namespace emitfix
