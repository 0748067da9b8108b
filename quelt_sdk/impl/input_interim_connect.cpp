// Stands in for the input's connections until their own source lands, and
// goes then: with no outputs to connect to, nothing connects.

#include "quelt_sdk/impl/input.h"

namespace tq::quelt_sdk::impl {

bool Input::canConnect(interfaces::IOutput*) const
{
    return false;
}

bool Input::connect(interfaces::IOutput*)
{
    return false;
}

void Input::disconnect() {}

bool Input::connected() const
{
    return m_output != nullptr;
}

interfaces::IOutput* Input::output() const
{
    return m_output;
}

bool Input::canDisableOutput() const
{
    return false;
}

bool Input::outputDisabled() const
{
    return false;
}

bool Input::disableOutput(bool)
{
    return false;
}

interfaces::IOutput* Input::disabledOutput() const
{
    return nullptr;
}

bool Input::isDisabledOutputMeta() const
{
    return false;
}

interfaces::IInput* Input::disabledInput() const
{
    return nullptr;
}

} // namespace tq::quelt_sdk::impl
