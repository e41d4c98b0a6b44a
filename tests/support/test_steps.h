// A long test read as named steps: each step runs only if every step before
// it passed, and a failure says in which step it happened.
#pragma once

#include <QTest>

#include <functional>
#include <initializer_list>

struct TestStep {
    const char *name;
    std::function<void()> run;
};

// Returns true when every step passed.
inline bool run_steps(std::initializer_list<TestStep> steps) {
    for (const TestStep &step : steps) {
        if (QTest::currentTestFailed())
            return false;
        step.run();
        if (QTest::currentTestFailed()) {
            qWarning("the step that failed: %s", step.name);
            return false;
        }
    }
    return true;
}
