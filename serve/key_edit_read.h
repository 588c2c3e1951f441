// The edit's members of a key body, read from the tree the body's reader kept of them: for the
// reader and the edit alone, since the tree is nlohmann's.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "serve/key_edit.h"

namespace live {

constexpr const char kSpread[] = "spread";
constexpr const char kRebake[] = "rebake";

inline bool IsEditMember(const std::string& name) { return name == kSpread || name == kRebake; }

// "spread" and "rebake" of `members` checked against a track of `keyCount` keys; false with a
// reason naming the member.
bool ReadKeyEdit(const nlohmann::json& members, size_t keyCount, KeyEdit* edit, std::string* error);

}  // namespace live
