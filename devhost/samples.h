// Where the shipped sample tracks and scenes are: installed beside the program, or in the
// source tree of a build.
#pragma once

#include <string>

namespace devhost {

// The folder that holds resource/animation/ with the sample tracks.
std::string SampleResourceRoot();

}  // namespace devhost
