#include "app/config/ConfigManager.h"

#include "app/config/AuthMethods.h"
#include "app/config/ConfigRefusal.h"
#include "app/config/NEXALConfigFile.h"
#include "app/engine/Logger.h"
#include "app/engine/TarnwickEngine.h"
#include "app/errors/LeaException.h"
#include "app/library/NexalLibrary.h"
#include "app/version.h"
#include "runtime/net/addr_text.h"
#include "session/entity/nexal_auth_type.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <span>
#include <strings.h>
#include <unistd.h>

namespace Tarnwick {

static const char defaultSyslogAddress[] = "127.0.0.1";
static const int32_t defaultSyslogPort = 514;

// The keys the configuration file may hold; any other is reported.
static const char *const knownKeys[] = {
    "nexal_ip",
    "nexal_port",
    "nexal_auth_port",
    "syslog_ip",
    "syslog_port",
    "rules_file",
    "use_mgmt_server_ip",
    "nexal_sic_name",
    "nexal_entity_sic_name",
    "nexal_sslca_file",
    "auth_type",
    "stat_interval",
    "nexal_sslca_server_ca_sha1",
    "nexal_shared_local_path",
};

std::span<const char *const> ConfigManager::KnownKeys()
{
    return knownKeys;
}

// Reads text that is wholly a decimal number (an optional sign, then
// digits), blanks and tabs around it aside; false for anything else, a NUL
// included. A number beyond the 32-bit range is clamped, so that the range
// checks of the callers refuse it.
static bool ParseDecimal(const std::string &text, int32_t &value)
{
    const std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string::size_type last = text.find_last_not_of(" \t");
    std::string::size_type at = first;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    if (at > last)
        return false;
    int64_t magnitude = 0;
    for (; at <= last; ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return false;
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (c - '0');
    }
    const int64_t number = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
    return true;
}

std::string Shown(const std::string &text)
{
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isprint(byte)) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string NamedInTurn(const std::vector<std::string> &items)
{
    std::string named;
    for (size_t i = 0; i < items.size(); ++i)
        named += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return named;
}

static const int32_t maxPort = 65535;
// The longest statistics interval whose milliseconds fit the timer's delay.
static const int32_t maxStatIntervalSeconds = INT32_MAX / 1000;

// The port an option names; text that is not wholly a decimal number, or a
// number outside 0 to 65535, is refused as a bad option rather than read as
// "not given" or cut to 16 bits later.
static int32_t OptionPort(char option, const char *text)
{
    int32_t port = 0;
    const std::string shown = Shown(text);
    if (!ParseDecimal(text, port)) {
        Logger::Instance()->Error("Invalid port '%s' for option -%c (not a decimal number).", shown.c_str(),
                                  option);
        throw LeaExceptionBadOption(std::string("-") + option, text);
    }
    if (port < 0 || port > maxPort) {
        Logger::Instance()->Error("Invalid port '%s' for option -%c (0 to %d).", shown.c_str(), option,
                                  maxPort);
        throw LeaExceptionBadOption(std::string("-") + option, text);
    }
    return port;
}

void WriteConfigLine(const std::string &message)
{
    Logger::Instance()->Error("%s", message.c_str());
    Logger::Instance()->Syslog("%s", message.c_str());
}

void RefuseKey(const char *key, const std::string &value, const std::string &message)
{
    WriteConfigLine(message);
    throw LeaExceptionBadOption(key, value);
}

// The port a key of the configuration file names, checked as OptionPort
// checks an option's; an absent key, or one without a value, gives 0.
static int32_t ConfigPort(const NEXALConfigFile &file, const char *key)
{
    const std::string text = file.GetProperty(key);
    if (text.empty())
        return 0;
    int32_t port = 0;
    const std::string shown = Shown(text);
    if (!ParseDecimal(text, port))
        RefuseKey(key, text,
                  "Config error: invalid port '" + shown + "' for " + key + " (not a decimal number).");
    if (port < 0 || port > maxPort)
        RefuseKey(key, text,
                  "Config error: invalid port '" + shown + "' for " + key + " (0 to " +
                      std::to_string(maxPort) + ").");
    return port;
}

static const char *BoolText(bool value)
{
    return value ? "true" : "false";
}

void ConfigManager::Initialize(int argc, char **argv)
{
    ParseOptions(argc, argv);
    ReadConfigFile();
    // The library reads its debug level from the environment when the engine
    // initialises it, which comes after this.
    if (nexalVerbose_) {
        static char debugLevel[] = "NEXAL_DEBUG_LEVEL=5";
        putenv(debugLevel);
    }
}

// Ends option parsing at an option the daemon does not take, or at one
// that lacks its value, with a line that names it.
[[noreturn]] static void RefuseOption(int result, char **argv)
{
    Logger *log = Logger::Instance();
    const unsigned char code = static_cast<unsigned char>(optopt);
    if (result == ':') {
        log->Error("Option '-%c' requires a value.", code);
    } else if (code == 0) {
        // getopt_long has stepped past the long option it could not match;
        // it is named whole, without a value given with '='.
        const std::string option = argv[optind - 1];
        log->Error("Unknown option '%s'.", Shown(option.substr(0, option.find('='))).c_str());
    } else if (std::isprint(code)) {
        log->Error("Unknown option '-%c'.", code);
    } else {
        log->Error("Unknown option character '0x%02x'.", code);
    }
    throw LeaExceptionBadOption("<Unknown option>", "");
}

void ConfigManager::ParseOptions(int argc, char **argv)
{
    if (argc <= 1)
        throw LeaExceptionHelpNeeded();

    // getopt's own messages are off (the leading ':' also tells a missing
    // value from an unknown option): the daemon writes its own. The daemon
    // has no long options; getopt_long is used so that "--help" is seen as
    // one option rather than as the letters of a cluster. An optind of 0
    // makes glibc's getopt start over on this argument vector.
    static const option noLongOptions[] = {{nullptr, 0, nullptr, 0}};
    opterr = 0;
    optind = 0;
    int option;
    while ((option = getopt_long(argc, argv, ":AVvdhs:o:p:c:t:l:", noLongOptions, nullptr)) != -1) {
        switch (option) {
        case 'A':
            sendFromStart_ = true;
            break;
        case 'V':
            nexalVerbose_ = true;
            break;
        case 'v':
            verbose_ = true;
            break;
        case 'd':
            daemonize_ = true;
            break;
        case 'h':
            Logger::Instance()->Info("%s", "");
            throw LeaExceptionHelpNeeded();
        case 's':
            configFile_ = optarg;
            break;
        case 'o':
            nexalAddress_ = optarg;
            addressFromOption_ = true;
            break;
        case 'p':
            nexalAuthPort_ = OptionPort('p', optarg);
            authPortFromOption_ = true;
            break;
        case 'c':
            rulesFile_ = optarg;
            break;
        case 't':
            syslogPort_ = OptionPort('t', optarg);
            break;
        case 'l':
            syslogAddress_ = optarg;
            break;
        default:
            RefuseOption(option, argv);
        }
    }
}

void ConfigManager::ReadConfigFile()
{
    if (configFile_.empty())
        throw LeaExceptionBadOption("-s", "<no filename given>");

    NEXALConfigFile file;
    std::string why;
    if (file.Open(configFile_, &why) != 0) {
        // The fixed line, then which file and why.
        const std::string named = "Config file " + Shown(configFile_) + ": " + why + ".";
        Logger::Instance()->Error("Config file missing or inaccessable.");
        Logger::Instance()->Error("%s", named.c_str());
        Logger::Instance()->Syslog("Config file missing or inaccessable.");
        Logger::Instance()->Syslog("%s", named.c_str());
        throw LeaExceptionBadOption("-s", configFile_);
    }
    if (!file.WideEncoding().empty())
        RefuseKey("<file encoding>", configFile_,
                  "Config error: " + configFile_ + " is saved as " + file.WideEncoding() +
                      ": save it as UTF-8 or ASCII.");
    WarnByteOrderMark(file);
    WarnUnknownKeys(file);
    WarnRepeatedKeys(file);

    // The command line wins where it set something; the defaults 127.0.0.1
    // and 514 count as not set.
    if (nexalAddress_.empty())
        nexalAddress_ = file.GetProperty("nexal_ip");
    if (nexalPort_ == 0)
        nexalPort_ = ConfigPort(file, "nexal_port");
    if (nexalAuthPort_ == 0)
        nexalAuthPort_ = ConfigPort(file, "nexal_auth_port");
    // An empty value reads as the key left out, as for every key: an empty
    // host would only fail to resolve.
    if (syslogAddress_ == defaultSyslogAddress && !file.GetProperty("syslog_ip").empty()) {
        syslogAddress_ = file.GetProperty("syslog_ip");
        syslogAddressFromFile_ = true;
    }
    if (syslogPort_ == defaultSyslogPort) {
        // Neither -t nor syslog_port: the default the help names, rather
        // than port 0, to which no record can be delivered.
        syslogPort_ = ConfigPort(file, "syslog_port");
        syslogPortDefaulted_ = syslogPort_ == 0 && file.GetProperty("syslog_port").empty();
        if (syslogPortDefaulted_)
            syslogPort_ = defaultSyslogPort;
    }
    if (rulesFile_.empty())
        rulesFile_ = file.GetProperty("rules_file");
    if (file.HasProperty("use_mgmt_server_ip"))
        useManagementServerIP_ = file.GetProperty("use_mgmt_server_ip") == "true";
    sicName_ = file.GetProperty("nexal_sic_name");
    entitySicName_ = file.GetProperty("nexal_entity_sic_name");
    certificateFile_ = file.GetProperty("nexal_sslca_file");
    serverCaSha1_ = file.GetProperty("nexal_sslca_server_ca_sha1");
    sharedLocalPath_ = file.GetProperty("nexal_shared_local_path");

    authTypeText_ = file.GetProperty("auth_type");
    authType_ = NEXALConfigFile::ConvertAuthTypeStringToConst(authTypeText_);
    // A text that names no method of the table; "none" is one.
    const bool unknownAuthType = !authTypeText_.empty() && FindAuthMethod(authTypeText_) == nullptr;
    if (unknownAuthType && nexalAuthPort_ != 0) {
        // Falling back to "none" here would connect to the authenticated
        // port without the authentication the configuration asked for.
        RefuseKey("auth_type", authTypeText_,
                  "Config error: unknown auth_type \"" + authTypeText_ + "\" for the authenticated port." +
                      AuthTypeNames() + ": set the one the log server takes.");
    }
    if (unknownAuthType) {
        const char *method = nexal_auth_type_method(authType_);
        WriteConfigLine("Config warning: unknown auth_type \"" + authTypeText_ + "\", using auth type " +
                        std::to_string(authType_) + " (" + (method != nullptr ? method : "?") + ")." +
                        AuthTypeNames() + "; left out, the method is none.");
    }

    const std::string interval = file.GetProperty("stat_interval");
    if (!interval.empty()) {
        // Seconds to milliseconds. The library's timer takes a signed 32-bit
        // delay: a negative interval, or one too long for that, switches the
        // statistics off rather than wrap into some other delay.
        int32_t seconds = 0;
        if (!ParseDecimal(interval, seconds))
            RefuseKey("stat_interval", interval,
                      "Config error: invalid stat_interval '" + Shown(interval) +
                          "' (not a decimal number).");
        const int64_t milliseconds = static_cast<int64_t>(seconds) * 1000;
        if (milliseconds >= 0 && milliseconds <= INT32_MAX) {
            statInterval_ = static_cast<uint32_t>(milliseconds);
        } else {
            statInterval_ = 0;
            Logger::Instance()->Error("Config warning: stat_interval %s is out of range (1 to %d seconds), "
                                      "statistics are off.",
                                      interval.c_str(), maxStatIntervalSeconds);
            Logger::Instance()->Syslog("Config warning: stat_interval %s is out of range (1 to %d seconds), "
                                       "statistics are off.",
                                       interval.c_str(), maxStatIntervalSeconds);
        }
    }
    file.Close();
    CheckLogServer();
    CheckSyslogServer();
    CheckClearPortSettings();
    CheckSharedLocalPath();
}

std::string ConfigManager::AuthTypeNames() const
{
    // The names are the session layer's, from its one table of them; a
    // text that differs from one only in case is shown beside it.
    std::string names =
        " auth_type in " + configFile_ + " takes " + nexal_auth_type_names() + " (case-sensitive";
    for (const int type : nexal_auth_types_named()) {
        const char *name = nexal_auth_type_name(type);
        if (strcasecmp(name, authTypeText_.c_str()) == 0 && std::strlen(name) == authTypeText_.size())
            names += std::string(": \"") + name + "\", not \"" + Shown(authTypeText_) + "\"";
    }
    return names + ")";
}

void ConfigManager::WarnByteOrderMark(const NEXALConfigFile &file) const
{
    if (file.StartsWithByteOrderMark())
        WriteConfigLine("Config warning: " + configFile_ +
                        " starts with a UTF-8 byte-order mark, skipped; save it without one.");
}

static bool IsKnownKey(const std::string &key)
{
    return std::find(std::begin(knownKeys), std::end(knownKeys), key) != std::end(knownKeys);
}

void ConfigManager::WarnUnknownKeys(const NEXALConfigFile &file) const
{
    for (const std::string &key : file.Keys()) {
        if (IsKnownKey(key))
            continue;
        const std::string shown = Shown(key);
        Logger::Instance()->Error("Config warning: unknown key \"%s\" in %s, ignored.", shown.c_str(),
                                  configFile_.c_str());
        Logger::Instance()->Syslog("Config warning: unknown key \"%s\" in %s, ignored.", shown.c_str(),
                                   configFile_.c_str());
    }
}

// The most line numbers a warning names; a key repeated on more lines is
// named with the count of the rest, so that one line stays short enough for
// the system log.
static const size_t maxLinesNamed = 8;

// "line 5", "lines 5 and 9", "lines 5, 9 and 12"; past maxLinesNamed,
// "lines 5, ..., 40 and 12 more".
static std::string NamedLines(std::span<const int> lines)
{
    std::string text = lines.size() == 1 ? "line " : "lines ";
    const size_t named = std::min(lines.size(), maxLinesNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    if (named < lines.size())
        text += " and " + std::to_string(lines.size() - named) + " more";
    return text;
}

void ConfigManager::WarnRepeatedKeys(const NEXALConfigFile &file) const
{
    // An unknown key is ignored on every line, which its own warning says.
    for (const NEXALConfigFile::RepeatedKey &repeated : file.RepeatedKeys()) {
        if (!IsKnownKey(repeated.key))
            continue;
        const std::span<const int> lines(repeated.lines);
        WriteConfigLine("Config warning: repeated key \"" + repeated.key + "\" in " + configFile_ +
                        ", the value of line " + std::to_string(lines.front()) + " is used (ignored: " +
                        NamedLines(lines.subspan(1)) + "); keep one line of the key.");
    }
}

void ConfigManager::CheckLogServer() const
{
    // The library takes the address as a 32-bit number: text that is not a
    // dotted IPv4 address (a host name, say) would become 255.255.255.255
    // and fail only when the connection is made, with no word of why.
    if (!hv_is_dotted_ipv4(nexalAddress_)) {
        const std::string shown = Shown(nexalAddress_);
        const std::string mistake = AddressMistake(
            nexalAddress_, "nexal_port, or nexal_auth_port (or -p) for the authenticated port");
        if (addressFromOption_) {
            Logger::Instance()->Error("Invalid address '%s' for option -o (not a dotted IPv4 address%s).",
                                      shown.c_str(), mistake.c_str());
            throw LeaExceptionBadOption("-o", nexalAddress_);
        }
        RefuseKey("nexal_ip", nexalAddress_,
                  nexalAddress_.empty()
                      ? "Config error: no LEA server address in " + configFile_ + " (nexal_ip) and no -o."
                      : "Config error: nexal_ip '" + shown + "' in " + configFile_ +
                            " is not a dotted IPv4 address" + mistake + ".");
    }
    // Without a port the library has no way to reach the log server.
    if (nexalPort_ == 0 && nexalAuthPort_ == 0)
        RefuseKey("nexal_port", "",
                  "Config error: no LEA port in " + configFile_ +
                      " (nexal_port or nexal_auth_port) and no -p.");
}

void ConfigManager::CheckSyslogServer() const
{
    // The resolver would take such a host for an address with octal parts
    // or a short form and send every record to another host, in silence.
    // A host name goes to the resolver as it is.
    const std::string mistake = DottedAddressMistake(syslogAddress_);
    if (mistake.empty())
        return;
    const std::string shown = Shown(syslogAddress_);
    if (!syslogAddressFromFile_) {
        Logger::Instance()->Error("Invalid address '%s' for option -l (not a dotted IPv4 address: %s).",
                                  shown.c_str(), mistake.c_str());
        throw LeaExceptionBadOption("-l", syslogAddress_);
    }
    RefuseKey("syslog_ip", syslogAddress_,
              "Config error: syslog_ip '" + shown + "' in " + configFile_ +
                  " is not a dotted IPv4 address: " + mistake +
                  ". Write four decimal numbers from 0 to 255 without leading zeros, or give a host name.");
}

void ConfigManager::CheckSharedLocalPath() const
{
    // The library drops the whole environment when it cannot take the
    // directory, and says no more than "unable to create environment": the
    // key and the library's rule are named here, before it is asked.
    if (sharedLocalPath_.empty())
        return;
    std::string why;
    if (!NexalLibrary::Current().CheckLocalDirectory(sharedLocalPath_, why))
        RefuseKey("nexal_shared_local_path", sharedLocalPath_,
                  "Config error: nexal_shared_local_path '" + Shown(sharedLocalPath_) + "' in " +
                      configFile_ + ": " + why + ".");
}

void ConfigManager::DumpConfig() const
{
    Logger *log = Logger::Instance();
    log->Info("tarnwick2syslog version %d.%d.%d", VersionMajor, VersionMinor, VersionPatch);
    log->Info("Using NEXAL SDK version %d", TarnwickEngine::Instance()->GetNEXALVersion());
    log->Info("daemonize = %s", BoolText(daemonize_));
    log->Info("nexal address = %s", nexalAddress_.c_str());
    log->Info("nexal auth port = %d", nexalAuthPort_);
    log->Info("nexal port = %d", nexalPort_);
    log->Info("syslog address = %s", syslogAddress_.c_str());
    if (syslogPortDefaulted_)
        log->Info("syslog port = %d (default: no syslog_port and no -t)", syslogPort_);
    else
        log->Info("syslog port = %d", syslogPort_);
    log->Info("nexal config file = %s", configFile_.c_str());
    log->Info("sic name = %s", sicName_.c_str());
    log->Info("entity sic name = %s", entitySicName_.c_str());
    log->Info("sslca policy file = %s", certificateFile_.c_str());
    log->Info("shared local path = %s", sharedLocalPath_.c_str());
    log->Info("auth type = %s (%d)", authTypeText_.c_str(), authType_);
    log->Info("use management server ip = %s", BoolText(useManagementServerIP_));
    log->Info("statistics report interval = %d", static_cast<int>(statInterval_));
}

} // namespace Tarnwick
