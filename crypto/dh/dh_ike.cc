// IKE group numbers: display names and lookup by modulus size.
#include <string>

#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_table.h"

struct IkeName {
    int group;
    const char *name;
};

// These names come back without taking the table's lock, so a known group number gets its text
// even when no table row has that number; the pointer is to static text.
static const IkeName ike_names[] = {
    {1, "Group 1 (768 bit)"},    {2, "Group 2 (1024 bit)"},        {5, "Group 5 (1536 bit)"},
    {14, "Group 14 (2048 bit)"}, {15, "Group 15 (3072 bit)"},      {16, "Group 16 (4096 bit)"},
    {17, "Group 17 (6144 bit)"}, {18, "Group 18 (8192 bit)"},      {19, "Group 19 (256 bit)"},
    {20, "Group 20 (384 bit)"},  {51200, "Group 51200 (512 bit)"},
};

// Only the groups named for IKE count: "group14" is not one of them.
static bool ike_named(const DhGroupRow &row)
{
    // A name counts when it holds "isakmp" or "Group ". With the built-in rows, "isakmp1024"
    // matches and "skip1024" does not.
    return row.name.find("isakmp") != std::string::npos || row.name.find("Group ") != std::string::npos;
}

const char *FindIKEDHGroupByGrpNum(int group)
{
    for (const IkeName &known : ike_names)
        if (known.group == group)
            return known.name;
    if (!dh__make_table_lock() || !dh__lock_table()) {
        DH_DEBUG("FindIKEDHGroupByGrpNum: Can't lock mutex, operation failed");
        return nullptr;
    }
    const char *name = nullptr;
    for (const DhGroupRow &row : dh__rows())
        if (row.ike_group == group && ike_named(row)) {
            // The pointer is into the row's own string. It stays valid only until the loaded rows
            // are replaced or dropped.
            name = row.name.c_str();
            break;
        }
    dh__unlock_table();
    return name;
}

int FindIKEDHGroupByModSize(int bytes)
{
    if (!dh__make_table_lock() || !dh__lock_table()) {
        DH_DEBUG("FindIKEDHGroupByModSize: Can't lock mutex, operation failed");
        return -1;
    }
    int group = -1;
    for (const DhGroupRow &row : dh__rows())
        if (static_cast<int>(row.mod.size()) == bytes && ike_named(row)) {
            group = row.ike_group;
            break;
        }
    dh__unlock_table();
    return group;
}
