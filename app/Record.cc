#include "app/Record.h"

#include "app/ConfigManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace Tarnwick {

// The fields that have a fixed slot in the line; the rest are appended.
static const char *const slottedNames[] = {"src",  "dst",   "action", "product", "rule",
                                           "orig", "proto", "s_port", "service"};

static bool HasSlot(std::string_view name)
{
    return name == "time" ||
           std::find(std::begin(slottedNames), std::end(slottedNames), name) != std::end(slottedNames);
}

namespace {

// The block of the last record deleted, kept for the next record of the
// same size. One thread makes and deletes the records.
struct SpareBlock {
    void *block = nullptr;
    size_t size = 0;
    ~SpareBlock() { ::operator delete(block); }
};
SpareBlock spare;

} // namespace

void *Record::operator new(size_t size)
{
    if (spare.block != nullptr && spare.size == size) {
        void *block = spare.block;
        spare.block = nullptr;
        return block;
    }
    return ::operator new(size);
}

void Record::operator delete(void *block, size_t size)
{
    if (block == nullptr)
        return;
    if (spare.block == nullptr) {
        spare.block = block;
        spare.size = size;
        return;
    }
    ::operator delete(block);
}

void Record::SetField(std::string_view name, std::string_view text)
{
    Store(name, "", text);
}

void Record::Store(std::string_view name, std::string_view prefix, std::string_view text)
{
    const auto at = fields_.lower_bound(name);
    if (at != fields_.end() && at->first == name)
        return;
    const auto field = fields_.emplace_hint(at, std::pmr::string(name, &memory_), std::pmr::string(&memory_));
    field->second.reserve(prefix.size() + text.size());
    field->second.append(prefix).append(text);
}

namespace {

// The two stamps of the line for a time (seconds since 1970, local time):
// "02Jan2024 03:04:05" and "Jan 02 03:04:05".
struct Stamps {
    time_t seconds = 0;
    bool valid = false;
    char longStamp[31] = "";
    char shortStamp[31] = "";
};

} // namespace

// Records come in time order and many share a second, so the stamps of the
// last time are kept; the time zone stays the same for the whole run.
static const Stamps &StampsOf(const char *timeText)
{
    static Stamps last;
    const time_t seconds = std::strtol(timeText, nullptr, 10);
    if (last.valid && last.seconds == seconds)
        return last;
    last = Stamps();
    struct tm local;
    if (localtime_r(&seconds, &local) != nullptr) {
        std::strftime(last.longStamp, sizeof(last.longStamp), "%d%b%Y %T", &local);
        std::strftime(last.shortStamp, sizeof(last.shortStamp), "%b %d %T", &local);
        last.seconds = seconds;
        last.valid = true;
    }
    return last;
}

namespace {

// Writes texts one after the other into a buffer of size bytes as far as
// they fit, always ending with a zero byte, and counts the bytes it was
// given, as snprintf does.
class LineWriter {
public:
    LineWriter(char *buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    LineWriter &operator<<(std::string_view text)
    {
        const size_t room = size_ - 1 - written_;
        // An empty slot's text may have no bytes at all to copy from.
        const size_t copied = std::min(room, text.size());
        if (copied > 0)
            std::memcpy(buffer_ + written_, text.data(), copied);
        written_ += copied;
        buffer_[written_] = '\0';
        wanted_ += text.size();
        return *this;
    }

    size_t Wanted() const { return wanted_; }

private:
    char *buffer_;
    size_t size_;
    size_t written_ = 0;
    size_t wanted_ = 0;
};

} // namespace

bool Record::ToString(size_t size, char *buffer) const
{
    if (size == 0)
        return false;

    static const Stamps noTime;
    const auto time = fields_.find(std::string_view("time"));
    const Stamps &stamps = time != fields_.end() ? StampsOf(time->second.c_str()) : noTime;

    // The text of a slot; empty when the record lacks the field.
    const auto slot = [this](std::string_view name) -> std::string_view {
        const auto field = fields_.find(name);
        return field != fields_.end() ? std::string_view(field->second) : std::string_view();
    };

    const ConfigManager *config = ConfigManager::Instance();
    const std::string_view server = config->GetNEXALAddress();
    const std::string_view host = config->WantUseManagementServerIP() ? server : slot("orig");
    LineWriter line(buffer, size);
    line << "<13>" << stamps.shortStamp << " " << host << " " << stamps.longStamp << " " << slot("action")
         << " " << server << " product: " << slot("product") << "; src: " << slot("src")
         << "; s_port: " << slot("s_port") << "; dst: " << slot("dst") << "; service: " << slot("service")
         << "; proto: " << slot("proto") << "; rule: " << slot("rule") << ";";
    if (line.Wanted() >= size)
        return false;

    // The other fields follow as "name: text;", until one does not fit.
    size_t length = line.Wanted();
    for (const auto &[name, text] : fields_) {
        if (HasSlot(name))
            continue;
        const size_t itemLength = name.size() + 2 + text.size() + 1;
        if (length + itemLength >= size)
            return false;
        char *at = buffer + length;
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        std::memcpy(at, ": ", 2);
        at += 2;
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = ';';
        *at = '\0';
        length += itemLength;
    }
    return true;
}

} // namespace Tarnwick
