// Key tasks: an expensive private-key operation (RSA signing or decryption,
// DH key creation or derivation) described by a task data record, run
// either by the worker pool or by a scheduled call on the event loop, and
// answered through a completion routine on the loop's thread.
#pragma once

#include <atomic>

#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPKobj.h"
#include "crypto/pk/fwPubKey.h"

// Results of a key task and of queueing one.
enum hvTaskRC : int {
    TASK_SUCCESS = 0,
    TASK_INSERTED_TO_QUEUE = 1,
    TASK_QUEUING_ERROR = -1000,
    TASK_TIMEOUT = -999,
    TASK_WAIT_ERROR = -998,
    TASK_BAD_INPUT = -997,
    TASK_CREATION_ERROR = -996,
    TASK_DERIVING_ERROR = -995,
    TASK_SIGNING_ERROR = -994,
    TASK_NOT_INITIALIZED = -993,
    TASK_GENERAL_ERROR = -992,
    TASK_DECRYPT_ERROR = -991,
};

enum : int {
    TASK_TYPE_DH_NEW_KEY = 1,
    TASK_TYPE_DH_DERIVE = 2,
    TASK_TYPE_RSA_SIGN = 3,
    TASK_TYPE_RSA_DECRYPT = 4,
};

// What one task needs and what it produced. Reference-counted: the starter
// holds one reference and each KeyTask one more; the last TaskData_Free
// destroys it. The count is atomic, so the starter's thread and the worker
// threads may take and drop references at once. Result buffers hold
// secrets and are wiped before they are freed.
class TaskData {
public:
    TaskData();
    virtual ~TaskData();
    TaskData(const TaskData &) = delete;
    TaskData &operator=(const TaskData &) = delete;
    virtual int TaskType() = 0;

    // Replaces the error text with a copy; null clears it.
    void SetErrMsg(const char *text);

    char *err_msg = nullptr;
    hvTaskRC rc = TASK_SUCCESS;
    int task_id;
    std::atomic<int> ref_count{1};
};

class DHNewKeyTaskData : public TaskData {
public:
    DHNewKeyTaskData(const char *group, int priv_bits);
    ~DHNewKeyTaskData() override;
    int TaskType() override { return TASK_TYPE_DH_NEW_KEY; }
    // Releases a previous key and keeps this one with one more reference.
    void SetKey(fwPubKey *key);

    char *group = nullptr;
    int priv_bits;
    // Passes to the completion's callback, which then owns it.
    fwPKobjPtr<fwPubKey> new_key;
};

class DHDeriveKeyTaskData : public TaskData {
public:
    DHDeriveKeyTaskData(fwPubKey *key, fwPKop_type mode, const unsigned char *peer, int peer_len);
    ~DHDeriveKeyTaskData() override;
    int TaskType() override { return TASK_TYPE_DH_DERIVE; }

    fwPKobjPtr<fwPubKey> key;
    fwPKop_type mode;
    unsigned char *peer = nullptr;
    int peer_len = 0;
    // The shared secret: lent to the callback, wiped and freed after it.
    unsigned char *out = nullptr;
    int out_len = 0;
};

class RSASignKeyTaskData : public TaskData {
public:
    RSASignKeyTaskData(fwPubKey *key, fwPKop_type mode, fw_md_type md, const unsigned char *in, int in_len);
    ~RSASignKeyTaskData() override;
    int TaskType() override { return TASK_TYPE_RSA_SIGN; }

    fwPKobjPtr<fwPubKey> key;
    fwPKop_type mode;
    fw_md_type md;
    unsigned char *in = nullptr;
    int in_len = 0;
    // The signature: lent to the callback, wiped and freed after it.
    unsigned char *out = nullptr;
    int out_len = 0;
};

// Decrypts into the caller's buffer, which must stay valid until the task
// has completed.
class RSADecryptKeyTaskData : public TaskData {
public:
    RSADecryptKeyTaskData(fwPubKey *key, fwPKop_type mode, const unsigned char *in, int in_len,
                          unsigned char *out, int out_cap);
    ~RSADecryptKeyTaskData() override;
    int TaskType() override { return TASK_TYPE_RSA_DECRYPT; }

    fwPKobjPtr<fwPubKey> key;
    fwPKop_type mode;
    unsigned char *in = nullptr;
    int in_len = 0;
    // The caller's buffer and its capacity, both cleared when either is
    // missing.
    unsigned char *out;
    int out_cap;
    int out_len = 0;
};

// One more reference; null is ignored.
void TaskData_Save(TaskData *task);
// One reference less; the last one destroys the task data.
void TaskData_Free(TaskData *task);

// Called on the loop's thread with (task data, opaque, result, result length).
typedef void (*KeyTaskCompletion)(TaskData *task, void *opaque, void *result, int result_len);

// Queues the task for the pool, or schedules it on the default event
// environment; 1, or a negative hvTaskRC. The time-out is in milliseconds
// (-1: none).
int KeyTask_QueueRequest(TaskData *task, KeyTaskCompletion completion, void *opaque, int timeout);

struct fwd_env;
// Creates the worker pool on the environment when the configuration asks
// for worker threads; KeyTaskMngmnt_reconf sets its thread count again.
void KeyTaskMngmnt_init(fwd_env *env);
void KeyTaskMngmnt_reconf();

// The text of a result code; "Unknown Error" for codes without one.
const char *TaskRC2str(int rc);
