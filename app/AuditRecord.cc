/*
 * Stores each field as Record does, prefixing only the action with "audit/".
 */
#include "app/AuditRecord.h"

namespace Tarnwick {

void AuditRecord::SetField(std::string_view name, std::string_view text)
{
    Store(name, name == "action" ? "audit/" : "", text);
}

} // namespace Tarnwick
