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
