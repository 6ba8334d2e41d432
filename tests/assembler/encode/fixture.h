// Assembles a small source in-process: parse, conditional resolution,
// layout, then the encoder in listing mode, whose words are collected per
// statement.
#ifndef WEX_TESTS_ASZIM18_ENCODE_FIXTURE_H
#define WEX_TESTS_ASZIM18_ENCODE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

struct asm_stmt;

struct run_settings {
    std::string device = "18x400";
    bool optimise = false;
    bool no_trans = false;
    bool xinst = false;
    uint32_t errata = 0;
};

// One encoded statement.
struct encoded {
    uint64_t line;
    uint32_t kind;
    uint64_t addr;            // byte position
    uint32_t size;
    std::vector<uint8_t> bytes;
    bool relocatable;         // a field was left to the linker
    std::vector<uint16_t> words() const;
};

class EncodeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The statements of every psect in order; the messages of the run are
    // kept for take_numbers.
    std::vector<encoded> assemble(const std::string &text, const run_settings &settings = {});
    // The words of the statements that take space, in order.
    std::vector<uint16_t> code_words(const std::string &text, const run_settings &settings = {});
    std::vector<unsigned> take_numbers();

    wextest::TempDir dir;
};

#endif
