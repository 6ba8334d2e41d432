// Collects the message lines of in-process calls and the numbers they carry.
#ifndef WEX_TESTS_DEVDATA2_CAPTURE_H
#define WEX_TESTS_DEVDATA2_CAPTURE_H

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "alert.h"

namespace devdata2 {

inline std::vector<std::string> &captured()
{
    static std::vector<std::string> lines;
    return lines;
}

// Resets the message module and routes its lines into captured().
inline void capture_messages()
{
    alert_reset();
    captured().clear();
    alert_set_output_hook([](const char *line) { captured().push_back(line); });
}

// The message numbers of the captured lines, in order (0 for unnumbered lines).
inline std::vector<unsigned> captured_numbers()
{
    std::vector<unsigned> out;
    static const std::regex number("\\(([0-9]+)\\) ");
    for (const std::string &l : captured()) {
        std::smatch m;
        out.push_back(std::regex_search(l, m, number) ? (unsigned)std::stoul(m[1]) : 0);
    }
    return out;
}

inline std::string captured_text()
{
    std::string all;
    for (const std::string &l : captured())
        all += l;
    return all;
}

}  // namespace devdata2

#endif
