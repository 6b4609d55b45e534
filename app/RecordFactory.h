#pragma once

#include "app/NexalLibrary.h"
#include "app/Record.h"
#include "app/Singleton.h"

namespace Tarnwick {

// Turns the fields of a LEA record into a Record: an AuditRecord for the
// audit-log session, a Record otherwise.
class RecordFactory : public Singleton<RecordFactory> {
public:
    // A new record that the caller owns. A field that the session's
    // dictionary does not name, or whose value has no text, is left out.
    Record *CreateRecord(_NexalSession *session, const LeaField *fields, int32_t count);
};

} // namespace Tarnwick
