#pragma once

#include "app/records/Record.h"

namespace Tarnwick {

// Owns one record and deletes it when the guard goes out of scope, also when
// an exception passes.
class RecordGuard {
public:
    explicit RecordGuard(Record *record);
    virtual ~RecordGuard();

    RecordGuard(const RecordGuard &) = delete;
    RecordGuard &operator=(const RecordGuard &) = delete;

    Record *operator->() { return record_; }
    const Record *operator->() const { return record_; }

private:
    Record *record_;
};

} // namespace Tarnwick
