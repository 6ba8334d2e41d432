// Argument reading and command-file writing of the drivers.
#include "drivers/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/alert.h"
#include "support/args.h"
#include "drivers/machdep.h"
#include "support/osdep.h"

namespace {

std::string g_progname;
bool g_progname_set;
bool g_debug_seen;
unsigned g_depth;

// A command file that names itself, directly or through others, would expand
// without end; past this depth "@file" words are left as written.
const unsigned MAX_COMMAND_FILE_DEPTH = 32;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool opens_as_stdin(const char *path)
{
    if (!*path || !file_exists(path) || is_directory(path))
        return false;
    // Checked before the switch: a failed freopen would leave no stdin.
    std::FILE *probe = std::fopen(path, "r");
    if (!probe)
        return false;
    std::fclose(probe);
    return std::freopen(path, "r", stdin) != nullptr;
}

}  // namespace

std::string cmdline_unescape(const std::string &word)
{
    std::string out;
    out.reserve(word.size());
    for (size_t i = 0; i < word.size(); i++) {
        char c = word[i];
        if (c == '\\' && i + 1 < word.size() && std::strchr(" \"'\\", word[i + 1])) {
            out += word[++i];
            continue;
        }
        out += c;
    }
    return out;
}

argvec cmdline_parse(int argc, char **argv, cmdline_callback callback)
{
    argvec result;
    if (argc < 1)
        return result;
    if (!g_progname_set) {
        g_progname_set = true;
        g_progname = path_basename(argv[0]);
    }
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!arg)
            break;
        if (callback)
            callback(arg);
        if (arg[0] == '@') {
            if (g_depth < MAX_COMMAND_FILE_DEPTH && opens_as_stdin(arg + 1)) {
                int count = 0;
                char **words = make_argv(nullptr, g_progname.c_str(), &count);
                g_depth++;
                argvec inner = cmdline_parse(count, words, callback);
                g_depth--;
                result.insert(result.end(), inner.begin(), inner.end());
            } else {
                result.push_back(arg);
            }
            continue;
        }
        if (!*arg)
            continue;
        if (std::strncmp(arg, "--wexdebug", 10) == 0) {
            drv_trace_parse(arg);
            g_debug_seen = true;
        }
        // The escapes are those a command-file writer put in; the user's
        // own command line carries none, so its words stay as typed (a
        // path such as \\server\x.c keeps its backslashes).
        result.push_back(g_depth > 0 ? cmdline_unescape(arg) : std::string(arg));
    }
    return result;
}

argvec cmdline_args(int argc, char **argv)
{
    argvec args = cmdline_parse(argc, argv, nullptr);
    drv_trace_argv(argc, argv);
    return args;
}

const char *cmdline_progname(void)
{
    return g_progname.c_str();
}

bool cmdline_debug_seen(void)
{
    return g_debug_seen;
}

std::string cmdfile_quote(const std::string &arg)
{
    std::string escaped;
    bool wrap = !arg.empty() && arg.back() == '\\';
    for (char c : arg) {
        if (c == '\\' || c == '\'' || c == ' ')
            escaped += '\\';
        escaped += c;
        if (is_space(c) || c == '"' || c == '\'')
            wrap = true;
    }
    if (!wrap)
        return escaped;
    // Inside the double-quoted stretch a blank, a tab and a single quote are
    // plain characters, and a closing backslash no longer ends the line. A
    // double quote would close the stretch, so it is written as a stretch of
    // its own in single quotes.
    std::string quoted = "\"";
    for (char c : escaped) {
        if (c == '"')
            quoted += "\"'\"'\"";
        else
            quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string cmdfile_quote_peer(const std::string &arg)
{
    bool wrap = false;
    std::string escaped;
    for (char c : arg) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
        if (is_space(c))
            wrap = true;
    }
    return wrap ? "\"" + escaped + "\"" : escaped;
}

bool cmdfile_write(const std::string &path, const argvec &args, size_t first,
                   std::string (*quote)(const std::string &))
{
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        return false;
    for (size_t i = first; i < args.size(); i++) {
        std::string line = quote(args[i]);
        drv_trace("Writing option to command file: %s", line.c_str());
        out << line << '\n';
    }
    out.close();
    return !out.fail();
}

namespace {

// Where temporary files go, for the message when none can be made there.
const char *temp_directory()
{
    for (const char *name : {"TEMP", "TMP"}) {
        const char *dir = std::getenv(name);
        if (dir && *dir)
            return dir;
    }
    return ".";
}

}  // namespace

int cmdfile_spawn(const argvec &args, bool forced, std::string (*quote)(const std::string &), bool echo)
{
    if (args.empty())
        return -1;
    const std::string &tool = args[0];
    std::string text;
    for (size_t i = 1; i < args.size(); i++) {
        if (i > 1)
            text += ' ';
        text += args[i];
    }
    int status;
    if (!forced && tool.size() + text.size() + 1 <= os_max_cmdline()) {
        if (echo)
            std::printf("%s %s\n", tool.c_str(), text.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        status = drv_spawn(args);
    } else {
        if (forced)
            drv_trace("Forced use of command file");
        else
            drv_trace("Command line length is too long for OS (%zu), using command file",
                      tool.size() + text.size() + 1);
        std::string cmdfile = drv_tmp_name(".cmd");
        drv_trace("Command file name: \"%s\"", cmdfile.c_str());
        if (cmdfile.empty() || !cmdfile_write(cmdfile, args, 1, quote)) {
            drv_trace("Could not create command file \"%s\"", cmdfile.c_str());
            // Without its arguments the child would build the wrong thing.
            alert_msg(141, "command", cmdfile.empty() ? temp_directory() : cmdfile.c_str());
            cleanup(1);
        }
        std::string at = "@" + cmdfile;
        if (echo)
            std::printf("%s %s [ %s ]\n", tool.c_str(), at.c_str(), text.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        status = drv_spawn({tool, at});
    }
    drv_trace("Execution returned %d", status);
    return status;
}


int driver_main(int argc, char **argv, const driver_flow &flow)
{
    alert_set_appname(flow.app);
    alert_set_exit_hook(drv_trace_at_exit);
    argvec args = cmdline_args(argc, argv);
    argvec child = flow.process(args);
    drv_trace_set_app(flow.app);
    int status;
    if (child.empty()) {
        alert_printf("%s: fatal error: no input files\n%s", cmdline_progname(), flow.ended);
        status = 1;
    } else {
        drv_trace("Executing driver: \"%s\"", child[0].c_str());
        status = flow.spawn(child, flow.forced);
    }
    drv_trace("Returning status: %d", status);
    drv_trace_at_exit();
    std::fflush(stdout);
    return status;
}
