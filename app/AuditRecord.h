#pragma once

#include "app/Record.h"

namespace Tarnwick {

// A record of the audit log: its action reads "audit/" and the action.
class AuditRecord : public Record {
public:
    void SetField(std::string_view name, std::string_view text) override;
};

} // namespace Tarnwick
