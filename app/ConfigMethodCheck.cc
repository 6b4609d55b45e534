// The start-up check of what the configured method needs. The library
// takes a certificate file it cannot open, a SIC name it cannot match by,
// or a put-key file it cannot read without a word, and fails only at the
// first connection with an error that points elsewhere (or stalls on a
// FIFO); each is refused here instead, with the key, the file and the
// library's reason.
#include "app/ConfigManager.h"
#include "app/ConfigRefusal.h"
#include "app/Logger.h"
#include "app/NexalLibrary.h"

namespace Tarnwick {

namespace {

// What an authentication type needs of the client's side beyond the SIC
// names: a certificate file, the shared directory, or the put-key file of
// the method named.
struct MethodNeeds {
    int32_t type;
    bool certificate;
    bool directory;
    const char *putKeyMethod;
};

const MethodNeeds methodNeeds[] = {
    {6, false, false, "fwn1"},  // fwn1
    {7, false, false, "ssl"},   // ssl
    {17, false, false, "ssl"},  // ssl_clear_nexal: the keys of ssl
    {10, false, true, nullptr}, // local
    {8, true, false, nullptr},  // sslca
    {11, true, false, nullptr}, // sslca_comp
    {12, true, false, nullptr}, // sslca_rc4
    {13, true, false, nullptr}, // sslca_rc4_comp
    {18, true, false, nullptr}, // sslca_clear
};

// A reason as the end of a line: with its full stop, which the library's
// own texts may bring.
std::string Ended(const std::string &why)
{
    return !why.empty() && why.back() == '.' ? why : why + ".";
}

} // namespace

void ConfigManager::CheckMethodNeeds() const
{
    NexalLibrary &library = NexalLibrary::Current();
    const std::string in = " in " + configFile_;
    std::string why;

    // The method matters only on the authenticated port; the library
    // takes a named certificate file whatever the port.
    const MethodNeeds *needs = nullptr;
    for (const MethodNeeds &row : methodNeeds)
        if (nexalAuthPort_ != 0 && row.type == authType_)
            needs = &row;
    if (needs && needs->certificate && certificateFile_.empty())
        RefuseKey("nexal_sslca_file", "",
                  "Config error: auth_type " + authTypeText_ + in +
                      " needs the daemon's certificate file (nexal_sslca_file).");
    if (needs && needs->directory && sharedLocalPath_.empty())
        RefuseKey("nexal_shared_local_path", "",
                  "Config error: auth_type " + authTypeText_ + in +
                      " needs the directory it shares with the log server (nexal_shared_local_path).");
    if (!certificateFile_.empty() && sicName_.empty())
        RefuseKey("nexal_sic_name", "",
                  "Config error: nexal_sslca_file" + in +
                      " needs nexal_sic_name: the certificate file's password derives from it.");

    // The names the secure channel matches peers by, and the one the
    // certificate file's password derives from.
    const struct {
        const char *key;
        const std::string &value;
        bool used;
    } names[] = {
        {"nexal_sic_name", sicName_, nexalAuthPort_ != 0 || !certificateFile_.empty()},
        {"nexal_entity_sic_name", entitySicName_, nexalAuthPort_ != 0},
    };
    for (const auto &name : names) {
        if (name.used && !name.value.empty() && !library.CheckSicName(name.value, why))
            RefuseKey(name.key, name.value,
                      "Config error: " + std::string(name.key) + " '" + Shown(name.value) + "'" + in + ": " +
                          Ended(why));
    }

    std::string path;
    if (!certificateFile_.empty() && !library.CheckCertificateFile(certificateFile_, sicName_, path, why)) {
        const std::string resolved = path != certificateFile_ ? " (" + Shown(path) + ")" : "";
        RefuseKey("nexal_sslca_file", certificateFile_,
                  "Config error: nexal_sslca_file '" + Shown(certificateFile_) + "'" + resolved + in + ": " +
                      Ended(why));
    }
    if (needs && needs->putKeyMethod && !library.CheckPutKeyFile(needs->putKeyMethod, path, why))
        RefuseKey("auth_type", authTypeText_,
                  "Config error: auth_type " + authTypeText_ + in + " needs the put-key file " + Shown(path) +
                      ": " + why + " (nexal_putkey stores the log server's one-time password there).");

    // Not a refusal: the method works without its session store, only every
    // connection pays for a full handshake, which the methods themselves
    // say only in debug lines.
    std::string directory;
    if (nexalAuthPort_ != 0 && !library.CheckSessionCache(authType_, directory, why)) {
        const std::string warning = "Config warning: auth_type " + authTypeText_ +
                                    " keeps no TLS sessions: the session store's directory " +
                                    Shown(directory) + ": " + why +
                                    "; every connection to the log server makes a full handshake.";
        Logger::Instance()->Error("%s", warning.c_str());
        Logger::Instance()->Syslog("%s", warning.c_str());
    }
}

} // namespace Tarnwick
