// Colours as the windows name them. Free of Qt.
#pragma once

#include <cstdint>

namespace platform {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;

    static constexpr Color rgb(int red, int green, int blue)
    {
        return Color{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(blue)};
    }
    // The framework's colour value keeps red in the low byte and blue in the high byte:
    // 16711680 (0xFF0000) is blue, 255 is red.
    static constexpr Color from_bgr(std::uint32_t value)
    {
        return Color{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                     static_cast<std::uint8_t>((value >> 16) & 0xFF)};
    }
    constexpr std::uint32_t to_bgr() const
    {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
    }
    friend constexpr bool operator==(Color, Color) = default;
};

namespace colors {
inline constexpr Color black = Color::rgb(0, 0, 0);
inline constexpr Color white = Color::rgb(255, 255, 255);
inline constexpr Color red = Color::rgb(255, 0, 0);
inline constexpr Color green = Color::rgb(0, 128, 0);
inline constexpr Color lime = Color::rgb(0, 255, 0);
inline constexpr Color blue = Color::rgb(0, 0, 255);
inline constexpr Color gray = Color::rgb(128, 128, 128);
inline constexpr Color silver = Color::rgb(192, 192, 192);
inline constexpr Color yellow = Color::rgb(255, 255, 0);
inline constexpr Color maroon = Color::rgb(128, 0, 0);
inline constexpr Color navy = Color::rgb(0, 0, 128);
inline constexpr Color olive = Color::rgb(128, 128, 0);
inline constexpr Color purple = Color::rgb(128, 0, 128);
inline constexpr Color teal = Color::rgb(0, 128, 128);
inline constexpr Color fuchsia = Color::rgb(255, 0, 255);
inline constexpr Color aqua = Color::rgb(0, 255, 255);
} // namespace colors

} // namespace platform
