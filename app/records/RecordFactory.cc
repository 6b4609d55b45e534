#include "app/records/RecordFactory.h"

#include "app/engine/TarnwickEngine.h"
#include "app/records/AuditRecord.h"

#include "lea/client/lea_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace Tarnwick {

// LEA value types that the daemon renders itself.
enum {
    LeaProtocol = 7,
    LeaIPv4Address = 8,
    LeaPort = 10,
    LeaPortOther = 11,
    LeaTime = 13,
};

static int32_t FirstInt(const LeaField &field)
{
    int32_t value;
    std::memcpy(&value, field.value, sizeof(value));
    return value;
}

static const char *ProtocolText(const LeaField &field)
{
    switch (FirstInt(field) & 0xff) {
    case 6:
        return "tcp";
    case 17:
        return "udp";
    case 1:
        return "icmp";
    default:
        return "unknown";
    }
}

// Writes the decimal digits of value at out; the end of what it wrote.
static char *Decimal(char *out, char *end, int64_t value)
{
    return std::to_chars(out, end, value).ptr;
}

// The same for a byte of an address: one to three digits.
static char *ByteDecimal(char *out, unsigned char value)
{
    if (value >= 100)
        *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10)
        *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// The field's text, in number or from the library: valid until the next
// call. A value without a text form gives an empty text.
static std::string_view FieldText(NexalLibrary &library, _NexalSession *session, const LeaField &field,
                                  char (&number)[32])
{
    char *const end = number + sizeof(number);
    switch (field.valueType) {
    case LeaIPv4Address: {
        // The address's four bytes in memory order, dotted.
        char *at = number;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                *at++ = '.';
            at = ByteDecimal(at, field.value[i]);
        }
        return std::string_view(number, static_cast<size_t>(at - number));
    }
    case LeaProtocol:
        return ProtocolText(field);
    case LeaTime:
        return std::string_view(number, static_cast<size_t>(Decimal(number, end, FirstInt(field)) - number));
    case LeaPort:
    case LeaPortOther: {
        uint16_t port;
        std::memcpy(&port, field.value, sizeof(port));
        return std::string_view(number, static_cast<size_t>(Decimal(number, end, ntohs(port)) - number));
    }
    default:
        return library.ResolveField(session, field);
    }
}

Record *RecordFactory::CreateRecord(_NexalSession *session, const lea_record_type *record)
{
    const int32_t count = record != nullptr && record->fields != nullptr ? record->count : 0;
    fields_.resize(count > 0 ? static_cast<size_t>(count) : 0);
    // LeaField is laid out as the library's field (checked where the
    // library is linked): the fields are taken over with their bytes.
    if (!fields_.empty())
        std::memcpy(static_cast<void *>(fields_.data()), record->fields, fields_.size() * sizeof(LeaField));
    return CreateRecord(session, fields_.data(), static_cast<int32_t>(fields_.size()));
}

RecordFactory::SessionNames &RecordFactory::NamesOf(_NexalSession *session)
{
    for (SessionNames &table : sessions_) {
        if (table.session == session)
            return table;
    }
    // The names left by the session before are compared like any others.
    SessionNames &table = sessions_[nextSession_++ % sessions_.size()];
    table.session = session;
    return table;
}

// True when every attribute id of the record has its name kept.
static bool AllKnown(const std::vector<char> &known, const LeaField *fields, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = fields[i].attributeId;
        if (id >= 0 && (static_cast<size_t>(id) >= known.size() || !known[static_cast<size_t>(id)]))
            return false;
    }
    return true;
}

bool RecordFactory::Resolve(SessionNames &table, _NexalSession *session, const LeaField *fields,
                            int32_t count, bool sameLayout)
{
    NexalLibrary &library = NexalLibrary::Current();
    const uint64_t stamp = library.AttributeNamesStamp(session);
    if (stamp != 0 && stamp == table.stamp && (sameLayout || AllKnown(table.known, fields, count)))
        return false;
    table.stamp = stamp;
    // The kept set is only read; the first name that differs starts a new
    // one, and the rest of the record is compared with that.
    std::shared_ptr<std::vector<std::string>> fresh;
    const std::vector<std::string> *current = table.names.get();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = fields[i].attributeId;
        if (id < 0)
            continue;
        const size_t at = static_cast<size_t>(id);
        // The text is compared, not its address: a new dictionary may give
        // another name at the same address. One pass, without counting the
        // name first: a kept name holds no zero byte.
        const char *name = library.AttributeName(session, id);
        if (name == nullptr)
            name = "";
        const bool kept = at < table.known.size() && table.known[at];
        if (kept && std::strcmp((*current)[at].c_str(), name) == 0)
            continue;
        if (!fresh) {
            fresh = current != nullptr ? std::make_shared<std::vector<std::string>>(*current)
                                       : std::make_shared<std::vector<std::string>>();
            current = fresh.get();
        }
        if (at >= fresh->size())
            fresh->resize(at + 1);
        if (at >= table.known.size())
            table.known.resize(at + 1);
        (*fresh)[at].assign(name);
        table.known[at] = true;
    }
    if (!fresh)
        return false;
    table.names = fresh;
    const std::vector<std::string> &names = *fresh;
    // The ranks follow the byte order of the names; equal names share one.
    std::vector<size_t> ids;
    for (size_t id = 0; id < names.size(); ++id) {
        if (table.known[id])
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    table.keys.assign(names.size(), FieldKey());
    table.layout.clear();
    table.lineOrder.clear();
    uint32_t rank = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && names[ids[i]] != names[ids[i - 1]])
            ++rank;
        FieldKey &key = table.keys[ids[i]];
        key = Record::KeyOf(names[ids[i]]);
        key.rank = rank;
        key.table = &table;
        key.lasting = true;
    }
    return true;
}

bool RecordFactory::SameLayout(const SessionNames &table, const LeaField *fields, int32_t count)
{
    const size_t size = static_cast<size_t>(count);
    if (table.layout.size() != size)
        return false;
    for (size_t i = 0; i < size; ++i) {
        if (table.layout[i] != fields[i].attributeId)
            return false;
    }
    return true;
}

const uint32_t *RecordFactory::LineOrder(SessionNames &table, const LeaField *fields, int32_t count,
                                         bool sameLayout)
{
    if (sameLayout)
        return table.lineOrder.data();

    const size_t size = static_cast<size_t>(count);
    table.layout.resize(size);
    table.lineOrder.resize(size);
    for (size_t i = 0; i < size; ++i) {
        table.layout[i] = fields[i].attributeId;
        table.lineOrder[i] = static_cast<uint32_t>(i);
        if (fields[i].attributeId < 0) {
            table.layout.clear();
            table.lineOrder.clear();
            return nullptr;
        }
    }
    // Places break ties between equal ranks, so the order is stable without
    // the buffer a stable sort would allocate.
    const auto rankOf = [&](uint32_t place) {
        return table.keys[static_cast<size_t>(table.layout[place])].rank;
    };
    std::sort(table.lineOrder.begin(), table.lineOrder.end(),
              [&](uint32_t a, uint32_t b) { return rankOf(a) != rankOf(b) ? rankOf(a) < rankOf(b) : a < b; });
    return table.lineOrder.data();
}

Record *RecordFactory::CreateRecord(_NexalSession *session, const LeaField *fields, int32_t count)
{
    // Made without value-initialising, which would first zero the record's
    // whole arena: its members set themselves up, the arena is scratch.
    std::unique_ptr<Record> record;
    if (TarnwickEngine::Instance()->IsNEXALAuditSession(session))
        record = std::make_unique_for_overwrite<AuditRecord>();
    else
        record = std::make_unique_for_overwrite<Record>();
    if (count <= 0)
        return record.release();

    // Every key of the record comes from one working-out of the names, so
    // that their ranks agree.
    SessionNames &table = NamesOf(session);
    // Names worked out again drop the kept layout.
    bool sameLayout = SameLayout(table, fields, count);
    if (Resolve(table, session, fields, count, sameLayout))
        sameLayout = false;
    record->Keep(table.names);
    record->Reserve(static_cast<size_t>(count));
    // Handed over in the line's order, the appended fields need no sorting
    // in the record; the first text of each name still comes first.
    const uint32_t *order = LineOrder(table, fields, count, sameLayout);
    NexalLibrary &library = NexalLibrary::Current();
    static const FieldKey unnamed;
    for (int32_t i = 0; i < count; ++i) {
        const LeaField &field = fields[order != nullptr ? order[i] : static_cast<uint32_t>(i)];
        const int32_t id = field.attributeId;
        const FieldKey &key = id >= 0 ? table.keys[static_cast<size_t>(id)] : unnamed;
        char number[32];
        record->SetField(key, FieldText(library, session, field, number));
    }
    return record.release();
}

} // namespace Tarnwick
