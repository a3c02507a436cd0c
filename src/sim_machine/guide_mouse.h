// The mouse of the simulated machine over the permission guide's windows, from input lines:
//
//   guide click <title> [n]   clicks the n-th button (1) with that title: 允许, 开始设置,
//                             以后再说, 重新打开Keyloft, ...
//   guide click <x> <y>       clicks a point of the guide window (points from its top left)
//   guide drag                drags the strip's row into System Settings' list
//   guide close               the guide window's close button
//
// The guide program is a process of its own; the lines reach it through mouse.jsonl in the
// machine folder, where its simulated window server reads them (platform/sim/guide_machine.h).
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tessel_sim_machine {

// Appends one action ({"click":"允许","nth":1}, {"clickAt":[x,y]}, {"drag":true},
// {"close":true}) to the folder's mouse.jsonl.
tessel_platform::Result<void> send_guide_mouse(const std::filesystem::path& sim_dir,
                                               const nlohmann::json& action);

}  // namespace tessel_sim_machine
