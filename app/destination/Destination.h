#pragma once

#include "app/records/Record.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tarnwick {

// Where formatted records go.
class Destination {
public:
    virtual ~Destination() = default;

    // Prepares the destination; raises LeaExceptionDestinationError when the
    // host cannot be used.
    virtual void Open(const std::string &host, unsigned int port) = 0;
    virtual void Close() = 0;
    // Takes the record over and delivers it; the record is deleted when the
    // call ends, delivered or not. Raises LeaExceptionDestinationError when
    // it gives the record up.
    virtual void SendRecord(std::unique_ptr<Record> record) = 0;
    // A stop was asked: from now on a record gets one try and no retries,
    // and a record whose send fails is given up at once.
    virtual void StopRetrying() = 0;
    // The records given up because of the stop: the one being retried when
    // it came and those whose one try failed after it.
    virtual uint32_t GetRecordsGivenUpAtStop() const = 0;
};

} // namespace Tarnwick
