#pragma once

#include <string>

class QApplication;
class QFont;
class QFrame;
class QLabel;

namespace kestrova::theme {

// The dark appearance with the blue accent.
inline constexpr const char* kWindow = "#242424";
inline constexpr const char* kPanel = "#2B2B2B";
inline constexpr const char* kInset = "#333333";
inline constexpr const char* kBase = "#1D1E1E";
inline constexpr const char* kText = "#DCE4EE";
inline constexpr const char* kAccent = "#1F6AA5";
inline constexpr const char* kAccentHover = "#144870";
inline constexpr const char* kSwitchTrack = "#4A4D50";
inline constexpr const char* kSwitchKnob = "#D5D9DE";
// Qt's own gray (Qt::gray), the colour named "gray" in the window's texts.
inline constexpr const char* kGray = "#A0A0A4";
inline constexpr const char* kTransparent = "transparent";

// The signal colours: connected, ready or done (teal); not connected, busy or failed (coral); waiting or
// chosen (gold). The log's lines take the same three, and a light gray for the rest.
inline constexpr const char* kTeal = "#4ECDC4";
inline constexpr const char* kCoral = "#FF6B6B";
inline constexpr const char* kGold = "#FFD93D";
inline constexpr const char* kLogText = "#CCCCCC";
inline constexpr const char* kWhite = "#FFFFFF";
// Captions, row numbers and a champion that waits out the swap cooldown; an empty check box; the line
// under each bench row.
inline constexpr const char* kMuted = "#888888";
inline constexpr const char* kFaint = "#666666";
inline constexpr const char* kRowLine = "#2A2A2A";
// Bench row backgrounds: under the pointer, selected, and both.
inline constexpr const char* kRowHover = "#1E1E2E";
inline constexpr const char* kRowSelected = "#2A2D3E";
inline constexpr const char* kRowSelectedHover = "#3A3D4E";

// Sets the Fusion style, the dark palette, the style sheet and the font families for Chinese text.
// Call before the first widget exists.
void apply(QApplication& application);

// The application font at `pixel_size`, bold or normal.
QFont font(int pixel_size, bool bold);

// Sets a label's text colour and background ("transparent" for none) with optional rounded corners.
// Does nothing when they are already set, so that refreshing an unchanged label costs no restyle.
void style_label(QLabel* label, const std::string& color, const std::string& background = kTransparent,
                 int radius = 0);

// Gives a frame its background ("transparent" for none) and corner radius. The rule names the frame by
// its object name, so that it reaches neither the frame's children nor other frames.
void style_frame(QFrame* frame, const std::string& background, int radius);

}  // namespace kestrova::theme
