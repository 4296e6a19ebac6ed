// The page's answer to a poll, as the page bridge hands it over (the body of a request, as UTF-8).

#include "FuzzSupport.h"

#include "editors/PageProtocol.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string body (reinterpret_cast<const char*> (data), size);
    const auto answer = vantrel::page::readPageAnswer (juce::String::fromUTF8 (body.data(), (int) body.size()));

    if (answer.has_value())
        for (const auto& command : answer->commands)
            vantrel::fuzz::expect (std::isfinite (command.lo) && std::isfinite (command.hi));

    return 0;
}
