// Watches large heap blocks: tests give a payload a size no other allocation
// of the run has, and count how many blocks of that size are alive.
#pragma once

#include <cstddef>
#include <functional>

namespace alloc_probe {
// Counts blocks of exactly `bytes` from now on; 0 stops watching.
void Watch(std::size_t bytes);
int Alive();
// The size of the one block of at least `minimum` bytes that `step` made
// and left alive (0 when there is not exactly one).
std::size_t SizeLeftBy(std::size_t minimum, const std::function<void()>& step);
}  // namespace alloc_probe
