// The black list's public handle: reference counting over its storage.
#include "trust/blacklist/fwcert_black_list.h"
#include "trust/blacklist/fwcert_black_list_imp.h"
#include "trust/validate/internal/validate_log.h"

fwcert_black_list::fwcert_black_list(int size) : imp_(new fwcert_black_list_imp(size)) {}

fwcert_black_list::~fwcert_black_list() = default;

int fwcert_black_list::save(fwcert_black_list *list)
{
    return list ? list->imp_->IncRef() : -2;
}

int fwcert_black_list::free(fwcert_black_list *list)
{
    if (!list)
        return 0;
    int count = list->imp_->DecRef();
    // The creator's own reference counts too, so the list goes only when no
    // one holds it; going at 1 would leave the creator, or the last holder,
    // with a destroyed list.
    if (count <= 0) {
        VALIDATE_TOPIC(5, "%s: deleting black_list: %p reference count: %d", "fwcert_black_list::free",
                       static_cast<void *>(list), count);
        delete list;
    }
    return count;
}

int fwcert_black_list::IsExist(const fwCert *cert) const
{
    return imp_->IsExist(cert);
}

int fwcert_black_list::Add(const fwAsnInt &serial)
{
    return imp_->Add(serial);
}

int fwcert_black_list::AddFromString(const fwString &text)
{
    return imp_->AddFromString(text);
}

int fwcert_black_list::Size() const
{
    return imp_->Size();
}

int fwcert_black_list::Diff(const fwcert_black_list *a, const fwcert_black_list *b)
{
    return fwcert_black_list_imp::Diff(a ? a->imp_.get() : nullptr, b ? b->imp_.get() : nullptr);
}
