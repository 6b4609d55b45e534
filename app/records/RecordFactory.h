#pragma once

#include "app/engine/Singleton.h"
#include "app/library/NexalLibrary.h"
#include "app/records/Record.h"

#include <array>
#include <memory>
#include <string>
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
    // A session's attribute names by attribute id and what each stands for
    // in the line, worked out when a name is new and kept until the
    // session's dictionary gives another name for an id.
    struct SessionNames {
        _NexalSession *session = nullptr;
        // By attribute id. Never changed once made: new names go into a new
        // set, so records, which take their names from here without copying
        // and hold the set, keep theirs however long they live.
        std::shared_ptr<const std::vector<std::string>> names;
        std::vector<char> known; // by attribute id
        // The library's stamp of the names read last; while it stays, the
        // names of known ids need not be read again. 0: never trusted.
        uint64_t stamp = 0;
        std::vector<FieldKey> keys; // by attribute id
        // The attribute ids of the last record in arrival order, and the
        // places of its fields in the line's order; records of a log mostly
        // repeat one another's ids, so the order is sorted once for them.
        // Empty when the keys were worked out again.
        std::vector<int32_t> layout;
        std::vector<uint32_t> lineOrder;
    };

    SessionNames &NamesOf(_NexalSession *session);
    // Makes the keys of every field of the record current; true when the
    // names changed and the keys were worked out again.
    // sameLayout: the record has the ids of the last one in the same order,
    // whose names are all known then.
    bool Resolve(SessionNames &table, _NexalSession *session, const LeaField *fields, int32_t count,
                 bool sameLayout);
    // True when the record has the attribute ids of the kept layout, in its
    // order.
    static bool SameLayout(const SessionNames &table, const LeaField *fields, int32_t count);
    // The places of the record's fields in the line's order: by the rank of
    // their names, in arrival order within a name. Null when a field has no
    // attribute id, which leaves the fields in arrival order.
    static const uint32_t *LineOrder(SessionNames &table, const LeaField *fields, int32_t count,
                                     bool sameLayout);

    // The fields of the record being built, kept from one record to the next.
    std::vector<LeaField> fields_;
    // The daemon reads two sessions at a time; a session not among these
    // takes the place of the one taken longest ago, so that reconnecting
    // does not pile tables up. Keys point into their table: it never moves.
    std::array<SessionNames, 4> sessions_;
    size_t nextSession_ = 0;
};

} // namespace Tarnwick
