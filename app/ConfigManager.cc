#include "app/ConfigManager.h"

#include "app/LeaException.h"
#include "app/Logger.h"
#include "app/NEXALConfigFile.h"
#include "app/TarnwickEngine.h"
#include "app/version.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace Tarnwick {

static const char defaultSyslogAddress[] = "127.0.0.1";
static const int32_t defaultSyslogPort = 514;

// atoi without its undefined behaviour: a number out of range is clamped,
// text that is not a number gives 0.
static int32_t ToInt(const std::string &text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

static const int32_t maxPort = 65535;
// The longest statistics interval whose milliseconds fit the timer's delay.
static const int32_t maxStatIntervalSeconds = INT32_MAX / 1000;

// The port an option names, read as atoi reads it; a number outside 0 to
// 65535 is refused as a bad option rather than cut to 16 bits later.
static int32_t OptionPort(char option, const char *text)
{
    const int32_t port = ToInt(text);
    if (port < 0 || port > maxPort) {
        Logger::Instance()->Error("Invalid port '%s' for option -%c (0 to %d).", text, option, maxPort);
        throw LeaExceptionBadOption(std::string("-") + option, text);
    }
    return port;
}

// The port a key of the configuration file names, checked as OptionPort
// checks an option's.
static int32_t ConfigPort(const NEXALConfigFile &file, const char *key)
{
    const std::string text = file.GetProperty(key);
    const int32_t port = ToInt(text);
    if (port < 0 || port > maxPort) {
        Logger::Instance()->Error("Config error: invalid port '%s' for %s (0 to %d).", text.c_str(), key,
                                  maxPort);
        Logger::Instance()->Syslog("Config error: invalid port '%s' for %s (0 to %d).", text.c_str(), key,
                                   maxPort);
        throw LeaExceptionBadOption(key, text);
    }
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

void ConfigManager::ParseOptions(int argc, char **argv)
{
    if (argc <= 1)
        throw LeaExceptionHelpNeeded();

    // getopt's own messages are off: unknown options get the daemon's. An
    // optind of 0 makes glibc's getopt start over on this argument vector.
    opterr = 0;
    optind = 0;
    int option;
    while ((option = getopt(argc, argv, "AVvdhs:o:p:c:t:l:")) != -1) {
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
            break;
        case 'p':
            nexalAuthPort_ = OptionPort('p', optarg);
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
        default: {
            const unsigned char code = static_cast<unsigned char>(optopt);
            if (std::isprint(code))
                Logger::Instance()->Error("Unknown option '-%c'.", code);
            else
                Logger::Instance()->Error("Unknown option character '0x%02x'.", code);
            throw LeaExceptionBadOption("<Unknown option>", "");
        }
        }
    }
}

void ConfigManager::ReadConfigFile()
{
    if (configFile_.empty())
        throw LeaExceptionBadOption("-s", "<no filename given>");

    NEXALConfigFile file;
    if (file.Open(configFile_) != 0) {
        Logger::Instance()->Error("Config file missing or inaccessable.");
        Logger::Instance()->Syslog("Config file missing or inaccessable.");
        throw LeaExceptionBadOption("-s", configFile_);
    }

    // The command line wins where it set something; the defaults 127.0.0.1
    // and 514 count as not set.
    if (nexalAddress_.empty())
        nexalAddress_ = file.GetProperty("nexal_ip");
    if (nexalPort_ == 0)
        nexalPort_ = ConfigPort(file, "nexal_port");
    if (nexalAuthPort_ == 0)
        nexalAuthPort_ = ConfigPort(file, "nexal_auth_port");
    if (syslogAddress_ == defaultSyslogAddress && file.HasProperty("syslog_ip"))
        syslogAddress_ = file.GetProperty("syslog_ip");
    if (syslogPort_ == defaultSyslogPort)
        syslogPort_ = ConfigPort(file, "syslog_port");
    if (rulesFile_.empty())
        rulesFile_ = file.GetProperty("rules_file");
    if (file.HasProperty("use_mgmt_server_ip"))
        useManagementServerIP_ = file.GetProperty("use_mgmt_server_ip") == "true";
    sicName_ = file.GetProperty("nexal_sic_name");
    entitySicName_ = file.GetProperty("nexal_entity_sic_name");
    certificateFile_ = file.GetProperty("nexal_sslca_file");

    authTypeText_ = file.GetProperty("auth_type");
    authType_ = NEXALConfigFile::ConvertAuthTypeStringToConst(authTypeText_);
    if (!authTypeText_.empty() && authType_ == NEXALConfigFile::DefaultAuthType && nexalAuthPort_ != 0) {
        // Falling back to "none" here would connect to the authenticated
        // port without the authentication the configuration asked for.
        Logger::Instance()->Error("Config error: unknown auth_type \"%s\" for the authenticated port.",
                                  authTypeText_.c_str());
        Logger::Instance()->Syslog("Config error: unknown auth_type \"%s\" for the authenticated port.",
                                   authTypeText_.c_str());
        throw LeaExceptionBadOption("auth_type", authTypeText_);
    }
    if (!authTypeText_.empty() && authType_ == NEXALConfigFile::DefaultAuthType) {
        Logger::Instance()->Error("Config warning: unknown auth_type \"%s\", using auth type %d.",
                                  authTypeText_.c_str(), authType_);
        Logger::Instance()->Syslog("Config warning: unknown auth_type \"%s\", using auth type %d.",
                                   authTypeText_.c_str(), authType_);
    }

    if (file.HasProperty("stat_interval")) {
        // Seconds to milliseconds. The library's timer takes a signed 32-bit
        // delay: a negative interval, or one too long for that, switches the
        // statistics off rather than wrap into some other delay.
        const std::string text = file.GetProperty("stat_interval");
        const int64_t milliseconds = static_cast<int64_t>(ToInt(text)) * 1000;
        if (milliseconds >= 0 && milliseconds <= INT32_MAX) {
            statInterval_ = static_cast<uint32_t>(milliseconds);
        } else {
            statInterval_ = 0;
            Logger::Instance()->Error("Config warning: stat_interval %s is out of range (1 to %d seconds), "
                                      "statistics are off.",
                                      text.c_str(), maxStatIntervalSeconds);
            Logger::Instance()->Syslog("Config warning: stat_interval %s is out of range (1 to %d seconds), "
                                       "statistics are off.",
                                       text.c_str(), maxStatIntervalSeconds);
        }
    }
    file.Close();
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
    log->Info("syslog port = %d", syslogPort_);
    log->Info("nexal config file = %s", configFile_.c_str());
    log->Info("sic name = %s", sicName_.c_str());
    log->Info("entity sic name = %s", entitySicName_.c_str());
    log->Info("sslca policy file = %s", certificateFile_.c_str());
    log->Info("auth type = %s (%d)", authTypeText_.c_str(), authType_);
    log->Info("use management server ip = %s", BoolText(useManagementServerIP_));
    log->Info("statistics report interval = %d", static_cast<int>(statInterval_));
}

} // namespace Tarnwick
