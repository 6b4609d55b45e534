// A small LEA log server for the demo and the tests, built on the library's
// own server side: it listens on 127.0.0.1, serves the sample records of a
// data file to each session (the daemon opens one on "fw.log" and one on
// "fw.adtlog"), ends each session after the end of its log, and exits once
// the number of sessions asked for have ended.
//
//   lea_log_server [--port <port>] [--sample <file>] [--sessions <n>] [--linger <seconds>]
//                  [--timeout <seconds>] [--auth-port <port>] [--auth-type <name or n>] [--sic-name <name>]
//                  [--local-dir <directory>] [--sslca-file <file>] [--identity <sic-name>=<file>]...
//                  [--dir <directory>]
//
//   --port      the loopback port to listen on (default 18184; 0 picks a free one)
//   --auth-port also listen on this authenticated port (default: none)
//   --auth-type the authentication method its clients must speak there: a name the daemon's
//               auth_type takes ("none", "sslca", "asym_sslca", ...) or the type's number
//               (default "none", type 5: no authentication)
//   --sic-name  the server's own SIC name (default: none)
//   --local-dir the shared directory of the "local" method (default: none, no "local" method)
//   --sslca-file the server's PKCS#12 certificate file, whose password its SIC name gives
//               (default: none, no certificate methods)
//   --identity  one more identity on the ports, with its own SIC name and PKCS#12
//               file (whose password that name gives); the file is what follows the
//               last "=". Repeatable: each connection is served by the identity
//               whose SIC name is the client's but for the CN, else by the default
//               one (--sic-name)
//   --dir       the library directory, where the keys files of the shared-secret methods
//               are (default: a fresh temporary one, removed at exit)
//   --sample    the sample records (default: share/tarnwick2syslog/sample_records.txt under the
//               program's prefix, as installed; run from the build tree, the one beside these
//               sources)
//   --sessions  how many sessions to serve before it exits (default 2)
//   --linger    how long each session stays open after the end of its log (default 0)
//   --timeout   give up after this many seconds, 0 for never (default 0)
//
// It prints "lea_log_server: listening on 127.0.0.1 port <port>" (followed
// by " authenticated port <port>, auth type <n> (<name>)" when there is one,
// without the name for a type the daemon has none for) once it listens; for
// each connection on the authenticated port "lea_log_server: authenticated
// connection from <address> port <port>: " and "TLS session resumed", "new
// TLS session (full handshake)" or, for a method without TLS, "no TLS"; a
// line for each request and record it serves, and a summary line at the end.
// Exit status: 0 when the sessions were served, 1 when it gave up or was
// stopped, 2 for a bad command line, sample, identity or file (a certificate
// file, the shared directory or a put-key file the library would not take).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/util/regular_file.h"
#include "glue/identity/sic_id_check.h"
#include "glue/sic_glue.h"
#include "runtime/loop/events.h"
#include "sample.h"
#include "serve.h"
#include "session/entity/nexal_auth_type.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "session/env/nexal_loop.h"
#include "sic/methods/sic_method_table.h"
#include "trust/p12/fwPKCS12.h"

namespace {

// A sample is a few hundred records of text; a file this large is not one.
constexpr size_t kMaxSampleBytes = size_t(16) << 20;

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

// The sample a run without --sample serves: the one installed under the
// program's own prefix, found from where the running program lies (which
// also holds for a tree installed under DESTDIR and moved); the source
// tree's when the program runs from its build directory.
std::string default_sample()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return LEA_LOG_SERVER_SAMPLE;
    const std::filesystem::path directory = program.parent_path();
    if (std::filesystem::equivalent(directory, LEA_LOG_SERVER_BUILD_DIR, error))
        return LEA_LOG_SERVER_SAMPLE;
    return (directory / LEA_LOG_SERVER_INSTALLED_SAMPLE).lexically_normal().string();
}

struct Options {
    long port = 18184;
    std::string sample = default_sample();
    long sessions = 2;
    long linger = 0;
    long timeout = 0;
    long auth_port = 0;
    long auth_type = 5;
    std::string auth_type_given = "5"; // as the command line gave it, for the lines
    std::string sic_name;
    std::string local_dir;
    std::string sslca_file;
    std::string dir;
    // The further identities: SIC name and PKCS#12 file.
    std::vector<std::pair<std::string, std::string>> identities;
};

int usage(const char *program)
{
    std::fprintf(
        stderr,
        "usage: %s [--port <port>] [--sample <file>] [--sessions <n>] [--linger <seconds>]\n"
        "          [--timeout <seconds>] [--auth-port <port>] [--auth-type <name or n>] [--sic-name <name>]\n"
        "          [--local-dir <directory>] [--sslca-file <file>] [--identity <sic-name>=<file>]...\n"
        "          [--dir <directory>]\n"
        "  --port      the loopback port to listen on (default 18184; 0 picks a free one)\n"
        "  --sample    the sample records (default %s)\n"
        "  --sessions  how many sessions to serve before it exits (default 2)\n"
        "  --linger    how long each session stays open after the end of its log (default 0)\n"
        "  --timeout   give up after this many seconds, 0 for never (default 0)\n"
        "  --auth-port also listen on this authenticated port (default: none)\n"
        "  --auth-type the authentication method its clients must speak there: a name the daemon's\n"
        "              auth_type takes, or the type's number (default \"none\", type 5: no\n"
        "              authentication); the names: %s\n"
        "  --sic-name  the server's own SIC name (default: none)\n"
        "  --local-dir the shared directory of the \"local\" method (default: none)\n"
        "  --sslca-file the server's PKCS#12 certificate file (default: none)\n"
        "  --identity  one more identity: its SIC name and PKCS#12 file (repeatable)\n"
        "  --dir       the library directory (default: a fresh temporary one)\n",
        program, default_sample().c_str(), nexal_auth_type_names().c_str());
    return 2;
}

bool read_number(const char *text, long low, long high, long *out)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// One --auth-type value: a name the daemon's auth_type takes, from the
// library's list of them, so that the same word in the daemon's
// configuration and here names the same method; or a type's number.
bool read_auth_type(const char *text, Options *options)
{
    const int named = nexal_auth_type_by_name(text);
    if (named < 0 && !read_number(text, 1, 999, &options->auth_type)) {
        std::fprintf(
            stderr,
            "lea_log_server: --auth-type %s: neither a name the daemon's auth_type takes nor a number "
            "from 1 to 999\n",
            text);
        return false;
    }
    if (named >= 0)
        options->auth_type = named;
    options->auth_type_given = text;
    return true;
}

// One --identity value, "<sic-name>=<file>": SIC names hold "=" themselves,
// so the file is what follows the last one. A name given twice (here or as
// --sic-name) is refused: connections could only ever reach one of them.
bool add_identity(const std::string &value, Options *options)
{
    const size_t at = value.rfind('=');
    const std::string name = at == std::string::npos ? "" : value.substr(0, at);
    const std::string file = at == std::string::npos ? "" : value.substr(at + 1);
    const char *refusal = name.empty() || file.empty() ? "wants <sic-name>=<file>" : nullptr;
    for (const auto &[other, ignored] : options->identities)
        if (other == name)
            refusal = "names an identity twice";
    if (refusal) {
        std::fprintf(stderr, "lea_log_server: --identity %s: %s\n", value.c_str(), refusal);
        return false;
    }
    options->identities.emplace_back(name, file);
    return true;
}

bool parse(int argc, char **argv, Options *options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        const char *value = argv[i + 1];
        bool ok = false;
        if (option == "--identity")
            ok = add_identity(value, options);
        else if (option == "--port")
            ok = read_number(value, 0, 65535, &options->port);
        else if (option == "--sessions")
            ok = read_number(value, 1, 1000000, &options->sessions);
        else if (option == "--linger")
            ok = read_number(value, 0, 3600, &options->linger);
        else if (option == "--timeout")
            ok = read_number(value, 0, 1000000, &options->timeout);
        else if (option == "--auth-port")
            ok = read_number(value, 1, 65535, &options->auth_port);
        else if (option == "--auth-type")
            ok = read_auth_type(value, options);
        else if (option == "--sample" || option == "--sic-name" || option == "--local-dir" ||
                 option == "--sslca-file" || option == "--dir")
            ok = *value != '\0';
        if (!ok)
            return false;
        if (option == "--sample")
            options->sample = value;
        if (option == "--sic-name")
            options->sic_name = value;

        if (option == "--local-dir")
            options->local_dir = value;
        if (option == "--sslca-file")
            options->sslca_file = value;
        if (option == "--dir")
            options->dir = value;
    }
    for (const auto &[name, file] : options->identities)
        if (name == options->sic_name) {
            std::fprintf(stderr, "lea_log_server: --identity %s=%s: names the identity of --sic-name\n",
                         name.c_str(), file.c_str());
            return false;
        }
    // Every option takes a value.
    return argc % 2 == 1;
}

// A port of 127.0.0.1 that nothing listens on at the moment.
uint16_t free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        sa.sin_port = 0;
    if (fd >= 0)
        close(fd);
    return ntohs(sa.sin_port);
}

// Enters the further identities into the environment before the server's
// entity gives every identity its rules. A file that cannot be read or
// does not open with its SIC name would leave an identity without its
// certificate methods, so each is refused with why; false then.
bool add_identities(_NexalEnv *env, const Options &options)
{
    for (const auto &[name, given] : options.identities) {
        // The library resolves a relative file against its own directory;
        // the user means the current one.
        std::error_code ignored;
        const std::string file = std::filesystem::absolute(given, ignored).string();
        std::string why;
        const char *refusal = nullptr;
        NexalSicId *id = nullptr;
        std::vector<unsigned char> bytes;
        if (hvfile_read_regular(file.c_str(), PKCS12_MAX_FILE_BYTES, 0, bytes, &why) != 0) {
            why = "cannot open the file: " + why;
            refusal = why.c_str();
        } else if (nexal_init_sic_id(env, NEXAL_SIC_ID_ATTR_SIC_NAME, name.c_str(),
                                     NEXAL_SIC_ID_ATTR_SSLCA_FILE, file.c_str(), 0) != 0) {
            refusal = nexal_errno_str(-1);
        } else if (nexal_env_get_sic_id_by_sic_name(env, name.c_str(), &id) != 0 || !id || !id->key_holder) {
            refusal = "the file does not open with the password its SIC name gives";
        }
        if (refusal) {
            std::fprintf(stderr, "lea_log_server: identity %s (%s): %s\n", name.c_str(), given.c_str(),
                         refusal);
            return false;
        }
    }
    return true;
}

// The put-key method of an authentication type whose clients prove a
// shared secret (the old numbers of fwn1 and ssl included), or null.
const char *putkey_method(long auth_type)
{
    // The option takes 1 to 999.
    const SicMethodRow *row = sic_method_row(nexal_auth_type_method(static_cast<int>(auth_type)));
    return row ? row->putkey_method : nullptr;
}

// The files the options name, checked through the library's own start-up
// checks before the library is started on them: the library would take a
// file it cannot use without a word (or stall on a FIFO), and fail only at
// the first connection. A line naming the option, the file and the reason;
// false then. A certificate file that passes comes back in checked, read
// and decoded, for the start to take.
bool check_files(const Options &options, NexalCheckedCert &checked)
{
    std::string option, path, why;
    const char *method = putkey_method(options.auth_type);
    if (!options.sslca_file.empty() && options.sic_name.empty()) {
        option = "--sslca-file";
        path = options.sslca_file;
        why = "needs --sic-name, from which the file's password derives";
    } else if (!options.sslca_file.empty() &&
               nexal_check_cert_file(nullptr, options.sslca_file.c_str(), options.sic_name.c_str(), &path,
                                     &why, nullptr, &checked) != 0) {
        option = "--sslca-file";
    } else if (!options.local_dir.empty() && nexal_check_local_dir(options.local_dir.c_str(), &why) != 0) {
        option = "--local-dir";
        path = options.local_dir;
    } else if (method && nexal_check_putkey_file(nullptr, method, &path, &why) != 0) {
        option = "--auth-type " + options.auth_type_given + " needs the put-key file";
    } else {
        return true;
    }
    std::fprintf(stderr, "lea_log_server: %s %s: %s\n", option.c_str(), path.c_str(), why.c_str());
    return false;
}

// The loop wakes up this often to look at the clock and the stop flag.
void tick(void *) {}

// Serves until the sessions asked for have ended and their clients have
// closed the connections (the last records and the ends of the sessions
// are on them); false when it gave up or was stopped.
bool serve(_NexalEnv *env, const demo::Server &server, const Options &options)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout);
    nexal_periodic_schedule(env, 200, tick, nullptr);
    bool served = true;
    while (server.finished() < options.sessions || server.open() > 0 || server.connections() > 0) {
        if (stop_requested || (options.timeout > 0 && std::chrono::steady_clock::now() > deadline)) {
            served = false;
            break;
        }
        T_event_mainloop_iter(nexal_env_get_t_env(env));
    }
    nexal_deschedule(env, tick, nullptr);
    return served;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return usage(argv[0]);
    std::vector<unsigned char> text;
    demo::Sample sample;
    std::string error;
    const bool readable = hvfile_read_regular(options.sample.c_str(), kMaxSampleBytes, 0, text, &error) == 0;
    std::istringstream in(std::string(text.begin(), text.end()));
    if (!readable || !sample.read(in, &error)) {
        std::fprintf(stderr, "lea_log_server: %s: %s\n", options.sample.c_str(), error.c_str());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    // The library keeps a file or two in its directory: the one given,
    // which must exist (the library would fall back to the current one),
    // or a fresh one, gone with the program.
    const bool given_dir = !options.dir.empty();
    std::error_code dir_error;
    // The fresh one under the temporary directory: TMPDIR, else /tmp.
    const char *temp_env = std::getenv("TMPDIR");
    const std::string temp = temp_env && *temp_env ? temp_env : "/tmp";
    std::string made = temp + "/lea_log_server.XXXXXX";
    char *directory = made.data();
    if (given_dir && !std::filesystem::is_directory(options.dir, dir_error)) {
        std::fprintf(stderr, "lea_log_server: --dir %s: not a directory\n", options.dir.c_str());
        return 2;
    }
    if (!given_dir && !mkdtemp(directory)) {
        std::fprintf(stderr,
                     "lea_log_server: cannot make a directory in %s: %s (set TMPDIR to a writable "
                     "directory, or give --dir)\n",
                     temp.c_str(), std::strerror(errno));
        return 1;
    }
    setenv("NEXALDIR", given_dir ? options.dir.c_str() : directory, 1);
    NexalCheckedCert checked;
    if (!check_files(options, checked)) {
        if (!given_dir)
            rmdir(directory);
        return 2;
    }
    demo::Server::Ports ports;
    ports.port = static_cast<uint16_t>(options.port == 0 ? free_port() : options.port);
    ports.auth_port = static_cast<uint16_t>(options.auth_port);
    ports.auth_type = static_cast<int>(options.auth_type);
    // A null text is ignored by the library.
    auto text_or_null = [](const std::string &text) { return text.empty() ? nullptr : text.c_str(); };
    _NexalEnv *env = nexal_init_checked(std::move(checked), NEXAL_SIC_NAME, text_or_null(options.sic_name),
                                        NEXAL_SHARED_LOCAL_PATH, text_or_null(options.local_dir),
                                        NEXAL_SSLCA_FILE, text_or_null(options.sslca_file), 0);
    bool served = false;
    const bool identities = !env || add_identities(env, options);
    if (identities) {
        demo::Server server(sample, std::chrono::seconds(options.linger));
        if (env && server.start(env, ports)) {
            std::printf("lea_log_server: listening on 127.0.0.1 port %u", static_cast<unsigned>(ports.port));
            if (ports.auth_port != 0) {
                const char *name = nexal_auth_type_name(ports.auth_type);
                std::printf(" authenticated port %u, auth type %d%s%s%s",
                            static_cast<unsigned>(ports.auth_port), ports.auth_type, name ? " (" : "",
                            name ? name : "", name ? ")" : "");
            }
            std::printf("\n");
            served = serve(env, server, options);
            std::printf("lea_log_server: %s\n", server.summary().c_str());
        } else {
            std::fprintf(stderr, "lea_log_server: cannot listen on 127.0.0.1 port %u\n",
                         static_cast<unsigned>(ports.auth_port != 0 ? ports.auth_port : ports.port));
        }
    }
    // The ended connections are torn down on the next loop turns.
    for (int i = 0; env && i < 3; ++i) {
        T_event_sched_e(nexal_env_get_t_env(env), 0, tick, nullptr);
        T_event_mainloop_iter(nexal_env_get_t_env(env));
    }
    nexal_env_destroy(env);
    std::error_code ignored;
    if (!given_dir)
        std::filesystem::remove_all(directory, ignored);
    return served ? 0 : identities ? 1 : 2;
}
