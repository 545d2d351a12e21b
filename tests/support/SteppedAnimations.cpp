#include "SteppedAnimations.h"

#include <QCoreApplication>

namespace kovra::test {

SteppedAnimations::SteppedAnimations()
{
    install();
    m_keepStepping.setStartValue(0.0);
    m_keepStepping.setEndValue(1.0);
    m_keepStepping.setDuration(1000);
    m_keepStepping.setLoopCount(-1);
    m_keepStepping.start();
}

SteppedAnimations::~SteppedAnimations()
{
    m_keepStepping.stop();
    uninstall();
}

void SteppedAnimations::takeOnStarted()
{
    // The start is handed on twice, each time as a posted call.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

void SteppedAnimations::step(int ms)
{
    m_elapsed += ms;
    advanceAnimation();
}

}  // namespace kovra::test
