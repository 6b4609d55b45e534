// The administrator's tool for the shared-secret methods: puts a peer's
// one-time password into the keys file of a library directory, where the
// method finds it on its next contact with that peer. Both ends get the
// same password, each for the other's name.
//
//   nexal_putkey --dir <library directory> --method fwn1|ssl --peer <peer address>
//                --password-file <file>
//
//   --dir           the library directory (the NEXALDIR of the program that runs the method)
//   --method        the method whose keys file takes the password; the help
//                   names, from the library's tables, the auth_type names each serves
//   --peer          the peer's IPv4 address, dotted, as the method looks it up
//   --password-file the file whose first line is the password
//
// The password is read from a file, never from the command line, which any
// user of the machine can read in the process list. A file that group or
// others may read draws a warning. A keys file that is there but cannot be
// read whole (not a regular file, too large, unreadable, or it does not
// parse) is left as it is. Every failure names the file or directory and
// the reason, the system's where there is one. Exit status: 0 when the
// password is stored, 1 when storing it failed, 2 for a bad command line or
// password file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/regular_file.h"
#include "base/util/secure_mem.h"
#include "glue/identity/sic_id_putkey.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_auth_type.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"
#include "sic/methods/sic_method_table.h"
#include "sic/putkey/sic_setfile.h"

namespace {

const char program[] = "nexal_putkey";
// A password file is one line; a file this large is not one.
constexpr size_t kMaxPasswordFile = 64 * 1024;

struct Options {
    std::string dir;
    std::string method;
    std::string peer;
    std::string password_file;
};

// The methods with a keys file of their own, in the method table's order.
std::vector<std::string> putkey_methods()
{
    std::vector<std::string> methods;
    for (const SicMethodRow &row : sic_method_rows())
        if (row.putkey_method &&
            std::find(methods.begin(), methods.end(), row.putkey_method) == methods.end())
            methods.emplace_back(row.putkey_method);
    return methods;
}

// The methods joined by the separator.
std::string joined(const std::vector<std::string> &methods, const char *separator)
{
    std::string text;
    for (const std::string &method : methods)
        text += (text.empty() ? "" : separator) + method;
    return text;
}

// The daemon's auth_type names whose method keeps its secrets in the keys
// file of the put-key method, joined by ", ".
std::string auth_types_of(const std::string &putkey_method)
{
    std::vector<std::string> names;
    for (const int type : nexal_auth_types_named()) {
        const SicMethodRow *row = sic_method_row(nexal_auth_type_method(type));
        if (row && row->putkey_method && putkey_method == row->putkey_method)
            names.emplace_back(nexal_auth_type_name(type));
    }
    return joined(names, ", ");
}

int usage()
{
    const std::vector<std::string> methods = putkey_methods();
    std::string serves;
    for (const std::string &method : methods)
        serves += "                  " + method + ": for auth_type " + auth_types_of(method) + "\n";
    std::fprintf(stderr,
                 "usage: %s --dir <library directory> --method %s --peer <peer address>\n"
                 "          --password-file <file>\n"
                 "  --dir           the library directory of the program that runs the method\n"
                 "  --method        the method whose keys file takes the password:\n"
                 "%s"
                 "  --peer          the peer's IPv4 address, dotted, as the method looks it up\n"
                 "  --password-file the file whose first line is the one-time password\n",
                 program, joined(methods, "|").c_str(), serves.c_str());
    return 2;
}

// Every option once, each with a non-empty value.
bool parse(int argc, char **argv, Options *options)
{
    if (argc % 2 != 1)
        return false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        std::string *slot = option == "--dir"             ? &options->dir
                            : option == "--method"        ? &options->method
                            : option == "--peer"          ? &options->peer
                            : option == "--password-file" ? &options->password_file
                                                          : nullptr;
        if (!slot || !slot->empty() || *argv[i + 1] == '\0')
            return false;
        *slot = argv[i + 1];
    }
    return !options->dir.empty() && !options->method.empty() && !options->peer.empty() &&
           !options->password_file.empty();
}

// The password's bytes, wiped when it goes so no path can leave them in
// memory.
class Password {
public:
    Password() = default;
    Password(const Password &) = delete;
    Password &operator=(const Password &) = delete;
    ~Password() { explicit_bzero(text_, sizeof text_); }

    // Reads the file's first line, its newline (and a carriage return
    // before it) cut. False, with the reason in *error, when the file
    // cannot be read (not a regular file within the cap among them), the
    // line is empty, longer than the buffer or holds a NUL byte, or the file
    // starts with a UTF-8 byte-order mark.
    bool Read(const std::string &file, std::string *error)
    {
        std::vector<unsigned char> bytes;
        struct stat st {};
        if (hvfile_read_regular(file.c_str(), kMaxPasswordFile, 0, bytes, error, &st) != 0)
            return false;
        if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
            std::fprintf(stderr, "%s: warning: %s can be read by group or others\n", program, file.c_str());
        // An editor's "UTF-8 with BOM" puts these bytes first; stored, they
        // would be part of a password the log server's end never typed.
        static const unsigned char byteOrderMark[] = {0xEF, 0xBB, 0xBF};
        if (bytes.size() >= sizeof byteOrderMark &&
            std::memcmp(bytes.data(), byteOrderMark, sizeof byteOrderMark) == 0) {
            hv_wipe(bytes.data(), bytes.size());
            *error = "the file starts with a UTF-8 byte-order mark, which would become part of the password: "
                     "save it without one";
            return false;
        }
        // An empty file has no bytes to search or copy (and no buffer).
        const unsigned char *newline =
            bytes.empty() ? nullptr
                          : static_cast<const unsigned char *>(std::memchr(bytes.data(), '\n', bytes.size()));
        size_t line = newline ? static_cast<size_t>(newline - bytes.data()) : bytes.size();
        const bool fits = line < sizeof text_;
        if (fits && line > 0)
            std::memcpy(text_, bytes.data(), line);
        hv_wipe(bytes.data(), bytes.size());
        if (!fits) {
            *error = "the first line is too long";
            return false;
        }
        if (line > 0 && text_[line - 1] == '\r')
            --line;
        explicit_bzero(text_ + line, sizeof text_ - line);
        if (line == 0) {
            *error = "the password is empty";
            return false;
        }
        if (std::strlen(text_) != line) {
            *error = "the password holds a NUL byte";
            return false;
        }
        return true;
    }

    const char *Text() const { return text_; }

private:
    char text_[1024]{};
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return usage();
    const std::vector<std::string> methods = putkey_methods();
    if (std::find(methods.begin(), methods.end(), options.method) == methods.end()) {
        std::fprintf(stderr, "%s: unknown method \"%s\" (%s)\n", program, options.method.c_str(),
                     joined(methods, " or ").c_str());
        return 2;
    }
    // The method finds the peer's record by the address the peer connects
    // from, written as a dotted IPv4 address: a record under a host name is
    // never found.
    if (!hv_is_dotted_ipv4(options.peer)) {
        std::fprintf(stderr,
                     "%s: --peer \"%s\": not a dotted IPv4 address (the method finds the password by the "
                     "peer's address, such as 192.0.2.10, never by a host name)\n",
                     program, options.peer.c_str());
        return 2;
    }
    // The library falls back to the current directory when its directory
    // does not exist; the password must not land there.
    struct stat st {};
    const bool found = stat(options.dir.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s: not a directory%s%s\n", program, options.dir.c_str(), found ? "" : ": ",
                     found ? "" : std::strerror(errno));
        return 2;
    }
    Password password;
    std::string error;
    if (!password.Read(options.password_file, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", program, options.password_file.c_str(), error.c_str());
        return 2;
    }
    if (std::strlen(password.Text()) > static_cast<size_t>(SIC_PASSWORD_MAX))
        std::fprintf(stderr, "%s: warning: only the first %d characters of the password count\n", program,
                     SIC_PASSWORD_MAX);
    setenv("NEXALDIR", options.dir.c_str(), 1);
    _NexalEnv *env = nexal_init(0);
    std::string why;
    if (!env)
        why = "the library did not start in " + options.dir + " (NEXAL error " + std::to_string(nexal_errno) +
              ": " + nexal_errno_str(nexal_errno) + ")";
    const int rc =
        env ? nexal_sic_putkey(env, options.method.c_str(), options.peer.c_str(), password.Text(), &why) : -1;
    nexal_env_destroy(env);
    if (rc != 0) {
        std::fprintf(stderr, "%s: storing the password for %s (%s) in %s failed%s%s\n", program,
                     options.peer.c_str(), options.method.c_str(), options.dir.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    std::printf("%s: stored the password for %s (%s) in %s\n", program, options.peer.c_str(),
                options.method.c_str(), options.dir.c_str());
    return 0;
}
