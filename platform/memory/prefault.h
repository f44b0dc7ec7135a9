// Faulting memory in ahead of its first use, on a helper thread of its own. A
// table that fills a fresh 2 MiB block every few milliseconds would otherwise
// stop at each one while the system clears and maps its pages; the helper does
// that on the other core while the filling goes on.
#pragma once

#include <cstddef>

namespace memory {

// Asks the helper to fault in the pages of this writable anonymous memory, in the
// order asked. Nothing is written: the memory reads as it would have read, and a
// thread may fill it while the helper goes. A hint only: where the system offers
// no way to do this without writing, it does nothing.
void prefault(void *data, std::size_t bytes);

// Takes back every request for memory within these bytes, and waits for the helper
// if it is busy with one: called before such memory is given back.
void withdrawPrefault(const void *data, std::size_t bytes);

} // namespace memory
