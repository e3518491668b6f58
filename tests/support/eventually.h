// Waiting on another thread (the render thread, a child process) without a
// fixed sleep: the condition is polled until it holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls until the condition holds; false after five seconds.
inline bool eventually(const std::function<bool()>& condition) {
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}
