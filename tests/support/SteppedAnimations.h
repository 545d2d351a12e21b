#pragma once

#include <QAnimationDriver>

namespace kovra::test {

// Takes Qt's animations off the clock for as long as it lives: every animation of the process (a mode
// change of the notch, a fade) stands still until step() moves the time on, so a test can look at a
// chosen frame of one. Installed on construction, the usual driver back on destruction.
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations();
    ~SteppedAnimations() override;

    // Moves the animations' time on by `ms` and lets every running animation take its new value.
    void step(int ms);
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

}  // namespace kovra::test
