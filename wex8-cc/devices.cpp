// Sibling programs, supported-device lists, target help and built-ins.
#include "devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "alert.h"
#include "machdep.h"

namespace {

// Works on its own copy of the text, so callers can pass a const reference or a temporary. The
// cast to unsigned char matters because tolower is undefined for the negative values a plain char
// can have.
std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// Text made up of nothing but white space, or empty text, gives an empty string. Otherwise both
// end positions are inclusive, hence the + 1: for "  ab " b is 2 and e is 3, so two characters are
// kept.
std::string trim(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// compare clips the length to what the line holds, so a line shorter than the prefix, even an
// empty one, is just no match and raises no exception.
bool begins(const std::string &line, const char *prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// A line end at the very end of the text adds no empty last entry. A carriage return before the
// line end stays in the line, so callers that care must strip it.
argvec lines_of(const std::string &text)
{
    argvec lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------------------
// Minimal XML reading for deviceSupport.xml. To be replaced by the support
// library's XML reader: it reads only what the device list needs (element
// nesting and attribute values) and refuses anything it does not understand.
struct DeviceXml {
    // A reference, not a copy: the string passed to the constructor must outlive the reader, and
    // so must the list that receives the values.
    const std::string &text;
    size_t pos = 0;
    // Number of elements open at the current position; it is changed together with the open stack
    // and equals its size. The root's start tag is read at 0, its children at 1 and their children
    // at 2.
    int depth = 0;
    size_t root_children = 0;
    std::vector<std::string> open;
    argvec &values;

    DeviceXml(const std::string &t, argvec &v) : text(t), values(v) {}

    // Moves to just after the next occurrence of end. When there is none, pos stays where it was
    // and the caller gives up the parse.
    bool skip_past(const char *end)
    {
        size_t at = text.find(end, pos);
        if (at == std::string::npos)
            return false;
        pos = at + std::strlen(end);
        return true;
    }

    static bool name_char(char c)
    {
        return std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    // Returns an empty string, without moving, when no name character is at pos; element relies on
    // that to detect malformed tags and attributes.
    std::string name()
    {
        size_t b = pos;
        while (pos < text.size() && name_char(text[pos]))
            pos++;
        return text.substr(b, pos - b);
    }

    void blanks()
    {
        while (pos < text.size() && std::isspace((unsigned char)text[pos]))
            pos++;
    }

    // Replaces the five predefined entities in one pass, so decoded output is not looked at again:
    // "&amp;lt;" becomes "&lt;", not "<". Any other ampersand, including a numeric reference such
    // as "&#65;", makes the value fail.
    static bool decode(const std::string &raw, std::string &out)
    {
        static const struct {
            const char *entity;
            char c;
        } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        out.clear();
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            bool found = false;
            for (const auto &n : named) {
                if (raw.compare(i, std::strlen(n.entity), n.entity) == 0) {
                    out += n.c;
                    i += std::strlen(n.entity);
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }

    // Reads one start tag with pos on its '<'. A tag closed by "/>" leaves depth and the open
    // stack alone, since no end tag will follow; one closed by '>' is pushed for parse to match
    // later.
    bool element()
    {
        pos++;   // '<'
        std::string tag = name();
        if (tag.empty())
            return false;
        if (depth == 1)
            root_children++;
        for (;;) {
            blanks();
            if (pos >= text.size())
                return false;
            if (text.compare(pos, 2, "/>") == 0) {
                pos += 2;
                return true;
            }
            if (text[pos] == '>') {
                pos++;
                open.push_back(tag);
                depth++;
                return true;
            }
            std::string attr = name();
            blanks();
            if (attr.empty() || pos >= text.size() || text[pos] != '=')
                return false;
            pos++;
            blanks();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return false;
            // The value runs to the same quote character that opened it, so the other kind may
            // appear inside.
            char quote = text[pos++];
            size_t end = text.find(quote, pos);
            if (end == std::string::npos)
                return false;
            std::string value;
            if (!decode(text.substr(pos, end - pos), value))
                return false;
            pos = end + 1;
            // Attributes are checked at every level but kept only for grandchildren of the root.
            // In <a x="1"><b y="2"><c z="Q"/></b></a>, only "q" is stored.
            if (depth == 2)
                values.push_back(lower(value));
        }
    }

    // The declaration must start the text, and the rest of its line is skipped unread. Character
    // data between tags is passed over by searching for the next '<'.
    bool parse()
    {
        size_t eol = text.find('\n');
        std::string first = text.substr(0, eol);
        if (!begins(first, "<?xml") ||
            (first.find("version=\"1.") == std::string::npos && first.find("version='1.") == std::string::npos))
            return false;
        pos = eol == std::string::npos ? text.size() : eol + 1;
        bool seen_root = false;
        while (pos < text.size()) {
            size_t lt = text.find('<', pos);
            if (lt == std::string::npos)
                break;
            pos = lt;
            // Comments have to be tested before the general "<!" case, which stops at the first
            // '>' and would end too early in a comment containing one.
            if (text.compare(pos, 4, "<!--") == 0) {
                if (!skip_past("-->"))
                    return false;
            } else if (text.compare(pos, 2, "<?") == 0 || text.compare(pos, 2, "<!") == 0) {
                if (!skip_past(">"))
                    return false;
            } else if (text.compare(pos, 2, "</") == 0) {
                pos += 2;
                std::string tag = name();
                blanks();
                if (open.empty() || open.back() != tag || pos >= text.size() || text[pos] != '>')
                    return false;
                pos++;
                open.pop_back();
                depth--;
            } else {
                // A second element at the top level is refused, as a document has a single root.
                if (depth == 0 && seen_root)
                    return false;
                seen_root = true;
                if (!element())
                    return false;
            }
        }
        // Elements still open at the end of the text make the parse fail, so a truncated file is
        // not accepted as a shorter list.
        return seen_root && open.empty();
    }
};
// ---------------------------------------------------------------------------

}  // namespace

// Tries the names of the matching entry in order, so the second is used only when the first is not
// found. An unknown kind and a program that is not found both give an empty string, which callers
// must test.
std::string getDriverPath(unsigned kind)
{
    struct tool {
        unsigned kind;
        drv_dir dir;
        const char *names[2];
    };
    static const tool tools[] = {
        {DRIVER_TUK_GCC, DRV_DIR_TUK_BIN, {"tuk-gcc", nullptr}},
        {DRIVER_ZIMC, DRV_DIR_ZIM_BIN, {"zimc", "zimcd"}},
        {DRIVER_ZIMC18, DRV_DIR_ZIM_BIN, {"zimc18", "zimc18d"}},
        {DRIVER_WEX8, DRV_DIR_ZIM_BIN, {"wex8", "wex8d"}},
        {DRIVER_WEX8CC, DRV_DIR_BIN, {"wex8-cc", nullptr}},
        {DRIVER_TRESKX, DRV_DIR_TRESKX, {"treskx", nullptr}},
        {DRIVER_ZIMAS, DRV_DIR_ZIMAS_BIN, {"zim-as", nullptr}},
    };
    for (const tool &t : tools) {
        if (t.kind != kind)
            continue;
        for (const char *name : t.names) {
            if (!name)
                continue;
            std::string path = drv_find_program(drv_program_name(name), t.dir, DRV_DIR_NONE);
            if (!path.empty())
                return path;
        }
    }
    return "";
}

// The caller's list is replaced only on success and is left untouched on failure, so it can still
// fall back to another source. A root without child elements counts as failure.
bool getDeviceListFromXml(const std::string &path, argvec &devices)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    argvec values;
    std::string content = text.str();
    DeviceXml xml(content, values);
    if (!xml.parse() || xml.root_children == 0)
        return false;
    devices = std::move(values);
    return true;
}

// Appends to devices without clearing it. The name is what follows the last colon of a line, or
// the whole line if it has none: "x:y: ABC" gives "abc". Lines with nothing left after trimming
// are skipped.
bool getZIMDeviceList_helper(unsigned kind, argvec &devices)
{
    std::string driver = getDriverPath(kind);
    std::string output;
    if (driver.empty() || !drv_capture_stdout(driver, "--chipinforaw", output))
        return false;
    for (const std::string &line : lines_of(output)) {
        size_t colon = line.rfind(':');
        std::string name = trim(colon == std::string::npos ? line : line.substr(colon + 1));
        if (!name.empty())
            devices.push_back(lower(name));
    }
    return true;
}

bool getTUKDeviceList(argvec &devices)
{
    std::string gcc = getDriverPath(DRIVER_TUK_GCC);
    std::string output;
    if (gcc.empty() || !drv_capture_stdout(gcc, "--target-help", output))
        return false;
    bool in_list = false;
    for (const std::string &line : lines_of(output)) {
        // The heading itself is consumed here; names are taken from the lines after it, several to
        // a line, until one beginning with "Linker".
        if (!in_list) {
            in_list = begins(line, "Known MCU names");
            continue;
        }
        if (begins(line, "Linker"))
            break;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word != "tuk1")
                devices.push_back(lower(word));
    }
    return true;
}

// A driver that is missing or fails simply contributes nothing. The results are joined in call
// order, without sorting or removing duplicates.
argvec getDeviceListFromDrivers(void)
{
    int saved = drv_stderr_divert();
    argvec all, part;
    if (getZIMDeviceList_helper(DRIVER_ZIMC, part))
        all.insert(all.end(), part.begin(), part.end());
    // The helpers append, so without this the previous driver's names would be added a second
    // time.
    part.clear();
    if (getZIMDeviceList_helper(DRIVER_ZIMC18, part))
        all.insert(all.end(), part.begin(), part.end());
    part.clear();
    if (getTUKDeviceList(part))
        all.insert(all.end(), part.begin(), part.end());
    drv_stderr_restore(saved);
    return all;
}

argvec getSupportedDevices(void)
{
    std::string path = drv_path_join(drv_dir_path(DRV_DIR_BIN), "deviceSupport.xml");
    argvec devices;
    bool exists = drv_file_exists(path.c_str());
    if (exists && getDeviceListFromXml(path, devices))
        return devices;
    if (exists)
        alert_printf("::: warning: deviceSupport.xml could not be read. Supported device list may be inaccurate");
    else
        alert_printf("::: warning: deviceSupport.xml missing. Supported device list may be inaccurate");
    return getDeviceListFromDrivers();
}

void printDeviceList(bool onePerLine)
{
    argvec devices = getSupportedDevices();
    if (onePerLine) {
        for (const std::string &d : devices)
            std::printf("%s\n", d.c_str());
        return;
    }
    // Four right-aligned columns: six names give a row of four and a row of two, which the newline
    // after the loop ends.
    for (size_t i = 0; i < devices.size(); i++) {
        std::printf("%20s ", devices[i].c_str());
        if (i % 4 == 3)
            std::printf("\n");
    }
    std::printf("\n");
}

void printTargetHelp(void)
{
    std::printf("\nThe following options are ZIM10/12/14/16/18 target specific:\n\n");
    option_HelpRows(OPT_HELP_TARGET);
    // Pushes out the text buffered so far before another program is run.
    std::fflush(stdout);
    int saved = drv_stderr_divert();
    std::string gcc = getDriverPath(DRIVER_TUK_GCC);
    std::string output;
    if (!gcc.empty() && drv_capture_stdout(gcc, "--target-help", output)) {
        bool copying = false, heading = false;
        for (const std::string &line : lines_of(output)) {
            // Copies each stretch from after a line beginning "The following" up to one beginning
            // "Assembler". Copying can start again later, but heading keeps our own title to a
            // single appearance.
            if (!copying) {
                if (begins(line, "The following")) {
                    copying = true;
                    if (!heading)
                        std::printf("\nThe following options are TUK target specific:\n\n");
                    heading = true;
                }
                continue;
            }
            if (begins(line, "Assembler")) {
                copying = false;
                continue;
            }
            std::printf("%s\n", line.c_str());
        }
    }
    // Restored before the device list is printed, because that may divert stderr again itself and
    // the two diversions would otherwise nest.
    drv_stderr_restore(saved);
    std::printf("Known device names:\n");
    printDeviceList(false);
}

// Orders names by what follows their leading underscores, then by the full text: "__b" and "_b"
// tie at first, and "__b" comes first since '_' sorts before 'b'. Identical names give 1, not 0,
// so callers may test only for a negative result.
int compareBuiltinNames(const std::string &a, const std::string &b)
{
    // A name of underscores only has no such position; its size is used instead, giving an empty
    // remainder, as compare would throw on npos.
    size_t ia = a.find_first_not_of('_'), ib = b.find_first_not_of('_');
    int c = a.compare(ia == std::string::npos ? a.size() : ia, std::string::npos, b,
                      ib == std::string::npos ? b.size() : ib, std::string::npos);
    if (c == 0)
        c = a.compare(b);
    return c == 0 ? 1 : c;
}

void printBuiltins(void)
{
    static argvec names;
    // The list is filled and sorted on the first call and reused afterwards. Sorting moves
    // "__builtin_software_breakpoint" to the front, as 's' precedes the 't' of the others.
    if (names.empty()) {
        names = {"__builtin_tuk_nop",      "__builtin_tuk_sei",           "__builtin_tuk_cli",
                 "__builtin_tuk_sleep",    "__builtin_tuk_wdr",           "__builtin_tuk_swap",
                 "__builtin_tuk_fmul",     "__builtin_tuk_fmuls",         "__builtin_tuk_fmulsu",
                 "__builtin_tuk_delay_cycles", "__builtin_tuk_flash_segment", "__builtin_tuk_insert_bits",
                 "__builtin_tuk_nops",     "__builtin_software_breakpoint"};
        std::sort(names.begin(), names.end(),
                  [](const std::string &a, const std::string &b) { return compareBuiltinNames(a, b) < 0; });
    }
    for (const std::string &n : names)
        std::printf("%s\n", n.c_str());
}
