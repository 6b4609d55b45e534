#pragma once

#include "app/NexalLibrary.h"
#include "app/Record.h"
#include "app/Singleton.h"

#include <vector>

struct lea_record_type;

namespace Tarnwick {

// Turns the fields of a LEA record into a Record: an AuditRecord for the
// audit-log session, a Record otherwise.
class RecordFactory : public Singleton<RecordFactory> {
public:
    // A new record that the caller owns, from a record as the LEA client
    // delivers it; the fields are only read during the call.
    Record *CreateRecord(_NexalSession *session, const lea_record_type *record);
    // The same from fields in the application's form. A field that the
    // session's dictionary does not name has an empty name, and a value
    // without a text form an empty text.
    Record *CreateRecord(_NexalSession *session, const LeaField *fields, int32_t count);

private:
    // The fields of the record being built, kept from one record to the next.
    std::vector<LeaField> fields_;
};

} // namespace Tarnwick
