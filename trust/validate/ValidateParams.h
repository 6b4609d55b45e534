// The settings every certificate check is steered by: revocation modes,
// grace periods of certificates and CRLs, CRL checks and the black list.
// ValidateParams is a handle that owns its record; copies never share it.
#pragma once

class fwcert_black_list;
class ValidateParams;

class ValidateParams_imp {
public:
    // The defaults: CRL check on, OCSP off, every grace -1 (its default),
    // both CRL time checks on, no web copy, no CRL size limit, no black
    // list.
    ValidateParams_imp() = default;
    // The CRL mode and both CRL time checks are stored as 0 or 1; the OCSP
    // mode and the other values as given. The CRL size limit comes before
    // the web flag.
    ValidateParams_imp(int crl_validation, int ocsp_validation, int cert_start_grace, int cert_end_grace,
                       int crl_start_grace, int crl_end_grace, int check_this_upd, int check_next_upd,
                       int crl_size_validation, int write_crl_to_web);
    // Every field of other, with a reference on its black list.
    explicit ValidateParams_imp(const ValidateParams &other);
    ValidateParams_imp(const ValidateParams_imp &) = delete;
    ValidateParams_imp &operator=(const ValidateParams_imp &) = delete;
    // Drops the reference on the black list.
    ~ValidateParams_imp();

    // Copies every field of other, taking a reference on its black list and
    // dropping the one held before.
    void Set(const ValidateParams_imp &other);
    // Holds list (null for none) with a reference of its own, dropping the
    // one held before.
    void Set_BlackList(fwcert_black_list *list);
    // 0 stays 0, 2 stays 2, anything else is 1.
    void Set_crl_validation(int mode);
    void Set_ocsp_validation(int mode);
    // 0 stays 0, anything else is 1.
    void Set_check_this_upd(int flag);
    void Set_check_next_upd(int flag);

    // Revocation by CRL: 0 off, 1 on, 2 on with the immediate answer of
    // asynchronous checks.
    int crl_validation = 1;
    // Revocation by OCSP: 0 off, 1 or 2 on.
    int ocsp_validation = 0;
    // Seconds a certificate is taken before its notBefore; -1 for the
    // library default.
    int cert_start_grace = -1;
    // Seconds a certificate is taken after its notAfter; -1 for none.
    int cert_end_grace = -1;
    // Seconds a CRL is taken before its thisUpdate and after its
    // nextUpdate; -1 for the CRL cache's defaults.
    int crl_start_grace = -1;
    int crl_end_grace = -1;
    int check_this_upd = 1;
    int check_next_upd = 1;
    // 1: each good fetched CRL is also written to a file for the web server.
    int write_crl_to_web = 0;
    // The largest DER size of a CRL taken, in bytes; 0 for no limit.
    int crl_size_validation = 0;
    fwcert_black_list *black_list = nullptr; // one reference held
};

class ValidateParams {
public:
    ValidateParams();
    ValidateParams(int crl_validation, int ocsp_validation, int cert_start_grace, int cert_end_grace,
                   int crl_start_grace, int crl_end_grace, int check_this_upd, int check_next_upd,
                   int crl_size_validation, int write_crl_to_web);
    // A record of its own with every field of other, the black list with a
    // reference of its own.
    ValidateParams(const ValidateParams &other);
    // Adopts imp as its record (null gives the defaults).
    explicit ValidateParams(ValidateParams_imp *imp);
    // Assignment is Set, by name, so that taking the black list's reference
    // is visible where it happens.
    ValidateParams &operator=(const ValidateParams &) = delete;
    ~ValidateParams();

    int CRL_validation() const { return imp_->crl_validation; }
    int OCSP_validation() const { return imp_->ocsp_validation; }
    int Cert_start_grace() const { return imp_->cert_start_grace; }
    int Cert_end_grace() const { return imp_->cert_end_grace; }
    int Crl_start_grace() const { return imp_->crl_start_grace; }
    int Crl_end_grace() const { return imp_->crl_end_grace; }
    int Check_this_upd() const { return imp_->check_this_upd; }
    int Check_next_upd() const { return imp_->check_next_upd; }
    int Write_crl_to_web() const { return imp_->write_crl_to_web; }
    int CRL_size_validation() const { return imp_->crl_size_validation; }
    fwcert_black_list *Get_BlackList() const { return imp_->black_list; }

    void Set_crl_validation(int mode) { imp_->Set_crl_validation(mode); }
    void Set_ocsp_validation(int mode) { imp_->Set_ocsp_validation(mode); }
    void Set_check_this_upd(int flag) { imp_->Set_check_this_upd(flag); }
    void Set_check_next_upd(int flag) { imp_->Set_check_next_upd(flag); }
    void Set_cert_start_grace(int seconds) { imp_->cert_start_grace = seconds; }
    void Set_cert_end_grace(int seconds) { imp_->cert_end_grace = seconds; }
    void Set_crl_start_grace(int seconds) { imp_->crl_start_grace = seconds; }
    void Set_crl_end_grace(int seconds) { imp_->crl_end_grace = seconds; }
    void Set_write_crl_to_web(int flag) { imp_->write_crl_to_web = flag; }
    void Set_crl_size_validation(int bytes) { imp_->crl_size_validation = bytes; }
    void Set_BlackList(fwcert_black_list *list) { imp_->Set_BlackList(list); }
    void Set(const ValidateParams &other) { imp_->Set(*other.imp_); }

private:
    friend class ValidateParams_imp;

    ValidateParams_imp *imp_;
};

// The same for callers that hold settings by pointer: a new default record
// on the heap, its release (null is ignored), and a copy of every field of
// src into dst (nothing when either is null).
ValidateParams *ValidateParams_New();
void ValidateParams_Free(ValidateParams *params);
void ValidateParams_Set(ValidateParams *dst, const ValidateParams *src);
