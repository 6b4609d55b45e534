#include "app/records/Record.h"

#include "app/config/ConfigManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <span>

namespace Tarnwick {

// The names of the fixed slots, in the order of Slot.
static const std::string_view slotNames[] = {"time",  "action",  "orig",   "src",     "dst",
                                             "proto", "service", "s_port", "product", "rule"};
static_assert(std::size(slotNames) == static_cast<size_t>(Slot::Count));

FieldKey Record::KeyOf(std::string_view name)
{
    FieldKey key;
    key.name = name;
    for (size_t i = 0; i < std::size(slotNames); ++i) {
        if (slotNames[i] == name)
            key.slot = static_cast<Slot>(i);
    }
    return key;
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

// Copies n bytes between two separate places. Field names and texts are
// mostly short: up to 16 bytes they go as two fixed-size moves that may
// overlap each other, which the compiler writes inline, instead of a call.
static inline void CopyBytes(char *to, const char *from, size_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

__attribute__((noinline)) char *Record::MoreTextRoom(size_t size)
{
    return static_cast<char *>(memory_.allocate(size, 1));
}

inline std::string_view Record::Copy(std::string_view prefix, std::string_view text)
{
    const size_t length = prefix.size() + text.size();
    char *copy = TextRoom(length + 1);
    if (!prefix.empty())
        CopyBytes(copy, prefix.data(), prefix.size());
    // An empty text may have no bytes at all to copy from.
    if (!text.empty())
        CopyBytes(copy + prefix.size(), text.data(), text.size());
    copy[length] = '\0';
    return std::string_view(copy, length);
}

// Appended fields are written by their length alone: no zero byte follows.
inline std::string_view Record::CopyItem(std::string_view text)
{
    // An empty text may have no bytes at all to copy from.
    if (text.empty())
        return {};
    char *copy = TextRoom(text.size());
    CopyBytes(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
}

void Record::Reserve(size_t fields)
{
    if (fields > extraRoom_)
        MoveExtras(fields);
}

__attribute__((noinline)) void Record::MoveExtras(size_t room)
{
    Extra *moved = static_cast<Extra *>(memory_.allocate(room * sizeof(Extra), alignof(Extra)));
    if (extraCount_ > 0)
        std::memcpy(static_cast<void *>(moved), extras_, extraCount_ * sizeof(Extra));
    extras_ = moved;
    extraRoom_ = static_cast<uint32_t>(room);
}

void Record::SetField(const FieldKey &key, std::string_view text)
{
    if (key.slot != Slot::None) {
        const size_t slot = static_cast<size_t>(key.slot);
        if (!filled_[slot]) {
            slots_[slot] = Copy(key.slot == Slot::Action ? ActionPrefix() : std::string_view(), text);
            filled_[slot] = true;
        }
        return;
    }
    if (extraCount_ == extraRoom_)
        MoveExtras(extraRoom_ < 8 ? 16 : 2 * size_t(extraRoom_));
    // Ranks are worth comparing only when every field's came from one table:
    // the first field's table, until another field's differs.
    if (key.table != rankTable_)
        rankTable_ = extraCount_ == 0 ? key.table : nullptr;
    // Equal names are told apart when the line is written: the first stays.
    // The rank half is read only when every field has the same table, so
    // the rank of a key without one does no harm.
    const uint64_t order = uint64_t(key.rank) << 32 | extraCount_;
    // The largest order so far: a field below it, even one set after the
    // line was written, calls for sorting again.
    if (order < maxOrder_)
        inOrder_ = false;
    else
        maxOrder_ = order;
    const std::string_view name = key.lasting ? key.name : CopyItem(key.name);
    extras_[extraCount_++] = Extra{name, CopyItem(text), order};
}

bool Record::SortExtras() const
{
    Extra *const begin = extras_;
    Extra *const end = extras_ + extraCount_;
    // Ranks of one table follow the byte order of the names; without them
    // the names themselves are compared. Within a name, arrival decides.
    if (rankTable_ != nullptr) {
        // The factory hands fields over in this order already.
        if (!inOrder_)
            std::sort(begin, end, [](const Extra &a, const Extra &b) { return a.order < b.order; });
        inOrder_ = true;
        return true;
    }
    std::sort(begin, end, [](const Extra &a, const Extra &b) {
        const int byName = a.name.compare(b.name);
        return byName != 0 ? byName < 0 : uint32_t(a.order) < uint32_t(b.order);
    });
    return false;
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
// last time are kept, under its text as well, which is compared before it is
// read as a number; the time zone stays the same for the whole run.
static const Stamps &StampsOf(std::string_view timeText)
{
    static Stamps last;
    static char lastText[32];
    static size_t lastLength = sizeof(lastText); // longer than any kept text
    if (last.valid && timeText.size() == lastLength &&
        std::memcmp(timeText.data(), lastText, lastLength) == 0)
        return last;
    // The slot's text ends with a zero byte.
    const time_t seconds = std::strtol(timeText.data(), nullptr, 10);
    lastLength = sizeof(lastText);
    if (timeText.size() < sizeof(lastText)) {
        std::memcpy(lastText, timeText.data(), timeText.size());
        lastLength = timeText.size();
    }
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
            CopyBytes(buffer_ + written_, text.data(), copied);
        written_ += copied;
        buffer_[written_] = '\0';
        wanted_ += text.size();
        return *this;
    }

    size_t Wanted() const { return wanted_; }
    size_t Written() const { return written_; }

private:
    char *buffer_;
    size_t size_;
    size_t written_ = 0;
    size_t wanted_ = 0;
};

} // namespace

bool Record::ToString(size_t size, char *buffer, size_t *lineLength) const
{
    size_t ignored;
    size_t &written = lineLength != nullptr ? *lineLength : ignored;
    written = 0;
    if (size == 0)
        return false;

    static const Stamps noTime;
    const auto slot = [this](Slot which) { return slots_[static_cast<size_t>(which)]; };
    const Stamps &stamps = filled_[static_cast<size_t>(Slot::Time)] ? StampsOf(slot(Slot::Time)) : noTime;

    const ConfigManager *config = ConfigManager::Instance();
    const std::string_view server = config->GetNEXALAddress();
    const std::string_view host = config->WantUseManagementServerIP() ? server : slot(Slot::Orig);
    LineWriter line(buffer, size);
    line << "<13>" << stamps.shortStamp << " " << host << " " << stamps.longStamp << " " << slot(Slot::Action)
         << " " << server << " product: " << slot(Slot::Product) << "; src: " << slot(Slot::Src)
         << "; s_port: " << slot(Slot::SPort) << "; dst: " << slot(Slot::Dst)
         << "; service: " << slot(Slot::Service) << "; proto: " << slot(Slot::Proto)
         << "; rule: " << slot(Slot::Rule) << ";";
    written = line.Written();
    if (line.Wanted() >= size)
        return false;

    // The other fields follow as "name: text;" in byte order of their names,
    // the first text of a name only, until one does not fit.
    const bool ranked = SortExtras();
    size_t length = line.Wanted();
    // A field whose rank, or without ranks whose name, equals the one
    // before's is a later text of that name: the first text stays.
    uint64_t previousRank = ~uint64_t(0); // above every rank
    std::string_view previousName;
    bool first = true;
    for (const Extra &extra : std::span(extras_, extraCount_)) {
        if (ranked) {
            const uint64_t rank = extra.order >> 32;
            if (rank == previousRank)
                continue;
            previousRank = rank;
        } else {
            if (!first && extra.name == previousName)
                continue;
            previousName = extra.name;
            first = false;
        }
        const std::string_view name = extra.name;
        const std::string_view text = extra.text;
        const size_t itemLength = name.size() + 2 + text.size() + 1;
        if (length + itemLength >= size) {
            buffer[length] = '\0';
            written = length;
            return false;
        }
        char *at = buffer + length;
        CopyBytes(at, name.data(), name.size());
        at += name.size();
        std::memcpy(at, ": ", 2);
        at += 2;
        CopyBytes(at, text.data(), text.size());
        at += text.size();
        *at = ';';
        length += itemLength;
    }
    // The zero byte goes once after the last field, not after each.
    buffer[length] = '\0';
    written = length;
    return true;
}

} // namespace Tarnwick
