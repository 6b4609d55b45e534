// Loading the group table from configuration objects, and freeing it.
#include <algorithm>
#include <cstring>

#include "base/set/fwobj.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_table.h"

// Longest modulus or generator a group object may hold.
enum { MAX_GROUP_VALUE_BYTES = 2046 };

// The binary attribute "value" of the member object name, stored least
// significant byte first, as big-endian bytes; false when missing or empty.
static bool read_group_value(fwset *obj, const char *name, std::vector<unsigned char> &out)
{
    fwset *member = fwobj_getobj(obj, name, 0);
    if (!member) {
        DH_DEBUG("%s: Can't find attribute: %s in object", "LoadDhGroupAttr", name);
        return false;
    }
    out.resize(MAX_GROUP_VALUE_BYTES);
    int len = fwobj_getbinary(member, "value", out.data(), MAX_GROUP_VALUE_BYTES);
    if (len < 1) {
        DH_DEBUG("%s: Can't find attribute: %s in object", "LoadDhGroupAttr", name);
        return false;
    }
    out.resize(static_cast<size_t>(len));
    std::reverse(out.begin(), out.end());
    return true;
}

// Checks that the integer attribute of a size in bits, rounded up to bytes,
// matches the bytes read.
static bool size_matches(fwset *obj, const char *attr, const char *what, size_t actual)
{
    static const char who[] = "LoadDHGroup";
    int bits = 0;
    if (!fwobj_getint(obj, attr, &bits)) {
        DH_DEBUG("%s: Error in reading %s from DH group", who, attr);
        return false;
    }
    int bytes = dh_bits_to_bytes(bits);
    if (bits < 0 || static_cast<size_t>(bytes) != actual) {
        DH_DEBUG("%s: %s in DB: %d doesn't match actual %s: %d", who, what, bytes, what,
                 static_cast<int>(actual));
        return false;
    }
    return true;
}

// One group from its object; with_sizes adds the checks and fields of an
// IKE group.
static bool load_group(fwset *obj, bool with_sizes, DhGroupRow &row)
{
    static const char who[] = "LoadDHGroup";
    if (!read_group_value(obj, "mod", row.mod) || !read_group_value(obj, "root", row.gen)) {
        DH_DEBUG("%s: Failed to get modulus or generator from group", who);
        return false;
    }
    const char *name = fwobj_name(obj);
    if (!name || !*name) {
        DH_DEBUG("%s: Failed to get group name from group", who);
        return false;
    }
    row.name = name;
    if (!with_sizes)
        return true;
    if (!size_matches(obj, "modsize", "modsize", row.mod.size()) ||
        !size_matches(obj, "rootsize", "gensize", row.gen.size()))
        return false;
    if (!fwobj_getint(obj, "DH_group_number", &row.ike_group)) {
        DH_DEBUG("%s: Failed to get group number from group", who);
        return false;
    }
    if (!fwobj_getint(obj, "private_key_length", &row.priv_bits)) {
        DH_DEBUG("%s: Failed to get private key length from group", who);
        return false;
    }
    return true;
}

struct KnownGroup {
    const char *name;
    int priv_bits;
};

// The SKIP groups the library knows. The largest gets the private-key
// length of the 2048-bit IKE group, so that its keys need no length from
// elsewhere.
static const KnownGroup skip_groups[] = {{"skip512", 128}, {"skip1024", 400}, {"skip2048", 256}};
static const KnownGroup rvq_groups[] = {{"rvq512", 128}};

template <size_t N> static bool name_known(const KnownGroup (&known)[N], DhGroupRow &row)
{
    for (const KnownGroup &group : known)
        if (row.name == group.name) {
            row.priv_bits = group.priv_bits;
            return true;
        }
    return false;
}

// 1 when the object gave a row, 0 when its type is not a group type, -1 on
// failure.
static int load_object(fwset *obj, DhGroupRow &row)
{
    static const char who[] = "LoadAllDHGroups";
    const char *type = fwobj_get(obj, "type");
    if (!type)
        return 0;
    if (strcmp(type, "IKE_DH_parameters") == 0)
        return load_group(obj, true, row) ? 1 : -1;
    if (strcmp(type, "SKIP_DH_parameters") == 0) {
        if (!load_group(obj, false, row))
            return -1;
        if (!name_known(skip_groups, row)) {
            DH_DEBUG("%s: SKIP group: %s not supported", who, row.name.c_str());
            return -1;
        }
        return 1;
    }
    if (strcmp(type, "RVQ_DH_parameters") == 0) {
        if (!load_group(obj, false, row))
            return -1;
        if (!name_known(rvq_groups, row)) {
            DH_DEBUG("%s: RVQ group: %s not supported", who, row.name.c_str());
            return -1;
        }
        return 1;
    }
    return 0;
}

int LoadAllDHGroups(fwset **objs)
{
    static const char who[] = "LoadAllDHGroups";
    if (!dh__make_table_lock()) {
        DH_DEBUG("%s: Can't create mutex, operation failed", who);
        return -1;
    }
    int count = 0;
    while (objs && objs[count])
        ++count;
    if (!dh__lock_table()) {
        DH_DEBUG("%s: Can't lock mutex, operation failed", who);
        return -1;
    }
    DestroyDHP();
    DH_DEBUG("%s: creating %d groups", who, count);
    // Objects of other types are passed over rather than left as empty
    // rows: an empty row would end every lookup before the groups after it.
    auto *rows = new std::vector<DhGroupRow>;
    int rc = 0;
    for (int i = 0; i < count; ++i) {
        DhGroupRow row;
        int got = load_object(objs[i], row);
        if (got < 0) {
            rc = -1;
            break;
        }
        if (got > 0)
            rows->push_back(std::move(row));
    }
    dh__install_rows(rows);
    if (rc != 0)
        DestroyDHP();
    dh__unlock_table();
    return rc;
}

void DestroyDHP()
{
    if (!dh__make_table_lock() || !dh__lock_table())
        return;
    int count = dh__drop_loaded_rows();
    if (count >= 0)
        DH_DEBUG("DestroyDHP: destroyed %d groups", count);
    dh__unlock_table();
}
