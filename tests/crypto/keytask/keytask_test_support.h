// What the key-task tests share: a callback that records what it heard,
// a loop turned until a condition holds, and a key kind that notes the
// thread its signing runs in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "crypto/crypto_test_support.h"
#include "crypto/keytask/internal/keytask_int.h"
#include "crypto/keytask/keytask.h"
#include "crypto/pk/fwPubKey.h"
#include "runtime/loop/events.h"
#include "support/loop_turn.h"

// What one callback heard; the result is copied, as it is only lent.
struct KeytaskHeard {
    int calls = 0;
    int rc = 1;
    Bytes result;
    void *result_ptr = nullptr;
    int result_len = -1;
    std::string text;
    std::thread::id thread;
};

inline void record_callback(void *opaque, int rc, void *result, int result_len, const char *text)
{
    auto *heard = static_cast<KeytaskHeard *>(opaque);
    heard->calls++;
    heard->rc = rc;
    heard->result_ptr = result;
    heard->result_len = result_len;
    if (result && result_len > 0) {
        auto *bytes = static_cast<unsigned char *>(result);
        heard->result.assign(bytes, bytes + result_len);
    }
    heard->text = text ? text : "(null)";
    heard->thread = std::this_thread::get_id();
}

// Turns the loop (null: the default one) until done() holds; false when it
// still does not after many turns, so that a lost callback fails the test
// instead of hanging it.
template <typename Done> bool turn_until(fwd_env *env, Done done)
{
    for (int i = 0; i < 20000 && !done(); ++i)
        turn_loop_briefly(env);
    return done();
}

// A key whose signing gives four bytes and notes the thread it runs in.
class ThreadNotingKey : public fwPubKey_imp_vc {
public:
    explicit ThreadNotingKey(const char *name) : name_(name) {}
    int algorithm() override { return FW_PK_ALG_RSA; }
    int OK() override { return 1; }
    int Flags() override { return 0x559; }
    int Sign(fwPKop_type, fw_md_type, const unsigned char *, int, unsigned char *out, int outLen) override
    {
        if (!out)
            return 4;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        memset(out, 0x5a, static_cast<size_t>(outLen < 4 ? outLen : 4));
        return outLen < 4 ? -1 : 4;
    }
    const char *ClassName() override { return name_; }

    std::set<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_;
    }

private:
    const char *name_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
};
