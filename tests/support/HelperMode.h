#pragma once

#include <QEventLoop>

#include <chrono>

// The side of a helper process: the test program started again by a test to act as another X client.
namespace kovra::test {

// Tells the test that started this process that it is ready: one line on standard output, flushed.
void tellTest(const char* line);

// Runs `loop` until the test closes this process's input, something else quits the loop, or `limit`
// passed, so a helper never outlives the test that needs it.
void runUntilInputCloses(QEventLoop& loop, std::chrono::milliseconds limit);

}  // namespace kovra::test
