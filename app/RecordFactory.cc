#include "app/RecordFactory.h"

#include "app/AuditRecord.h"
#include "app/TarnwickEngine.h"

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

// The field's text, or false when the library gives none.
static bool FieldText(_NexalSession *session, const LeaField &field, std::string &text)
{
    char number[32];
    switch (field.valueType) {
    case LeaIPv4Address:
        std::snprintf(number, sizeof(number), "%d.%d.%d.%d", field.value[0], field.value[1], field.value[2],
                      field.value[3]);
        text = number;
        return true;
    case LeaProtocol:
        text = ProtocolText(field);
        return true;
    case LeaTime:
        std::snprintf(number, sizeof(number), "%d", FirstInt(field));
        text = number;
        return true;
    case LeaPort:
    case LeaPortOther: {
        uint16_t port;
        std::memcpy(&port, field.value, sizeof(port));
        std::snprintf(number, sizeof(number), "%d", ntohs(port));
        text = number;
        return true;
    }
    default: {
        const char *resolved = NexalLibrary::Current().ResolveField(session, field);
        if (resolved == nullptr)
            return false;
        text = resolved;
        return true;
    }
    }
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
        if (name == nullptr)
            continue;
        const std::string nameText = name;
        std::string text;
        if (!FieldText(session, fields[i], text))
            continue;
        record->SetField(nameText, text);
    }
    return record.release();
}

} // namespace Tarnwick
