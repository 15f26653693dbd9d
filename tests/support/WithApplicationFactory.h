#pragma once

#include "app/Application.h"

#include <gtest/gtest.h>

// JUCE takes an application object for one made by its standard start, which main sets up by
// naming the factory first; without it the object's constructor asserts that it is not in an
// application. A test that builds the application object names the factory as main does, and
// unsets it again.
class WithApplicationFactory : public testing::Test
{
protected:
    WithApplicationFactory() { juce::JUCEApplicationBase::createInstance = &juce_CreateApplication; }
    ~WithApplicationFactory() override { juce::JUCEApplicationBase::createInstance = nullptr; }
};
