// What the engine holds down when the program ends: a key whose press it passed on as another
// key, or with modifiers the press did not carry, is released only through the engine, since the
// hardware's own release will either come to a process that no longer knows what the press
// became, or not through this one at all. Quitting, a signal and a relaunch all let go of such
// keys before the tap goes.
#pragma once

namespace tessel_lib::engine {

class Engine;

// Posts the release of every reshaped key the engine holds, with the flags its own release would
// have carried, then the releases of the modifiers those carry that the user does not hold; keys
// that passed as they were pressed, and swallowed ones, are left to the hardware. From then on
// every event passes as it comes. Once per engine: a second call posts nothing. Event-tap thread
// (the down-key memory is its own), or any thread while no tap loop runs.
void release_held_keys(Engine& engine);

// The same releases while the program goes on (it is about to be stopped): the engine forgets
// the keys it let go of and goes on reshaping those pressed afterwards. Same threads.
void let_go_of_held_keys(Engine& engine);

}  // namespace tessel_lib::engine
