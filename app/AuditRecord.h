#pragma once

#include "app/Record.h"

namespace Tarnwick {

// A record of the audit log: its action reads "audit/" and the action.
class AuditRecord : public Record {
public:
    void SetField(const std::string &name, const std::string &text) override;
};

} // namespace Tarnwick
