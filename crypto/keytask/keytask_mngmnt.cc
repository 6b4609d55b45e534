// The worker pool behind the key tasks, its thread count, and the queueing
// of a task to the pool or to the main thread.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <unistd.h>

#include "crypto/dh/hvSDH.h"
#include "crypto/keytask/internal/keytask_debug.h"
#include "crypto/keytask/internal/keytask_int.h"
#include "crypto/keytask/key_task.h"
#include "runtime/loop/events.h"
#include "runtime/os/os_sysinfo.h"
#include "runtime/registry/hvxreg.h"
#include "runtime/worker/RTComm.h"

namespace {

// Idle time-out handed to the pool, in milliseconds: 600000 is ten minutes.
constexpr int kIdleTimeoutMs = 600000;
constexpr char kNoThreads[] = "All keys operations will be done synchronically.";
constexpr char kCannotDo[] = "The key operation cannot be done.";

void stop_pool(RTComm *comm, void *data);

// The pool and the bridge it runs on. At exit a pool that still exists is
// stopped, and both go once the bridge's loop has ended.
struct hvKeyTaskManager {
    RTApc *apc = nullptr;
    RTComm *comm = nullptr;
    ~hvKeyTaskManager()
    {
        if (apc && comm)
            RTComm_stop(comm, stop_pool, this);
    }
};

hvKeyTaskManager manager;
// Set while no worker threads exist; the environment as the pool's
// creation found it.
bool no_worker_threads = true;
fwd_env *pool_env = nullptr;

// The pool is deleted before the bridge it was built on is destroyed; clearing the pointers makes
// keytask__apc return null afterwards, while no_worker_threads stays false.
void stop_pool(RTComm *comm, void *data)
{
    auto *m = static_cast<hvKeyTaskManager *>(data);
    delete m->apc;
    m->apc = nullptr;
    m->comm = nullptr;
    RTComm_destroy(comm);
}

// The thread flag from the registry, when it holds a 32-bit number there.
bool registry_flag(int *flag)
{
    registry_entry *root = HvxRegGlobalEntry_HKEY_LOCAL_MACHINE();
    registry_entry *key = nullptr;
    if (!root || HvxRegCreateKey(root, "SOFTWARE\\Halvorn\\Encryption", &key) != 0)
        return false;
    int type = 0;
    uint32_t value = 0;
    int length = sizeof value;
    // Only a value of DWORD type and exactly four bytes counts as found.
    bool found = HvxRegQueryValueEx(key, "NumberOfThreads", nullptr, &type, &value, &length) == 0 &&
                 type == HVXREG_DWORD && length == static_cast<int>(sizeof value);
    HvxRegCloseKey(key);
    if (found)
        *flag = static_cast<int32_t>(value);
    return found;
}

int threads_by_processors()
{
    static const char me[] = "ThreadsNumByNumOfCPUsAndPKCS11Modules";
    int count = 0;
    // A failed count or a single CPU gives no threads; otherwise one fewer than the processors,
    // e.g. 8 processors give 7 workers.
    if (!HvGetProcessorCount(&count) || count == 1) {
        KT_DEBUG("%s: Does not create threads only one CPU.", me);
        return 0;
    }
    if (count <= 0) {
        KT_DEBUG("%s: Does not create threads - not positive num_of_threads.", me);
        return 0;
    }
    KT_DEBUG("%s: More then one CPU / PKCS#11 modules, will create %d working threads.", me, count - 1);
    return count - 1;
}

} // namespace

// The registry flag wins; only without it is KEYTASK_MT read, and only with neither is the
// processor count used. A registry value of 0 gives 0 even when KEYTASK_MT is set, and a
// non-numeric KEYTASK_MT such as "abc" parses to 0, so tasks run on the main thread.
int keytask__num_of_threads()
{
    static const char me[] = "GetNumOfThreads";
    int flag = 0;
    if (registry_flag(&flag)) {
        KT_DEBUG("%s: found the thread flag in the registry. flag = %d.", me, flag);
    } else {
        const char *env = getenv("KEYTASK_MT");
        if (!env || !*env)
            return threads_by_processors();
        flag = static_cast<int>(strtol(env, nullptr, 10));
        KT_DEBUG("%s: found the thread flag in the environment. flag = %d.", me, flag);
    }
    if (flag <= 0) {
        KT_DEBUG("%s: thread flag is zero, all key operations will be done in the main thread.", me);
        return 0;
    }
    KT_DEBUG("%s: Will create %d threads (due to the thread flag).", me, flag);
    return flag;
}

RTApc *keytask__apc()
{
    return manager.apc;
}

// Unlike stop_pool, this destroys both directly on the calling thread and also resets the
// environment and the no-thread flag.
void keytask__teardown()
{
    delete manager.apc;
    if (manager.comm)
        RTComm_destroy(manager.comm);
    manager.apc = nullptr;
    manager.comm = nullptr;
    pool_env = nullptr;
    no_worker_threads = true;
}

void KeyTaskMngmnt_init(fwd_env *env)
{
    static const char me[] = "KeyTaskMngmnt_init";
    KT_DEBUG("%s: Entering.", me);
    int threads = keytask__num_of_threads();
    if (threads == 0) {
        KT_DEBUG("%s: Will not create working threads. %s", me, kNoThreads);
        return;
    }
    // Cleared before the pool exists and set again below when creating it fails, so a failed init
    // leaves every task on the main thread.
    no_worker_threads = false;
    KT_DEBUG("%s: set %d working threads.", me, threads);
    // The pool's threads take and drop key references too; the counts are
    // atomic, and the class-wide key lock is made here for callers that
    // lock it around more than a count.
    fwPKobj::UseMutex();
    const char *problem = nullptr;
    RTComm *comm = RTComm_create(env, nullptr);
    RTApc *apc = nullptr;
    if (!comm) {
        problem = "Internal problem, failed to create RTComm.";
    } else {
        apc = new (std::nothrow) RTApc(comm, threads, kIdleTimeoutMs);
        // An allocated pool that reports itself unusable is treated like a failed allocation.
        if (!apc || !apc->usable())
            problem = "Internal problem, failed to create RTApc.";
        else if (RTComm_start(comm) != 1)
            problem = "Internal problem, failed to start RTComm.";
    }
    // Whatever was made is released, and nothing is stored in the manager.
    if (problem) {
        KT_ERROR("%s: %s %s", me, problem, kNoThreads);
        delete apc;
        if (comm)
            RTComm_destroy(comm);
        no_worker_threads = true;
        return;
    }
    manager.apc = apc;
    manager.comm = comm;
    pool_env = env;
}

void KeyTaskMngmnt_reconf()
{
    static const char me[] = "KeyTaskMngmnt_reconf";
    KT_DEBUG("%s: Entering.", me);
    // A pool is only ever made by KeyTaskMngmnt_init, so reconfiguring without one changes
    // nothing.
    if (!manager.apc) {
        KT_DEBUG("%s: There are no working threads, all key operations willbe done on the main thread", me);
        return;
    }
    int threads = keytask__num_of_threads();
    if (threads == 0) {
        KT_DEBUG("%s: Cannot zero the number of working threads.", me);
        // An existing pool cannot be shrunk to zero threads; a configured zero becomes one.
        threads = 1;
    }
    KT_DEBUG("%s: set %d working threads.", me, threads);
    manager.apc->SetNumThreads(threads);
}

// Only the software kinds are known to be safe in a worker thread.
static bool suits_pool(TaskData *task)
{
    // DH derivation and RSA tasks go to the pool only when their key is OK and of the named
    // software class; any other type stays on the main thread.
    switch (task->TaskType()) {
    case TASK_TYPE_DH_NEW_KEY:
        return fwIsSW_DH();
    case TASK_TYPE_DH_DERIVE: {
        fwPubKey *key = static_cast<DHDeriveKeyTaskData *>(task)->key.get();
        return key && key->OK() && std::string_view(key->ClassName()) == "hvSDH_imp";
    }
    case TASK_TYPE_RSA_SIGN:
    case TASK_TYPE_RSA_DECRYPT: {
        fwPubKey *key = task->TaskType() == TASK_TYPE_RSA_SIGN
                            ? static_cast<RSASignKeyTaskData *>(task)->key.get()
                            : static_cast<RSADecryptKeyTaskData *>(task)->key.get();
        return key && key->OK() && std::string_view(key->ClassName()) == "hvSRSA_imp";
    }
    default:
        return false;
    }
}

// Runs both handlers in turn on the loop's thread with a successful wait, then deletes the
// servant, which drops its task data reference.
static void run_on_main(void *arg)
{
    auto *task = static_cast<KeyTask *>(arg);
    task->task_handler();
    task->result_handler(TM_WAIT_OK, nullptr);
    delete task;
}

// The same 1 is returned whether the task was queued to the pool or scheduled on the loop; on each
// failure the code and text are set in the task data, the completion is not called, and deleting
// the servant drops the reference it took.
int KeyTask_QueueRequest(TaskData *task, KeyTaskCompletion completion, void *opaque, int timeout)
{
    static const char me[] = "KeyTask_QueueRequest";
    if (!task) {
        KT_ERROR("%s: %s %s", me, "Internal problem, bad input, no task data.", kCannotDo);
        return TASK_BAD_INPUT;
    }
    KT_DEBUG("%s: Entering with task ID - %d.", me, task->task_id);
    // The process's first thread carries the process id as its thread id.
    KT_DEBUG("%s: Main thread ID = %d.", me, static_cast<int>(getpid()));
    if (!completion) {
        KT_ERROR("%s: %s %s", me, "Internal problem, bad input, no callback.", kCannotDo);
        task->SetErrMsg("Bad input, no callback.");
        task->rc = TASK_BAD_INPUT;
        return TASK_BAD_INPUT;
    }
    auto *key_task = new (std::nothrow) KeyTask(task, completion, opaque);
    if (!key_task) {
        KT_ERROR("%s: %s %s", me, "Cannot allocate memory. There is not enough free memory in the system",
                 kCannotDo);
        task->SetErrMsg("Cannot allocate memory.");
        task->rc = TASK_GENERAL_ERROR;
        return TASK_GENERAL_ERROR;
    }
    // Even with worker threads, a task that does not suit the pool runs on the main thread.
    if (!no_worker_threads && suits_pool(task)) {
        // Reachable after stop_pool has cleared the pool, since that leaves no_worker_threads
        // false.
        if (!manager.apc) {
            KT_ERROR("%s: %s %s", me, "The apc wasn't initialized.", kCannotDo);
            task->SetErrMsg("Apc is not initialized.");
            task->rc = TASK_NOT_INITIALIZED;
            delete key_task;
            return TASK_NOT_INITIALIZED;
        }
        if (manager.apc->QueueRequest(key_task, timeout) != 1) {
            KT_ERROR("%s: %s %s", me, "Error while queuing the request.", kCannotDo);
            task->SetErrMsg("Error while queuing the request.");
            task->rc = TASK_QUEUING_ERROR;
            delete key_task;
            return TASK_QUEUING_ERROR;
        }
        KT_DEBUG("<%d> %s: task %d queued successfully", keytask__thread_id(), me, task->task_id);
        return TASK_INSERTED_TO_QUEUE;
    }
    KT_DEBUG("<%d> %s: The operation will be done on the main thread", keytask__thread_id(), me);
    // The servant passes to run_on_main, which deletes it after the completion.
    T_event_sched(0, run_on_main, key_task);
    return TASK_INSERTED_TO_QUEUE;
}
