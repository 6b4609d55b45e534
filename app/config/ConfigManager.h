#pragma once

#include "app/config/AuthMethods.h"
#include "app/config/NEXALConfigFile.h"
#include "app/engine/Singleton.h"
#include "app/library/NexalLibrary.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Tarnwick {

// Every setting of the daemon: the command line merged with the
// configuration file named by -s. Filled once by Initialize, read-only after.
class ConfigManager : public Singleton<ConfigManager> {
public:
    // The keys the configuration file may hold; any other is warned about.
    static std::span<const char *const> KnownKeys();

    // Parses the options and reads the configuration file. Raises
    // LeaExceptionHelpNeeded or LeaExceptionBadOption.
    void Initialize(int argc, char **argv);
    // Writes the effective settings through Logger::Info.
    void DumpConfig() const;
    // Refuses, as a bad option with a line that names the key, the file or
    // the value and the reason, what the library would otherwise fail on
    // only at the first connection or without a word of why: a setting the
    // method needs (AuthMethods) left out, the SIC names, the server CA's
    // fingerprint, the certificate file and the put-key files; and the own
    // certificate in the file once it expired. Made once the settings are
    // shown and before the library is initialised, which takes the
    // certificate file as this check read it: the file returned (empty
    // without one).
    [[nodiscard]] NexalCheckedCert CheckMethodNeeds() const;
    // The configuration file named by -s.
    const std::string &GetConfigFile() const { return configFile_; }

    bool GetVerbose() const { return verbose_; }
    bool WantInfoLog() const { return infoLog_; }
    bool WantDebugLog() const { return debugLog_; }
    bool GetNEXALVerbose() const { return nexalVerbose_; }
    const std::string &GetNEXALAddress() const { return nexalAddress_; }
    int32_t GetNEXALPort() const { return nexalPort_; }
    int32_t GetNEXALAuthPort() const { return nexalAuthPort_; }
    // What set the authenticated port, as a line names it: "-p" or
    // "nexal_auth_port".
    const char *AuthPortSource() const { return authPortFromOption_ ? "-p" : "nexal_auth_port"; }
    std::string GetSyslogAddress() const { return syslogAddress_; }
    int32_t GetSyslogPort() const { return syslogPort_; }
    bool WantSendFromStart() const { return sendFromStart_; }
    uint32_t GetStatInterval() const { return statInterval_; }
    bool WantUseManagementServerIP() const { return useManagementServerIP_; }
    std::string GetCertificateFilename() const { return certificateFile_; }
    // The fingerprint the library checks the server's CA certificate
    // against when the asymmetric method brings it; empty: none.
    std::string GetServerCaSha1() const { return serverCaSha1_; }
    // The directory the "local" method exchanges its files in, shared with
    // the log server; empty: none, and no "local" method.
    std::string GetSharedLocalPath() const { return sharedLocalPath_; }
    std::string GetSICName() const { return sicName_; }
    std::string GetEntitySICName() const { return entitySicName_; }
    int32_t GetAuthType() const { return authType_; }
    bool IsDaemonized() const { return daemonize_; }
    int32_t GetNumberOfConnectRetries() const { return connectRetries_; }
    int32_t GetConnectRetryPauseLength() const { return connectRetryPause_; }

private:
    void ParseOptions(int argc, char **argv);
    void ReadConfigFile();
    // Warns of a UTF-8 byte-order mark that starts the file, which the
    // reader skipped.
    void WarnByteOrderMark(const NEXALConfigFile &file) const;
    // Warns of each key of the file that the daemon does not know.
    void WarnUnknownKeys(const NEXALConfigFile &file) const;
    // Warns once of each known key given on more than one line, naming the
    // line whose value is used and the lines ignored.
    void WarnRepeatedKeys(const NEXALConfigFile &file) const;
    // What auth_type takes, said after a line about a text it does not
    // take: " auth_type in <file> takes <names> (case-sensitive...)".
    std::string AuthTypeNames() const;
    // Refuses a LEA server address that is not a dotted IPv4 address, and a
    // configuration without any LEA port, as bad options.
    void CheckLogServer() const;
    // Refuses, as a bad option, a syslog host made only of digits and dots
    // that is not a dotted IPv4 address, before the destination resolves it.
    void CheckSyslogServer() const;
    // A setting that only a method of the authenticated port takes: its key,
    // its value, whether a method needs it, and what it holds.
    struct MethodSetting {
        const char *key;
        const std::string &value;
        bool AuthMethod::*needed;
        const char *what;
    };
    // Every such setting, in the order they are checked and named.
    std::array<MethodSetting, 5> MethodSettings() const;
    // Refuses, as a bad option, an auth_type other than none and the
    // settings above given while no authenticated port is set: the daemon
    // would read the clear port, unauthenticated and unencrypted, with no
    // word that the authenticated port was forgotten.
    void CheckClearPortSettings() const;
    // Refuses a shared local directory the "local" method would not take
    // as a bad option.
    void CheckSharedLocalPath() const;
    // Refuses the own certificate of the certificate file (named: the key,
    // the file and the configuration as a line shows them) once it expired,
    // and warns of one not yet valid.
    void CheckOwnCertificateDates(const std::string &named, const NexalLibrary::OwnCertificate &own) const;

    bool verbose_ = false;
    bool infoLog_ = true;
    bool debugLog_ = false;
    std::string nexalAddress_;
    int32_t nexalPort_ = 0;
    int32_t nexalAuthPort_ = 0;
    bool authPortFromOption_ = false;
    std::string syslogAddress_ = "127.0.0.1";
    // syslog_ip gave the syslog host, rather than -l or the default.
    bool syslogAddressFromFile_ = false;
    int32_t syslogPort_ = 514;
    // Neither -t nor syslog_port named the syslog port.
    bool syslogPortDefaulted_ = false;
    bool addressFromOption_ = false;
    bool sendFromStart_ = false;
    bool nexalVerbose_ = false;
    uint32_t statInterval_ = 600000;
    bool useManagementServerIP_ = true;
    std::string certificateFile_;
    std::string serverCaSha1_;
    std::string sharedLocalPath_;
    std::string sicName_;
    std::string entitySicName_;
    int32_t authType_ = NEXALConfigFile::DefaultAuthType;
    bool daemonize_ = false;
    int32_t connectRetries_ = 90;
    int32_t connectRetryPause_ = 2;
    std::string configFile_;
    std::string rulesFile_;
    std::string authTypeText_;
};

} // namespace Tarnwick
