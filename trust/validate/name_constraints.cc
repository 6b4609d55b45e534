// Checking a certificate's subject against the name constraints of the
// root CA its chain ends in.
#include "trust/validate/internal/validate_log.h"
#include "trust/validate/internal/validation_steps.h"

int fwValidateNameConstraints(const fwRootCA *root, const fwCert *cert)
{
    if (!root) {
        VALIDATE_DEBUG("fwValidateNameConstraints: no rootca");
        return fwVALIDATE_BAD_INPUT;
    }
    const fwGeneralNames *constraints = root->NameConstraints();
    if (!constraints || constraints->Count() == 0) {
        VALIDATE_TOPIC(5, "fwValidateNameConstraints: rootCA without name constraints");
        return fwVALIDATE_OK;
    }
    const fwDN *subject = cert ? cert->Subject() : nullptr;
    if (!subject) {
        VALIDATE_DEBUG("fwValidateNameConstraints: cert without subject");
        return fwVALIDATE_BAD_INPUT;
    }
    for (int i = 0; i < constraints->Count(); ++i) {
        const fwGeneralName *name = constraints->Get(i);
        // Only directory names constrain a subject; other kinds are skipped.
        const fwDN *dn = name ? name->GetDN() : nullptr;
        if (dn && subject->IsSub(*dn) == 1)
            return fwVALIDATE_OK;
    }
    VALIDATE_DEBUG("fwValidateNameConstraints: %s doesn't conform to name constraints",
                   subject->GetStr() ? subject->GetStr() : "(no text)");
    return fwVALIDATE_NAME_CONSTRAINTS;
}
