// A fresh assembler state per test, with every message captured.
#ifndef WEX_TESTS_ASSEMBLER_UNITS_FIXTURE_H
#define WEX_TESTS_ASSEMBLER_UNITS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run/run.h"

struct chipinfo;

// One scanned token with its value as text.
struct scanned {
    int token;
    std::string value;
    bool operator==(const scanned &o) const { return token == o.token && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const scanned &t);

class AsmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Message lines ("NNN TEXT") written so far; cleared by taking them.
    std::vector<std::string> take_messages();
    std::vector<unsigned> take_numbers();
    // Writes a source file in the test's directory and returns its path.
    std::string source(const std::string &name, const std::string &text);
    // Starts reading the given sources.
    void start(const std::vector<std::string> &paths);
    // Scans a text to the end of input.
    std::vector<scanned> scan(const std::string &text);
    scanned next();
    static chipinfo *load_device(const std::string &name, const std::string &file = "");

    wextest::TempDir dir;
};

// A fresh parser, statement lists and macro processor on the 18x400, for
// tests that parse whole sources.
class ParsedAsmTest : public AsmTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Parses a source to its end.
    void parse_source(const std::string &text);
};

#endif
