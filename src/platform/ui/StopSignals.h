#pragma once
// The stop asks of the system (SIGTERM, SIGINT, SIGHUP) handed to the UI thread: the handler
// runs from the message loop, never inside the signal, once per signal received. Without it
// a stop would end the program where it stands, losing what it had not yet written.
#include <functional>

namespace plat {

// Installs the handler for the three signals (a second call replaces the handler); false
// when the signals cannot be routed to the message loop.
bool OnStopSignal(std::function<void(int signalNumber)> handler);

}  // namespace plat
