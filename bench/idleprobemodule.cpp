// The idle probe as a module the benchmark's launcher loads: it arms itself as it
// is loaded, before the window's module makes the application.
#include "idleprobe.h"

namespace {

const bool s_armed = (bench::reportWhenIdle(), true);

} // namespace
