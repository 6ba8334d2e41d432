// Sibling programs, supported-device lists, target help and built-ins.
#include "drivers/devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/alert.h"
#include "drivers/machdep.h"
#include "support/uxml2.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Finds the sibling compiler programs and prints device names, target options and built-in names.
// The device list comes from deviceSupport.xml in the bin directory; when that is missing or gives
// no list, the compilers themselves are run and their output is parsed. Device names are
// lowercased on every path, so the source does not show in the result. Functions that run a
// sibling keep standard error diverted meanwhile and must restore it before they finish.
std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// Text of white space alone gives an empty string, which lets the device parser drop blank lines.
// Once a first character is found, the search from the end must succeed too.
std::string trim(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// A line shorter than the prefix compares unequal, so short and empty lines need no length check.
bool begins(const std::string &line, const char *prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Line ends are removed, but a carriage return before one stays in the line; a final line end adds
// no empty entry.
argvec lines_of(const std::string &text)
{
    argvec lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}


}  // namespace

// Looks the kind up in a fixed table and tries its names in order, so the second name counts only
// when the first is not found. An unknown kind and a program that is not installed both give an
// empty string, which callers must test before running it.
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

// Collects into a local list and moves it to the caller's only at the end, so a false return
// leaves devices untouched.
bool getDeviceListFromXml(const std::string &path, argvec &devices)
{
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    xml_node *root = xml_read(in);
    std::fclose(in);
    if (!root)
        return false;
    // Every attribute value of every grandchild of the root, in order.
    argvec values;
    vector *children = xml_node_children(root);
    uint32_t nchildren = vec_size(children);
    for (uint32_t i = 0; i < nchildren; i++) {
        vector *grand = xml_node_children(static_cast<xml_node *>(vec_get(children, i)));
        for (uint32_t j = 0; j < vec_size(grand); j++) {
            vector *attrs = xml_node_attributes(static_cast<xml_node *>(vec_get(grand, j)));
            for (uint32_t k = 0; k < vec_size(attrs); k++) {
                const char *chipname = xml_attr_value(static_cast<xml_attr *>(vec_get(attrs, k)));
                DB_ASSERT(chipname != NULL);
                // lower makes a string of its own, so the name outlives the tree that is freed
                // below.
                if (chipname)
                    values.push_back(lower(chipname));
            }
            vec_destroy(attrs);
        }
        vec_destroy(grand);
    }
    vec_destroy(children);
    xml_node_free_tree(root);
    // A list without devices is as good as no list: fall back to the drivers.
    if (nchildren == 0)
        return false;
    devices = std::move(values);
    return true;
}

// Appends to devices without clearing it. False means that the driver was not found or its output
// could not be captured.
bool getZIMDeviceList_helper(unsigned kind, argvec &devices)
{
    std::string driver = getDriverPath(kind);
    std::string output;
    if (driver.empty() || !drv_capture_stdout(driver, "--chipinforaw", output))
        return false;
    for (const std::string &line : lines_of(output)) {
        // The name is what follows the last colon, or the whole line if there is none: "a:b: XY1 "
        // gives "xy1".
        size_t colon = line.rfind(':');
        std::string name = trim(colon == std::string::npos ? line : line.substr(colon + 1));
        if (!name.empty())
            devices.push_back(lower(name));
    }
    return true;
}

// Reads the words between the "Known MCU names" line and the first line that begins with "Linker".
// Without the heading the result is still true, with nothing added.
bool getTUKDeviceList(argvec &devices)
{
    std::string gcc = getDriverPath(DRIVER_TUK_GCC);
    std::string output;
    if (gcc.empty() || !drv_capture_stdout(gcc, "--target-help", output))
        return false;
    bool in_list = false;
    for (const std::string &line : lines_of(output)) {
        if (!in_list) {
            in_list = begins(line, "Known MCU names");
            continue;
        }
        if (begins(line, "Linker"))
            break;
        std::istringstream words(line);
        std::string word;
        // The test comes before lowercasing, so it leaves out only this exact spelling.
        while (words >> word)
            if (word != "tuk1")
                devices.push_back(lower(word));
    }
    return true;
}

// A compiler that is absent or fails is passed over, so the result may be short or empty. The
// order is fixed: ZIMC, ZIMC18, then TUK.
argvec getDeviceListFromDrivers(void)
{
    int saved = drv_stderr_divert();
    argvec all, part;
    if (getZIMDeviceList_helper(DRIVER_ZIMC, part))
        all.insert(all.end(), part.begin(), part.end());
    // The helpers append, so without this the names already copied to all would be added again.
    part.clear();
    if (getZIMDeviceList_helper(DRIVER_ZIMC18, part))
        all.insert(all.end(), part.begin(), part.end());
    part.clear();
    if (getTUKDeviceList(part))
        all.insert(all.end(), part.begin(), part.end());
    drv_stderr_restore(saved);
    return all;
}

// The warning is given before the fallback, and its text tells an unreadable or empty file from a
// missing one.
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
    // Names are right-aligned in 20 columns, four to a row; a longer name is not cut and shifts
    // the rest of its row.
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
    std::fflush(stdout);
    int saved = drv_stderr_divert();
    std::string gcc = getDriverPath(DRIVER_TUK_GCC);
    std::string output;
    if (!gcc.empty() && drv_capture_stdout(gcc, "--target-help", output)) {
        // copying is true inside a section and can be set again by a later one; heading stays
        // true, so the title is printed once however many sections follow.
        bool copying = false, heading = false;
        for (const std::string &line : lines_of(output)) {
            if (!copying) {
                // The compiler's own heading line is not copied, as the title above takes its
                // place.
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
    drv_stderr_restore(saved);
    std::printf("Known device names:\n");
    printDeviceList(false);
}

// Orders names by their text after the leading underscores, then by the full text: "_b" comes
// after "a", while "_a" comes before "a" because '_' sorts below lowercase letters. A name of
// underscores alone compares as empty.
int compareBuiltinNames(const std::string &a, const std::string &b)
{
    size_t ia = a.find_first_not_of('_'), ib = b.find_first_not_of('_');
    int c = a.compare(ia == std::string::npos ? a.size() : ia, std::string::npos, b,
                      ib == std::string::npos ? b.size() : ib, std::string::npos);
    if (c == 0)
        c = a.compare(b);
    // Equal names give 1, never 0, so the result cannot be used to test equality. The sort asks
    // only whether it is negative, so equal names are neither before nor after each other.
    return c == 0 ? 1 : c;
}

void printBuiltins(void)
{
    static argvec names;
    // The list is filled and sorted on the first call and reused by later ones.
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
