#pragma once

#include <QAnimationDriver>
#include <QVariantAnimation>

namespace kovra::test {

// Takes Qt's animations off the clock for as long as it lives: every animation of the process (a mode
// change of the notch, a fade and the pause before it) stands still until step() moves the time on, so a
// test can look at a chosen frame of one. Installed on construction, the usual driver back on destruction.
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations();
    ~SteppedAnimations() override;

    // Moves the animations' time on by `ms` and lets every running animation take its new value.
    void step(int ms);
    // Qt takes animations just started into its time only at the next turns of the event loop: does it
    // now, without letting any time pass.
    void takeOnStarted();
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
    // Qt times pauses on a timer of its own whenever nothing but pauses runs; one endless animation
    // keeps them on this driver's time.
    QVariantAnimation m_keepStepping;
};

}  // namespace kovra::test
