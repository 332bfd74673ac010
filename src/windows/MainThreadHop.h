#pragma once

#include "core/Executor.h"

#include <QtGlobal>

#include <optional>
#include <type_traits>

namespace pellix {

/// Runs a main-thread step and answers its result: in place when the caller is on the main
/// thread, otherwise through a synchronous hop that the caller waits for.
template <typename Operation> auto runOnMainSync(MainExecutor &executor, Operation &&operation)
{
    using Result = std::invoke_result_t<Operation &>;
    if (executor.isMainThread())
        return operation();
    if constexpr (std::is_void_v<Result>) {
        executor.runOnMain([&] { operation(); });
    } else {
        std::optional<Result> result;
        executor.runOnMain([&] { result.emplace(operation()); });
        Q_ASSERT(result.has_value());
        return std::move(*result);
    }
}

} // namespace pellix
