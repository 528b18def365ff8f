// What long computations pump pending window messages through.
// Free of Qt, so the model and readers can be tested and benchmarked without a window.
#pragma once

#include <functional>

namespace platform {

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Must be cheap enough to call millions of times per second.
    virtual void process_messages() = 0;
};

// A pump that does nothing: for batch use, tests and benchmarks.
class NullPump final : public MessagePump {
public:
    void process_messages() override {}
};

// A pump that counts its calls and can run a hook at each: for tests.
class CountingPump final : public MessagePump {
public:
    long calls = 0;
    std::function<void()> on_pump;
    void process_messages() override
    {
        ++calls;
        if (on_pump) on_pump();
    }
};

} // namespace platform
