// The start-up check of what the configured method needs. The library
// takes a certificate file it cannot open, a SIC name it cannot match by,
// or a put-key file it cannot read without a word, and fails only at the
// first connection with an error that points elsewhere (or stalls on a
// FIFO); a method without a setting it needs fails there too, with a bare
// SIC error; and a fingerprint or a name the library refuses when it starts
// ends the daemon with a status a supervisor restarts it for. Each is
// refused here instead, with the key, the file and the reason. So are the
// settings of the authenticated port given without one, with which the
// daemon would read the clear port in silence.
#include "app/config/AuthMethods.h"
#include "app/config/ConfigManager.h"
#include "app/config/ConfigRefusal.h"
#include "app/engine/Logger.h"
#include "app/library/NexalLibrary.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace Tarnwick {

namespace {

// A reason as the end of a line: with its full stop, which the library's
// own texts may bring.
std::string Ended(const std::string &why)
{
    return !why.empty() && why.back() == '.' ? why : why + ".";
}

// A user by name and number, as "tarnwick (uid 990)"; the number alone
// when the name cannot be had (a dynamic user without its name service).
std::string UserText(uid_t uid)
{
    const passwd *entry = getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return entry != nullptr ? std::string(entry->pw_name) + " (" + number + ")" : number;
}

// What an owner and mode say of a file or directory: "is owned by root
// (uid 0), mode 0600".
std::string Owned(const struct stat &st)
{
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "is owned by " + UserText(st.st_uid) + ", mode " + mode;
}

// When this process may not read the file: who it runs as, and the owner
// and mode of what stops it, the file or the first directory on its path
// it may not search. Empty when the file is readable, or missing for
// another reason than a permission.
std::string WhoMayNotRead(const std::string &path)
{
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 || errno != EACCES)
        return "";
    const std::string user = " The daemon runs as user " + UserText(geteuid()) + ";";
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return user + " the file " + Owned(st) + ".";
    // The file cannot be looked at: a directory above it cannot be
    // searched. The first such directory from the root down.
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string directory = path.substr(0, slash);
        if (faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0 &&
            stat(directory.c_str(), &st) == 0)
            return user + " the directory " + Shown(directory) + " " + Owned(st) + ".";
    }
    return user.substr(0, user.size() - 1) + ".";
}

// When this process may not create files in the directory for want of a
// permission: who it runs as and the directory's owner and mode, as a
// sentence that the advice ends. Empty for any other reason (a read-only
// file system, say).
std::string WhoMayNotWrite(const std::string &directory)
{
    struct stat st;
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES ||
        stat(directory.c_str(), &st) != 0)
        return "";
    return " The daemon runs as user " + UserText(geteuid()) + "; the directory " + Owned(st) + ":";
}

// Where the library looked for one of its files when NEXALDIR gave it no
// directory: it then takes the working directory, which a path such as
// "./authkeys.C" does not name. Empty when NEXALDIR named the directory.
std::string WhereLooked(const std::string &path, const std::string &what)
{
    if (path.rfind("./", 0) != 0)
        return "";
    const char *dir = std::getenv("NEXALDIR");
    std::string nexalDir;
    if (dir == nullptr || *dir == '\0')
        nexalDir = "NEXALDIR is not set";
    else if (access(dir, F_OK) != 0)
        nexalDir = "NEXALDIR names " + Shown(dir) + ", which does not exist";
    else
        return "";
    char cwd[PATH_MAX];
    const std::string here = getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(", ") + cwd : "";
    return " " + nexalDir + ", so the daemon looked in its working directory" + here +
           ": set NEXALDIR to the directory that holds " + what + ".";
}

// A time as the daemon's lines show dates: "2025-12-31 00:00:00 UTC".
std::string UtcText(int64_t seconds)
{
    const time_t when = static_cast<time_t>(seconds);
    struct tm parts {};
    char text[40];
    if (gmtime_r(&when, &parts) == nullptr ||
        std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
        return "(no date)";
    return text;
}

} // namespace

void ConfigManager::CheckOwnCertificateDates(const std::string &named,
                                             const NexalLibrary::OwnCertificate &own) const
{
    // The library checks the own certificate's dates only in the handshake,
    // where an expired one fails every connection; a supervisor that
    // restarts the daemon on that failure would do so for ever.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const std::string certificate = "the daemon's own certificate " + Shown(own.subject);
    if (own.notAfter < now)
        RefuseKey("nexal_sslca_file", certificateFile_,
                  "Config error: " + named + ": " + certificate + " expired on " + UtcText(own.notAfter) +
                      ": make the certificate again, and its file with nexal_certfile.");
    if (own.notBefore > now)
        WriteConfigLine("Config warning: " + named + ": " + certificate + " is valid only from " +
                        UtcText(own.notBefore) +
                        "; until then the log server refuses it: check this host's clock, or make the "
                        "certificate again with an earlier start.");
}

std::array<ConfigManager::MethodSetting, 5> ConfigManager::MethodSettings() const
{
    return {{
        {"nexal_sslca_file", certificateFile_, &AuthMethod::certificateFile, "the daemon's certificate file"},
        {"nexal_sic_name", sicName_, &AuthMethod::sicName, "the daemon's own SIC name"},
        {"nexal_entity_sic_name", entitySicName_, &AuthMethod::entitySicName, "the log server's SIC name"},
        {"nexal_sslca_server_ca_sha1", serverCaSha1_, &AuthMethod::serverCaSha1,
         "the fingerprint of the log server's CA certificate"},
        {"nexal_shared_local_path", sharedLocalPath_, &AuthMethod::sharedDirectory,
         "the directory it shares with the log server"},
    }};
}

void ConfigManager::CheckClearPortSettings() const
{
    if (nexalAuthPort_ != 0)
        return;
    // A text that names no method is "none" too, and has its own warning.
    std::vector<std::string> given;
    if (authType_ != NEXALConfigFile::DefaultAuthType)
        given.push_back("auth_type " + authTypeText_);
    for (const MethodSetting &setting : MethodSettings())
        if (!setting.value.empty())
            given.emplace_back(setting.key);
    if (given.empty())
        return;
    const std::string named = NamedInTurn(given);
    const bool one = given.size() == 1;
    // The log server's address and a LEA port were checked: without an
    // authenticated port, the clear one is set.
    RefuseKey("nexal_auth_port", "",
              "Config error: " + named + " in " + configFile_ + (one ? " is a setting" : " are settings") +
                  " of the authenticated port, but neither nexal_auth_port nor -p sets one: the daemon would "
                  "read the clear port " +
                  std::to_string(nexalPort_) +
                  ", which carries the records without authentication or encryption. Set nexal_auth_port (or "
                  "-p) to the log server's authenticated port; to read the clear port on purpose, remove " +
                  (one ? "that setting." : "those settings."));
}

NexalCheckedCert ConfigManager::CheckMethodNeeds() const
{
    NexalLibrary &library = NexalLibrary::Current();
    const std::string in = " in " + configFile_;
    std::string why;
    // Each setting checked here goes to the authenticated port: without
    // one, the reading of the file refused them all (CheckClearPortSettings).
    const auto settings = MethodSettings();

    if (!certificateFile_.empty() && sicName_.empty())
        RefuseKey("nexal_sic_name", "",
                  "Config error: nexal_sslca_file" + in +
                      " needs nexal_sic_name: the certificate file's password derives from it.");
    const AuthMethod *method = FindAuthMethod(authTypeText_);
    for (const auto &setting : settings)
        if (method != nullptr && method->*setting.needed && setting.value.empty())
            RefuseKey(setting.key, "",
                      "Config error: auth_type " + authTypeText_ + in + " needs " + setting.what + " (" +
                          setting.key + ").");

    // The names the secure channel matches peers by, and the one the
    // certificate file's password derives from. The library takes both
    // whatever the method, and refuses a name over its length there.
    for (const auto *name : {&settings[1], &settings[2]})
        if (!name->value.empty() && !library.CheckSicName(name->value, why))
            RefuseKey(name->key, name->value,
                      "Config error: " + std::string(name->key) + " '" + Shown(name->value) + "'" + in +
                          ": " + Ended(why));

    // Without a name of its own the daemon speaks as the local name, and
    // the policy has no method for the log server's name under it: "deny".
    if (!entitySicName_.empty() && sicName_.empty())
        RefuseKey("nexal_sic_name", "",
                  "Config error: nexal_entity_sic_name" + in +
                      " needs nexal_sic_name: without a name of its own the daemon cannot ask for the log "
                      "server by its name.");

    // The library reads the fingerprint whatever the method, and refuses
    // to start on one it cannot read.
    if (!serverCaSha1_.empty() && !library.CheckServerCaSha1(serverCaSha1_, why))
        RefuseKey("nexal_sslca_server_ca_sha1", serverCaSha1_,
                  "Config error: nexal_sslca_server_ca_sha1 '" + Shown(serverCaSha1_) + "'" + in + ": " +
                      Ended(why));

    std::string path;
    NexalCheckedCert checked;
    if (!certificateFile_.empty()) {
        NexalLibrary::OwnCertificate own;
        const bool passed = library.CheckCertificateFile(certificateFile_, sicName_, path, why, own, checked);
        const std::string resolved = path != certificateFile_ ? " (" + Shown(path) + ")" : "";
        const std::string named = "nexal_sslca_file '" + Shown(certificateFile_) + "'" + resolved + in;
        if (!passed)
            RefuseKey("nexal_sslca_file", certificateFile_,
                      "Config error: " + named + ": " + Ended(why) + WhoMayNotRead(path) +
                          WhereLooked(path, "the file, or give its absolute path"));
        CheckOwnCertificateDates(named, own);
    }
    if (method != nullptr && method->putKeyMethod != nullptr &&
        !library.CheckPutKeyFile(method->putKeyMethod, path, why))
        RefuseKey("auth_type", authTypeText_,
                  "Config error: auth_type " + authTypeText_ + in + " needs the put-key file " + Shown(path) +
                      ": " + why + " (nexal_putkey stores the log server's one-time password there)." +
                      WhoMayNotRead(path) + WhereLooked(path, "the file (nexal_putkey's --dir)"));
    // The method replaces its put-key file through a new one beside it when
    // it makes its own key or learns the log server's; where it cannot, the
    // first connection fails with a SIC error that points at the other end.
    std::string directory;
    if (method != nullptr && method->putKeyMethod != nullptr &&
        !library.CheckPutKeyDirectory(method->putKeyMethod, directory, why)) {
        char cwd[PATH_MAX];
        if (directory == "." && getcwd(cwd, sizeof(cwd)) != nullptr)
            directory = cwd;
        const std::string who = WhoMayNotWrite(directory);
        const std::string elsewhere = "NEXALDIR to a directory the daemon can write.";
        RefuseKey("auth_type", authTypeText_,
                  "Config error: auth_type " + authTypeText_ + in +
                      " writes the keys it makes and learns into " + Shown(directory) +
                      ", where the daemon cannot create a file: " + why + "." +
                      (who.empty() ? " Set " + elsewhere
                                   : who + " make the directory writable by that user, or set " + elsewhere));
    }

    // Not a refusal: the method works without its session store, only every
    // connection pays for a full handshake, which the methods themselves
    // say only in debug lines. A stored session is tied to the daemon's own
    // certificate, so without a certificate file (an asym_sslca method)
    // none is ever taken up again and there is nothing to say.
    if (!certificateFile_.empty() && !library.CheckSessionCache(authType_, directory, why)) {
        WriteConfigLine("Config warning: auth_type " + authTypeText_ +
                        " keeps no TLS sessions: the session store's directory " + Shown(directory) + ": " +
                        why + "; every connection to the log server makes a full handshake.");
    }
    return checked;
}

} // namespace Tarnwick
