// Runs a piece of work on a thread whose stack size we choose, and waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace velkin::shell {

inline constexpr std::size_t kConfigurationStackBytes = std::size_t{8} << 20;

// Runs `work` on a new thread with a stack of `stack_bytes` and joins it. Returns false, without
// running `work`, when no such thread can be created. An exception thrown by `work` is rethrown
// on the calling thread.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace velkin::shell
