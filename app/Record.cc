#include "app/Record.h"

#include "app/ConfigManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

namespace Tarnwick {

// The fields that have a fixed slot in the line; the rest are appended.
static const char *const slottedNames[] = {"src",  "dst",   "action", "product", "rule",
                                           "orig", "proto", "s_port", "service"};

void Record::SetField(const std::string &name, const std::string &text)
{
    fields_.emplace(name, text);
}

// Formats the record's time (seconds since 1970, local time) as the two
// stamps of the line: "02Jan2024 03:04:05" and "Jan 02 03:04:05".
static void FormatStamps(const std::string &timeText, char (&longStamp)[31], char (&shortStamp)[31])
{
    const time_t seconds = std::strtol(timeText.c_str(), nullptr, 10);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr)
        return;
    std::strftime(longStamp, sizeof(longStamp), "%d%b%Y %T", &local);
    std::strftime(shortStamp, sizeof(shortStamp), "%b %d %T", &local);
}

bool Record::ToString(size_t size, char *buffer) const
{
    if (size == 0)
        return false;

    std::set<std::string> used;
    char longStamp[31] = "";
    char shortStamp[31] = "";
    const auto time = fields_.find("time");
    if (time != fields_.end()) {
        FormatStamps(time->second, longStamp, shortStamp);
        used.insert("time");
    }

    std::map<std::string, std::string> slots;
    for (const char *name : slottedNames) {
        const auto field = fields_.find(name);
        if (field != fields_.end()) {
            slots[name] = field->second;
            used.insert(name);
        }
    }

    const ConfigManager *config = ConfigManager::Instance();
    const std::string server = config->GetNEXALAddress();
    const std::string host = config->WantUseManagementServerIP() ? server : slots["orig"];
    const int written = std::snprintf(
        buffer, size,
        "<13>%s %s %s %s %s product: %s; src: %s; s_port: %s; dst: %s; service: %s; proto: %s; rule: %s;",
        shortStamp, host.c_str(), longStamp, slots["action"].c_str(), server.c_str(),
        slots["product"].c_str(), slots["src"].c_str(), slots["s_port"].c_str(), slots["dst"].c_str(),
        slots["service"].c_str(), slots["proto"].c_str(), slots["rule"].c_str());
    if (written < 0) {
        buffer[0] = '\0';
        return false;
    }
    // snprintf reports the length it wanted, not what it wrote: appending
    // after a cut fixed part would run past the buffer.
    if (static_cast<size_t>(written) >= size)
        return false;

    size_t length = static_cast<size_t>(written);
    for (const auto &[name, text] : fields_) {
        if (used.count(name) != 0)
            continue;
        const std::string item = name + ": " + text + ";";
        if (length + item.size() >= size)
            return false;
        std::memcpy(buffer + length, item.data(), item.size());
        length += item.size();
        buffer[length] = '\0';
    }
    return true;
}

} // namespace Tarnwick
