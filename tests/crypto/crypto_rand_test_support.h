// The random generator under test: a fresh registry and state-file
// directory, no system commands (VELT_PACKAGE_CLASS), a fixed external
// entropy hook that counts its calls, debug lines captured, and the
// generator's process-wide and per-thread state put back afterwards.
//
// The hook alone credits 12800 a collection, far below the 256000 a reseed
// needs, so tests that want a seeded generator store a 1024-byte seed first
// (credit 500 a byte).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "crypto/crypto_lines_test_support.h"
#include "crypto/crypto_registry_test_support.h"
#include "crypto/crypto_test_support.h"
#include "crypto/rand/fwrand.h"
#include "crypto/rand/internal/rand_test_seam.h"
#include "crypto/rand/rand_store.h"

class RandTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        const char *velt = getenv("VELT_PACKAGE_CLASS");
        had_velt_ = velt != nullptr;
        saved_velt_ = velt ? velt : "";
        setenv("VELT_PACKAGE_CLASS", "test", 1);
        hvprng__forget_state_file();
        hvprng__reset_thread();
        hook_calls = 0;
        fwrand_sethook(fixed_hook);
        lines = std::make_unique<DebugLines>();
    }
    void TearDown() override
    {
        lines.reset();
        fwrand_sethook(nullptr);
        hvprng__remove_ssl_rand_methods();
        hvprng__reset_thread();
        hvprng__forget_state_file();
        if (had_velt_)
            setenv("VELT_PACKAGE_CLASS", saved_velt_.c_str(), 1);
        else
            unsetenv("VELT_PACKAGE_CLASS");
        RegistryTest::TearDown();
    }

    // State-file mode in the test's directory; the result of the start.
    int start_state_file_mode() { return hvprng_nexal_initialize(state_dir.path().c_str(), nullptr, 0); }
    // A stored seed of 1024 bytes: enough credit for a reseed.
    static void store_big_seed()
    {
        Bytes seed = counting(7, 1024);
        if (is_nexal())
            hvprng_nexal_seed_from_buf(seed.data(), 1024);
        else
            fwprng_registry_write_seed(seed.data(), 1024);
    }
    static Bytes draw(int len)
    {
        Bytes bytes(static_cast<size_t>(len));
        if (fwrand_gen(bytes.data(), len) != 0)
            bytes.clear();
        return bytes;
    }

    TempDir state_dir;
    std::unique_ptr<DebugLines> lines;
    static inline int hook_calls = 0;

private:
    static int fixed_hook(unsigned char *buf, int size)
    {
        ++hook_calls;
        for (int i = 0; i < size; ++i)
            buf[i] = static_cast<unsigned char>(i * 31 + hook_calls);
        return size;
    }

    bool had_velt_ = false;
    std::string saved_velt_;
};
