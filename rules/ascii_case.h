// Texts compared as the host compares names: the case of ASCII letters aside, byte for byte.
#pragma once

// Equal texts when only the case of the letters A to Z differs; every other byte must match.
// Inline: playback compares the action words with it every frame.
inline bool EqualIgnoringAsciiCase(const char* left, const char* right) {
    const auto fold = [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    for (;; ++left, ++right) {
        const unsigned char a = fold(*left);
        if (a != fold(*right)) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
}
