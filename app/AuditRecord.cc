#include "app/AuditRecord.h"

namespace Tarnwick {

void AuditRecord::SetField(const std::string &name, const std::string &text)
{
    if (name == "action")
        Record::SetField(name, "audit/" + text);
    else
        Record::SetField(name, text);
}

} // namespace Tarnwick
