#pragma once

namespace Tarnwick {

// Base of every service of the daemon: one lazily created instance per
// class, reached through Instance and released with Dispose. The daemon runs
// on one thread, so no lock guards the pointer.
template <class T> class Singleton {
public:
    // The instance, created with the default constructor on first use.
    static T *Instance()
    {
        if (instance_ == nullptr)
            instance_ = new T();
        return instance_;
    }

    // Destroys the instance if there is one; a later Instance makes a new one.
    static void Dispose()
    {
        if (instance_ == nullptr)
            return;
        delete instance_;
        instance_ = nullptr;
    }

private:
    static inline T *instance_ = nullptr;
};

} // namespace Tarnwick
