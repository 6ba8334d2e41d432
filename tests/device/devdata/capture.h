// Collects the message lines of in-process calls and the numbers they carry.
#ifndef WEX_TESTS_DEVDATA2_CAPTURE_H
#define WEX_TESTS_DEVDATA2_CAPTURE_H

#include <cstdlib>
#include <cctype>
#include <string>
#include <vector>

#include "support/alert.h"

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
    for (const std::string &l : captured()) {
        unsigned number = 0;
        // The first "(digits) " of the line.
        for (size_t p = l.find('('); p != std::string::npos && !number; p = l.find('(', p + 1)) {
            size_t e = p + 1;
            while (e < l.size() && isdigit((unsigned char)l[e]))
                e++;
            if (e > p + 1 && l.compare(e, 2, ") ") == 0)
                number = (unsigned)std::stoul(l.substr(p + 1, e - p - 1));
        }
        out.push_back(number);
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
