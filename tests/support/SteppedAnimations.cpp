/*
 * Gives Qt's animations a hand-moved clock, raised before they are told to advance.
 */
#include "SteppedAnimations.h"

namespace kovra::test {

SteppedAnimations::SteppedAnimations()
{
    install();
}

SteppedAnimations::~SteppedAnimations()
{
    uninstall();
}

void SteppedAnimations::step(int ms)
{
    m_elapsed += ms;
    advanceAnimation();
}

}  // namespace kovra::test
