/*
 * Makes the UDP destination, opens it on the configured syslog address and port, and closes and
 * deletes it at destruction.
 */
#include "app/destination/DestinationFactory.h"

#include "app/config/ConfigManager.h"
#include "app/destination/UDPDestination.h"

namespace Tarnwick {

DestinationFactory::~DestinationFactory()
{
    if (current_ == nullptr)
        return;
    current_->Close();
    delete current_;
}

void DestinationFactory::Initialize()
{
    delete current_;
    current_ = new UDPDestination();
    const ConfigManager *config = ConfigManager::Instance();
    // When Open throws, current_ still holds it for the destructor.
    current_->Open(config->GetSyslogAddress(), static_cast<unsigned int>(config->GetSyslogPort()));
}

} // namespace Tarnwick
