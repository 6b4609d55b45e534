// Validation settings: the record's constructors and its normalising
// setters, the handle over it and the entries for callers by pointer.
#include "trust/blacklist/fwcert_black_list.h"
#include "trust/validate/ValidateParams.h"

namespace {

// The revocation modes keep 0 and 2 and read any other value as on.
int mode_of(int mode)
{
    // Traced: mode_of(0) gives 0, mode_of(2) gives 2, and mode_of(7) or mode_of(-1) give 1.
    return mode == 0 || mode == 2 ? mode : 1;
}

// Any nonzero value becomes 1, so a flag stored through it is only ever 0 or 1; flag_of(-3) gives
// 1.
int flag_of(int flag)
{
    return flag ? 1 : 0;
}

} // namespace

// Only crl_validation, check_this_upd and check_next_upd pass through flag_of and become 0 or 1;
// the other arguments are stored as given, and this constructor sets no black list.
ValidateParams_imp::ValidateParams_imp(int crl_validation, int ocsp_validation, int cert_start_grace,
                                       int cert_end_grace, int crl_start_grace, int crl_end_grace,
                                       int check_this_upd, int check_next_upd, int crl_size_validation,
                                       int write_crl_to_web)
    : crl_validation(flag_of(crl_validation)), ocsp_validation(ocsp_validation),
      cert_start_grace(cert_start_grace), cert_end_grace(cert_end_grace), crl_start_grace(crl_start_grace),
      crl_end_grace(crl_end_grace), check_this_upd(flag_of(check_this_upd)),
      check_next_upd(flag_of(check_next_upd)), write_crl_to_web(write_crl_to_web),
      crl_size_validation(crl_size_validation)
{}

// Copies every setting of the other handle's record through Set, which also takes this record's
// own reference on that black list.
ValidateParams_imp::ValidateParams_imp(const ValidateParams &other)
{
    Set(*other.imp_);
}

// Releases the reference on the black list that Set_BlackList took for this record.
ValidateParams_imp::~ValidateParams_imp()
{
    fwcert_black_list::free(black_list);
}

// The black list goes through Set_BlackList rather than a plain assignment, so each record holds
// its own reference and each destructor releases only its own.
void ValidateParams_imp::Set(const ValidateParams_imp &other)
{
    crl_validation = other.crl_validation;
    ocsp_validation = other.ocsp_validation;
    cert_start_grace = other.cert_start_grace;
    cert_end_grace = other.cert_end_grace;
    crl_start_grace = other.crl_start_grace;
    crl_end_grace = other.crl_end_grace;
    check_this_upd = other.check_this_upd;
    check_next_upd = other.check_next_upd;
    write_crl_to_web = other.write_crl_to_web;
    crl_size_validation = other.crl_size_validation;
    Set_BlackList(other.black_list);
}

void ValidateParams_imp::Set_BlackList(fwcert_black_list *list)
{
    // The new reference is taken before the old one goes, so setting the
    // list already held never lets its count reach 0 in between.
    fwcert_black_list::save(list);
    fwcert_black_list::free(black_list);
    black_list = list;
}

// A mode of 3 is stored as 1, while 0 and 2 are kept.
void ValidateParams_imp::Set_crl_validation(int mode)
{
    crl_validation = mode_of(mode);
}

void ValidateParams_imp::Set_ocsp_validation(int mode)
{
    ocsp_validation = mode_of(mode);
}

// Both update checks are stored as 0 or 1 only.
void ValidateParams_imp::Set_check_this_upd(int flag)
{
    check_this_upd = flag_of(flag);
}

void ValidateParams_imp::Set_check_next_upd(int flag)
{
    check_next_upd = flag_of(flag);
}

// Each constructor gives the handle its own record, which the destructor deletes.
ValidateParams::ValidateParams() : imp_(new ValidateParams_imp) {}

ValidateParams::ValidateParams(int crl_validation, int ocsp_validation, int cert_start_grace,
                               int cert_end_grace, int crl_start_grace, int crl_end_grace, int check_this_upd,
                               int check_next_upd, int crl_size_validation, int write_crl_to_web)
    : imp_(new ValidateParams_imp(crl_validation, ocsp_validation, cert_start_grace, cert_end_grace,
                                  crl_start_grace, crl_end_grace, check_this_upd, check_next_upd,
                                  crl_size_validation, write_crl_to_web))
{}

// The settings are copied into a new record, so a later setter on either handle does not reach the
// other; only the black list is shared, by reference.
ValidateParams::ValidateParams(const ValidateParams &other) : imp_(new ValidateParams_imp(other)) {}

// Takes ownership of imp; null gets a fresh default record, so imp_ is never null.
ValidateParams::ValidateParams(ValidateParams_imp *imp) : imp_(imp ? imp : new ValidateParams_imp) {}

ValidateParams::~ValidateParams()
{
    delete imp_;
}

// Entries for callers that hold the settings by pointer; each ValidateParams_New is paired with
// one ValidateParams_Free.
ValidateParams *ValidateParams_New()
{
    return new ValidateParams;
}

void ValidateParams_Free(ValidateParams *params)
{
    delete params;
}

// Does nothing when either pointer is null.
void ValidateParams_Set(ValidateParams *dst, const ValidateParams *src)
{
    if (dst && src)
        dst->Set(*src);
}
