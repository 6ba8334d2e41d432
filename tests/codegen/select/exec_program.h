// Whole intermediate-code programs compiled by cgzim (for the 16x100 unless
// a program names another device) and run on the simulator; the globals they
// leave are compared with values computed by C's rules. Shared by the
// executed rule tests that go through cgzim.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/run/run.h"

namespace execprog {

inline const std::string STAGE = WEX_STAGE_VERSION_DIR;

struct Program {
    std::string decls;                    // declarations after the header
    std::vector<std::string> stmts;       // statements of main
    std::vector<std::pair<std::string, uint64_t>> expect;   // global (without "_") and value
    std::string what;
    std::vector<std::pair<std::string, std::vector<int>>> bytes = {};   // global and all its bytes
    std::string functions = "";           // functions before main
    std::vector<std::string> sim = {};    // further simulator options
    std::vector<std::string> cg = {};     // further cgzim options
    std::string device = "16x100";
    std::string autos = "";               // declarations of main's autos
};

inline int size_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"name\":\"" + name + "\"");
    size_t s = json.find("\"size\":", at);
    return at == std::string::npos || s == std::string::npos ? -1 : std::atoi(json.c_str() + s + 7);
}

inline void run_program(const Program &p)
{
    std::string ir = "Version 4.0\n\"1 w.c\n" + p.decls + p.functions + "[v _main `(v 1 E0 ]\n{\n" + p.autos;
    int line = 1;
    for (const std::string &s : p.stmts)
        ir += "\"" + std::to_string(++line) + "\n[e " + s + " ]\n";
    ir += "}\n";
    wextest::TempDir dir;
    wextest::write_file(dir.file("p.ir1"), ir);
    std::vector<std::string> cargs = {STAGE + "/bin/cgzim", "-PZIM" + p.device, "--ll=1", "--runtime=init",
                                      "--runtime=clear"};
    cargs.insert(cargs.end(), p.cg.begin(), p.cg.end());
    cargs.insert(cargs.end(), {"-A" + dir.file("p.as"), dir.file("p.ir1")});
    wextest::RunResult c = wextest::run(cargs);
    ASSERT_EQ(c.status, 0) << p.what << "\n" << c.err << c.out << ir;
    for (size_t a = 0, b; a < c.err.size(); a = b + 1) {
        b = c.err.find('\n', a);
        if (b == std::string::npos)
            b = c.err.size();
        const std::string line_text = c.err.substr(a, b - a);
        // warnings, and the note that a function was copied for a level
        if (!line_text.empty() && line_text.find("(warning)") == std::string::npos &&
            line_text.find("has been duplicated by the compiler") == std::string::npos &&
            line_text.find("using updated 32-bit floating-point libraries") == std::string::npos)
            ADD_FAILURE() << p.what << ": " << line_text << "\n" << ir;
    }
    std::vector<std::string> args = {std::string(WEX_TEST_BIN_DIR) + "/zimrun", "--instdir", STAGE, "-p", p.device};
    for (const auto &e : p.expect)
        args.insert(args.end(), {"-g", "_" + e.first});
    for (const auto &e : p.bytes)
        args.insert(args.end(), {"-g", "_" + e.first});
    args.insert(args.end(), p.sim.begin(), p.sim.end());
    args.push_back(dir.file("p.as"));
    wextest::RunResult z = wextest::run(args);
    ASSERT_EQ(z.status, 0) << p.what << "\n" << z.err << ir;
    for (const auto &[name, value] : p.expect) {
        const int n = size_of(z.out, "_" + name);
        ASSERT_GT(n, 0) << p.what << ": no global " << name;
        std::vector<int> want;
        for (int i = 0; i < n; i++)
            want.push_back(i < 8 ? int((value >> (8 * i)) & 0xFF) : 0);
        EXPECT_EQ(wextest::global_bytes(z.out, "_" + name), want) << p.what << ": " << name << "\n" << ir;
    }
    for (const auto &[name, want] : p.bytes)
        EXPECT_EQ(wextest::global_bytes(z.out, "_" + name), want) << p.what << ": " << name << "\n" << ir;
}

// A global of a basic type with an initial value (0: none).
inline std::string var(const std::string &name, const std::string &type, int64_t init = 0)
{
    std::string d = "[v _" + name + " `" + type + " 1 E ]\n";
    if (init)
        d += "[i _" + name + " -> " + std::to_string(init) + " `" + type + " ]\n";
    return d;
}

inline std::string k(int64_t v, const std::string &t) { return "-> " + std::to_string(v) + " `" + t; }

// Cases share programs so that the simulator starts less often; a program
// takes as many rows as bank 0 comfortably holds.
inline void run_rows(const std::vector<Program> &rows, size_t per_program)
{
    for (size_t first = 0; first < rows.size(); first += per_program) {
        Program p;
        for (size_t i = first; i < rows.size() && i < first + per_program; i++) {
            p.decls += rows[i].decls;
            p.stmts.insert(p.stmts.end(), rows[i].stmts.begin(), rows[i].stmts.end());
            p.expect.insert(p.expect.end(), rows[i].expect.begin(), rows[i].expect.end());
            p.what += rows[i].what + "; ";
        }
        run_program(p);
    }
}

}    // namespace execprog
