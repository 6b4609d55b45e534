/*
 * Owns one record from construction and deletes it when the guard is destroyed.
 */
#include "app/records/RecordGuard.h"

namespace Tarnwick {

RecordGuard::RecordGuard(Record *record) : record_(record) {}

RecordGuard::~RecordGuard()
{
    // Record's own operator delete may keep this block for the next record.
    delete record_;
}

} // namespace Tarnwick
