// The one text form of what the program did to the simulated machine, shared by the scenario
// runner's transcripts and the running program's effects log:
//
//   pass KeyA down                       the event went on unchanged
//   rewrite KeyA down -> KeyB down       it went on changed
//   swallow KeyA up                      it was swallowed
//   direct KeyA down                     it reached the applications without the tap
//   post MetaLeft press [cmd lcmd]       the program posted an event
//   own pass KeyC down [cmd lcmd]        a posted event came back through the tap
//   start /usr/bin/open -a Safari        a child process was started (`run` when waited for)
//   tap enabled | tap disabled | tap disabled-by-system | tap created | tap released
//   app-opened Safari | mission-control | ... | input-source <id> | caps-lock on|off
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_processes.h"

namespace tessel_sim_machine {

// What an effect is about, so that a reader can leave out what it does not care for.
enum class EffectKind {
    Event,     // an event passed, rewritten, swallowed, delivered directly or posted
    OwnEvent,  // one of the program's own events came back and went on unchanged
    Tap,       // the event tap's life
    Process,   // a child process
    Mapping,   // a run of hidutil (the HID key mapping)
    Machine,   // the machine's own state: workspace, input source, Caps Lock
};

struct Effect {
    EffectKind kind;
    std::string text;
};

using EffectSink = std::function<void(Effect)>;

// Arguments with spaces in double quotes; JSON arguments keep their double quotes inside
// single ones, as a shell would take them.
std::string tool_text(const tessel_platform::sim::ToolCall& call);

std::optional<Effect> effect_of(const tessel_platform::sim::TapTrace& trace);

}  // namespace tessel_sim_machine
