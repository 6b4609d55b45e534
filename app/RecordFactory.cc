#include "app/RecordFactory.h"

#include "app/AuditRecord.h"
#include "app/TarnwickEngine.h"

#include "lea/client/lea_client.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>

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

static std::string ProtocolText(const LeaField &field)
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

// The field's text; a value without a text form gives an empty text.
static void FieldText(_NexalSession *session, const LeaField &field, std::string &text)
{
    char number[32];
    switch (field.valueType) {
    case LeaIPv4Address:
        std::snprintf(number, sizeof(number), "%d.%d.%d.%d", field.value[0], field.value[1], field.value[2],
                      field.value[3]);
        text = number;
        return;
    case LeaProtocol:
        text = ProtocolText(field);
        return;
    case LeaTime:
        std::snprintf(number, sizeof(number), "%d", FirstInt(field));
        text = number;
        return;
    case LeaPort:
    case LeaPortOther: {
        uint16_t port;
        std::memcpy(&port, field.value, sizeof(port));
        std::snprintf(number, sizeof(number), "%d", ntohs(port));
        text = number;
        return;
    }
    default: {
        const char *resolved = NexalLibrary::Current().ResolveField(session, field);
        text = resolved != nullptr ? resolved : "";
        return;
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
        const std::string nameText = name != nullptr ? name : "";
        std::string text;
        FieldText(session, fields[i], text);
        record->SetField(nameText, text);
    }
    return record.release();
}

} // namespace Tarnwick
