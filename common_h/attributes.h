// The lookups the module runs on the host's attribute trees. The module only reads nodes.
#pragma once

#include "host/attributes.h"
#include "rules/ascii_case.h"

// The node at the dotted `path` below `root`, converting names with `node`'s codec at every
// level (the node the lookup is invoked on, as the host's FindAClass is). Only the first child
// of a matching code is followed.
Attributes* FindAClass(Attributes* node, Attributes* root, const char* path);

// The value of the first direct child of `node` whose name equals `name`, ASCII letters folded.
const char* GetAttribute(Attributes* node, const char* name);
