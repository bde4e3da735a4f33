#pragma once

namespace tovalin {

struct AppContext;

// Teaches the registry how to build every kind of window.
void installWindowFactories(AppContext& context);

// The start routine: settings, services, the sign-in window, the event loop.
int runTovalin(int argc, char** argv);

} // namespace tovalin
