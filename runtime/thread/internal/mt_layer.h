// Process-wide state of the thread layer, shared by its sources. Every access
// goes through mt__layer_ready(), which settles the state exactly once
// (pthread_once), so the order of static constructors never matters.
#pragma once

#include <pthread.h>

struct MtMutex;

struct MtLayer {
    MtMutex *cs;       // recursive, in-process: the critical section
    MtMutex *internal; // plain, in-process: counters, references, lazy creations
    pthread_key_t thread_key;
    bool have_thread_key;
    pthread_t main_thread_id;
    int uniq_counter;
};

MtLayer &mt__layer_ready();

// Creates an in-process mutex with the given flags without touching the
// layer state (used while the layer itself is being set up).
MtMutex *mt__mutex_new_in_process(int flags);

// Exit calls that release a thread-local value (used by the thread-local
// keys on the main thread, whose key destructors never run).
int mt__thread_sched_release(pthread_key_t key, void (*release)(void *), void *arg);
void mt__thread_desched_release(void (*release)(void *), void *arg);
bool mt__is_main_thread();
