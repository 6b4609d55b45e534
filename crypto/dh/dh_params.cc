// fwDhParams: a copy of one named group of the table.
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_table.h"

// These fields are copied from a table row under the lock, so the object stays usable after the
// table is replaced or dropped.
class fwDhParams_imp {
public:
    std::vector<unsigned char> mod;
    std::vector<unsigned char> gen;
    int priv_bits = 0;
    bool ok = false;
    std::string name;
};

fwDhParams::fwDhParams(const char *name, int priv_bits) : imp_(new fwDhParams_imp)
{
    static const char who[] = "fwDhParams_imp::fwDhParams_imp";
    if (!dh__make_table_lock()) {
        DH_DEBUG("%s: Can't create mutex or DHP, DHP was not initialized, can't create new DHParams.", who);
        return;
    }
    if (!dh__lock_table()) {
        DH_DEBUG("%s: Can't lock mutex, operation failed", who);
        return;
    }
    const DhGroupRow *row = dh__find_row(name);
    if (row) {
        imp_->mod = row->mod;
        imp_->gen = row->gen;
        // A priv_bits of 0 takes the row's length. For example, ("isakmp1024", 0) gets 192, while
        // ("isakmp1024", 300) keeps 300.
        imp_->priv_bits = priv_bits != 0 ? priv_bits : row->priv_bits;
        imp_->name = row->name;
    }
    // When the unlock fails, the constructor returns before ok is set. The object then reports not
    // OK even though a found row's fields were already copied.
    if (!dh__unlock_table()) {
        DH_DEBUG(row ? "%s: Can't Unlock mutex, operation failed"
                     : "%s: Can't Unlock mutex, operation failed (1)",
                 who);
        return;
    }
    // OK only when the name matched a row of the table in force, which is either the built-in rows
    // or the loaded rows.
    imp_->ok = row != nullptr;
    if (!row)
        DH_DEBUG("%s: unknown group %s", who, name ? name : "(null)");
}

fwDhParams::~fwDhParams()
{
    delete imp_;
}

const unsigned char *fwDhParams::Mod() const
{
    return imp_->mod.data();
}

int fwDhParams::ModLen() const
{
    return static_cast<int>(imp_->mod.size());
}

const unsigned char *fwDhParams::Gen() const
{
    return imp_->gen.data();
}

int fwDhParams::GenLen() const
{
    return static_cast<int>(imp_->gen.size());
}

int fwDhParams::PrivBits() const
{
    return imp_->priv_bits;
}

bool fwDhParams::OK() const
{
    return imp_->ok;
}

const char *fwDhParams::Name() const
{
    // When no row matched, the name is an empty string.
    return imp_->name.c_str();
}

void fwDhParams::Herror() const
{
    // Nothing is printed unless herror__gate allows it.
    if (!herror__gate())
        return;
    if (!OK()) {
        DH_DEBUG("fwDhParams: not OK");
        return;
    }
    DH_DEBUG("fwDhParams: group %s, %d private-key bits, modulus %d bytes, generator %d bytes", Name(),
             PrivBits(), ModLen(), GenLen());
}
