#pragma once
// Reaching the GUI thread from any thread. Windows belong to the GUI thread; a worker that needs one asks
// the GUI thread to do the work, either waiting for the result or not.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

// True on the thread that created the application.
bool isGuiThread();

// Queues the call to run on the GUI thread and returns at once. Throws std::logic_error when there is no
// application to run it.
void postToGui(std::function<void()> call);

// Runs the call on the GUI thread and waits until it has finished; an exception it throws is thrown here.
// On the GUI thread itself the call runs at once, so this never waits for itself. The GUI thread must not
// be waiting for the caller at the same time.
void runOnGui(const std::function<void()>& call);

template <class F> auto sendToGui(F&& call) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        runOnGui([&] { call(); });
    } else {
        std::optional<Result> result;
        runOnGui([&] { result.emplace(call()); });
        return std::move(*result);
    }
}

} // namespace ui
