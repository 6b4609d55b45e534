// The task data records: atomic reference counts, owned copies of the
// inputs, and results that hold secrets wiped before release.
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <new>

#include "crypto/keytask/internal/keytask_debug.h"
#include "crypto/keytask/internal/keytask_int.h"
#include "crypto/keytask/keytask.h"

// Each TaskData takes the next number from this counter when it is built; fetch_add keeps the
// numbers distinct across threads, starting from 0.
static std::atomic<int> next_task_id{0};
// An optional hook told of each buffer that keytask__release_secret frees; null means none. It is
// atomic so that a store on one thread and a release on another do not race.
static std::atomic<keytask__release_watch_fn> release_watch{nullptr};

void keytask__set_release_watch(keytask__release_watch_fn fn)
{
    release_watch.store(fn);
}

void keytask__release_secret(unsigned char *buf, int len)
{
    if (!buf)
        return;
    // A length of 0 or below skips the wipe, but the buffer is still passed to the watch and
    // freed. The watch sees the pointer only after the wipe and before delete[].
    if (len > 0)
        OPENSSL_cleanse(buf, static_cast<size_t>(len));
    // The watch is loaded once per call, so a new watch stored meanwhile affects only later
    // releases.
    if (keytask__release_watch_fn watch = release_watch.load())
        watch(buf, len);
    delete[] buf;
}

// An owned copy, absent for a null input or a length below 1.
static unsigned char *copy_bytes(const unsigned char *in, int len, int *copied)
{
    *copied = 0;
    // Empty input gives no copy and leaves *copied at 0.
    if (!in || len <= 0)
        return nullptr;
    auto *copy = new (std::nothrow) unsigned char[static_cast<size_t>(len)];
    // A failed allocation looks to the caller the same as empty input: null with a copied length
    // of 0.
    if (!copy)
        return nullptr;
    memcpy(copy, in, static_cast<size_t>(len));
    *copied = len;
    return copy;
}

TaskData::TaskData() : task_id(next_task_id.fetch_add(1)) {}

TaskData::~TaskData()
{
    delete[] err_msg;
}

void TaskData::SetErrMsg(const char *text)
{
    // Any earlier message is dropped first, so a null text leaves the record with none.
    delete[] err_msg;
    err_msg = nullptr;
    if (!text)
        return;
    // The length includes the terminator, so the copy is a complete string; if the allocation
    // fails, err_msg stays null.
    size_t len = strlen(text) + 1;
    err_msg = new (std::nothrow) char[len];
    if (err_msg)
        memcpy(err_msg, text, len);
}

void TaskData_Save(TaskData *task)
{
    if (!task)
        return;
    // Taking a reference needs no order: the taker already holds one.
    task->ref_count.fetch_add(1, std::memory_order_relaxed);
}

void TaskData_Free(TaskData *task)
{
    if (!task)
        return;
    // The release orders this holder's use of the task before the deletion
    // that another holder's last drop may run.
    int count = task->ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // For example, a lone holder sees fetch_sub return 1, so count is 0 and the task is deleted
    // below.
    if (count < 0)
        KT_DEBUG("%s: negative reference count %d", "TaskData_Free", count);
    if (count <= 0)
        delete task;
}

DHNewKeyTaskData::DHNewKeyTaskData(const char *group_name, int bits) : priv_bits(bits)
{
    // A null name, or a failed allocation, leaves the group copy absent.
    if (group_name) {
        size_t len = strlen(group_name) + 1;
        group = new (std::nothrow) char[len];
        if (group)
            memcpy(group, group_name, len);
    }
}

DHNewKeyTaskData::~DHNewKeyTaskData()
{
    delete[] group;
}

void DHNewKeyTaskData::SetKey(fwPubKey *key)
{
    // The record takes its own reference on the key. Assigning to new_key makes its owner release
    // any key it held before.
    new_key = fwSharePKobj(key);
}

DHDeriveKeyTaskData::DHDeriveKeyTaskData(fwPubKey *k, fwPKop_type m, const unsigned char *p, int len)
    : key(fwSharePKobj(k)), mode(m)
{
    // The peer value is an owned copy; it is null with peer_len 0 when the input is empty.
    peer = copy_bytes(p, len, &peer_len);
}

DHDeriveKeyTaskData::~DHDeriveKeyTaskData()
{
    delete[] peer;
    // out holds the shared secret, so it goes through keytask__release_secret to be wiped and
    // reported, not just freed.
    keytask__release_secret(out, out_len);
}

RSASignKeyTaskData::RSASignKeyTaskData(fwPubKey *k, fwPKop_type m, fw_md_type d, const unsigned char *data,
                                       int len)
    : key(fwSharePKobj(k)), mode(m), md(d)
{
    in = copy_bytes(data, len, &in_len);
}

RSASignKeyTaskData::~RSASignKeyTaskData()
{
    delete[] in;
    keytask__release_secret(out, out_len);
}

RSADecryptKeyTaskData::RSADecryptKeyTaskData(fwPubKey *k, fwPKop_type m, const unsigned char *data, int len,
                                             unsigned char *o, int cap)
    : key(fwSharePKobj(k)), mode(m), out(o && cap > 0 ? o : nullptr), out_cap(o && cap > 0 ? cap : 0)
{
    in = copy_bytes(data, len, &in_len);
}

RSADecryptKeyTaskData::~RSADecryptKeyTaskData()
{
    // out belongs to the caller, so only the input copy is freed here.
    delete[] in;
}

const char *TaskRC2str(int rc)
{
    switch (rc) {
    case TASK_SUCCESS:
        return "TASK_SUCCESS";
    case TASK_INSERTED_TO_QUEUE:
        return "TASK_INSERTED_TO_QUEUE";
    case TASK_QUEUING_ERROR:
        return "TASK_QUEUING_ERROR";
    case TASK_TIMEOUT:
        return "TASK_TIMEOUT";
    case TASK_WAIT_ERROR:
        return "TASK_WAIT_ERROR";
    case TASK_BAD_INPUT:
        return "TASK_BAD_INPUT";
    case TASK_CREATION_ERROR:
        return "TASK_CREATION_ERROR";
    case TASK_DERIVING_ERROR:
        return "TASK_DERIVING_ERROR";
    case TASK_SIGNING_ERROR:
        return "TASK_SIGNING_ERROR";
    case TASK_NOT_INITIALIZED:
        return "TASK_NOT_INITIALIZED";
    case TASK_GENERAL_ERROR:
        return "TASK_GENERAL_ERROR";
    case TASK_DECRYPT_ERROR:
        return "TASK_DECRYPT_ERROR";
    // Any code not listed above, including results from other enums, maps to this text.
    default:
        return "Unknown Error";
    }
}
