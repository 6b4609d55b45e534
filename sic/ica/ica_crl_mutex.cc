// The lock over revocation-list files.
#include "base/debug/debug_gate.h"
#include "runtime/thread/mt_mutex.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/ica/sic_ica.h"

// Destroyed with the process's other static objects, and the lock with it.
static CRL_mutex owner;

MtMutex *CRL_mutex::Get()
{
    MtBeginCS();
    if (!owner.mutex_) {
        // In-process only: the name is for this process's own diagnostics.
        owner.mutex_ = MtMutexCreateInPathWithName("fwca_crl_mutex", nullptr, 0);
        if (!owner.mutex_)
            ICA_DEBUG("CRL_mutex: failed to create mutex");
    }
    MtEndCS();
    return owner.mutex_;
}

CRL_mutex::~CRL_mutex()
{
    if (mutex_)
        MtMutexDestroy(mutex_);
    mutex_ = nullptr;
}
