#include "app/RecordFactory.h"

#include "app/AuditRecord.h"
#include "app/TarnwickEngine.h"

#include "lea/client/lea_client.h"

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

// The field's text, in number or from the library: valid until the next
// call. A value without a text form gives an empty text.
static std::string_view FieldText(_NexalSession *session, const LeaField &field, char (&number)[32])
{
    char *const end = number + sizeof(number);
    switch (field.valueType) {
    case LeaIPv4Address: {
        // The address's four bytes in memory order, dotted.
        char *at = number;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                *at++ = '.';
            at = Decimal(at, end, field.value[i]);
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
    default: {
        const char *resolved = NexalLibrary::Current().ResolveField(session, field);
        return resolved != nullptr ? resolved : "";
    }
    }
}

Record *RecordFactory::CreateRecord(_NexalSession *session, const lea_record_type *record)
{
    const int32_t count = record != nullptr && record->fields != nullptr ? record->count : 0;
    // The library's fields hold pointers and are laid out differently:
    // each is copied member by member.
    fields_.resize(count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const lea_record_field &from = record->fields[i];
        LeaField &to = fields_[i];
        to.attributeId = from.attr_id;
        to.valueType = from.value_type;
        std::memcpy(to.value, &from.value, sizeof(to.value));
        to.dictionaryId = from.dict_id;
    }
    return CreateRecord(session, fields_.data(), static_cast<int32_t>(fields_.size()));
}

Record *RecordFactory::CreateRecord(_NexalSession *session, const LeaField *fields, int32_t count)
{
    std::unique_ptr<Record> record;
    if (TarnwickEngine::Instance()->IsNEXALAuditSession(session))
        record = std::make_unique<AuditRecord>();
    else
        record = std::make_unique<Record>();

    NexalLibrary &library = NexalLibrary::Current();
    for (int32_t i = 0; i < count; ++i) {
        const char *name = library.AttributeName(session, fields[i].attributeId);
        char number[32];
        record->SetField(name != nullptr ? name : "", FieldText(session, fields[i], number));
    }
    return record.release();
}

} // namespace Tarnwick
