// Camera tracks from and to glTF.
#pragma once

#include "tools/gltf/gltf_export.h"
#include "tools/gltf/gltf_import.h"
