#pragma once

#include "app/records/Record.h"

namespace Tarnwick {

// A record of the audit log: its action reads "audit/" and the action.
class AuditRecord : public Record {
protected:
    std::string_view ActionPrefix() const override { return "audit/"; }
};

} // namespace Tarnwick
