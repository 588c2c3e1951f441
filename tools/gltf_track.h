// Camera tracks from and to glTF.
#pragma once

#include "tools/gltf_export.h"
#include "tools/gltf_import.h"
