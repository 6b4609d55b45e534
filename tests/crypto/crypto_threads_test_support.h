// Threads released at once, for the tests of what several threads share:
// each thread waits until all are made, so that their first steps overlap
// as much as the machine lets them.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

// Runs body on count threads released together, then meanwhile on the
// calling thread, and returns when every thread has ended.
template <class Body, class Meanwhile> void run_threads_at_once(int count, Body body, Meanwhile meanwhile)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            body();
        });
    }
    go.store(true);
    meanwhile();
    for (std::thread &thread : threads)
        thread.join();
}

template <class Body> void run_threads_at_once(int count, Body body)
{
    run_threads_at_once(count, body, [] {});
}
