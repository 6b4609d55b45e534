#include "app/NexalLibrary.h"

namespace Tarnwick {

// The library calls as they stand while the session and LEA layers are not
// linked into the daemon: the environment is refused without an error code
// (so the daemon ends with the library-failure exit code after showing its
// configuration), and every other call has nothing to act on.
class NexalLibraryAbsent : public NexalLibrary {
public:
    int32_t GetSdkVersion() override { return 0; }
    int32_t Errno() override { return NoError; }

    const char *ErrnoText(int32_t code) override
    {
        // A refusal without a code is reported as UnknownError; no other
        // code can arise here.
        return code == UnknownError ? "Unknown Error" : nullptr;
    }

    _NexalEnv *Init(const char *, const char *) override { return nullptr; }
    _NexalEntity *InitClientEntity(_NexalEnv *) override { return nullptr; }

    _NexalEntity *InitServerEntity(_NexalEnv *, uint16_t, uint16_t, uint32_t, int32_t, const char *) override
    {
        return nullptr;
    }

    _NexalSession *NewSuspendedSession(_NexalEntity *, _NexalEntity *, const char *, int32_t) override
    {
        return nullptr;
    }

    void ResumeSession(_NexalSession *) override {}
    void StartKeepAlive(_NexalSession *, int32_t) override {}
    void MainLoop(_NexalEnv *) override {}
    void Schedule(_NexalEnv *, uint32_t, NexalTimerCallback, void *) override {}
    void Deschedule(_NexalEnv *, NexalTimerCallback, void *) override {}
    void DestroyEntity(_NexalEntity *) override {}
    void DestroyEnvironment(_NexalEnv *) override {}
    const char *AttributeName(_NexalSession *, int32_t) override { return nullptr; }
    const char *ResolveField(_NexalSession *, const LeaField &) override { return nullptr; }
};

NexalLibrary *NexalLibrary::CreateDefault()
{
    static NexalLibraryAbsent absent;
    return &absent;
}

} // namespace Tarnwick
