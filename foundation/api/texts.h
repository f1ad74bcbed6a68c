// The texts and colours every response line uses.
#pragma once

#include "engine/color.h"

namespace foundation::api {

// Holds the Persian status texts, the colours and the English report prefixes as inline constexpr
// values, so files that include them share one definition. Both prefixes end in a space, so detail
// text can follow directly.
inline constexpr const char* kConnectingText = "در حال ارتباط با سرور ...";
inline constexpr const char* kServerErrorText = "خطای سرور رخ داده است!";
inline constexpr engine::Color kConnectingColor = engine::Color::White();
inline constexpr engine::Color kFailureColor = engine::Color::Red();
inline constexpr engine::Color kSuccessColor = engine::Color::Green();

// Report texts.
inline constexpr const char* kActionFailurePrefix = "Error on action function: ";
inline constexpr const char* kImageFailurePrefix = "Failed to load image. Error: ";
inline constexpr const char* kInvalidOperation = "InvalidOperationException";

}  // namespace foundation::api
