#pragma once

#include "app/destination/Destination.h"
#include "app/engine/Singleton.h"

namespace Tarnwick {

// Creates and owns the one destination of the daemon: the UDP destination
// to the configured syslog server.
class DestinationFactory : public Singleton<DestinationFactory> {
public:
    virtual ~DestinationFactory();

    // Creates and opens the destination; its exception passes through.
    void Initialize();
    Destination *GetCurrentDestination() { return current_; }

private:
    Destination *current_ = nullptr;
};

} // namespace Tarnwick
