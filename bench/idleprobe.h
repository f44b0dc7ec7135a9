// Reports the moment a launched program is ready for the user: the first time its
// event loop is about to wait with a window on the screen. The probe then prints
// "idle peak_kb=K" on its standard output (K the process's peak resident memory so
// far) and asks the application to quit, so that a benchmark can time a program
// from launch to an idle window from outside.
#pragma once

namespace bench {

// Call before the application object is made; the probe arms itself when the
// application starts.
void reportWhenIdle();

} // namespace bench
