#pragma once

#include <functional>

// Runs the event loop until pred holds or the limit passes; returns pred's last value. The limit
// only keeps a broken component from hanging the test: never use it to measure time, and never
// wait out a limit to prove that something did not happen (see Barrier.h).
bool WaitUntil(const std::function<bool()> &pred, int limitMs = 10000);
