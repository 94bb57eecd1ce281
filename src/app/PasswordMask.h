#pragma once
// The request editor never shows a password in the clear: what it shows carries a fixed mask
// as the PASSWORD attribute's value, and only the bytes that are sent get the password back.
#include <string>
#include <string_view>

namespace dvk::app {

inline constexpr std::string_view kPasswordMask = "********";

// Every non-empty PASSWORD="..." value becomes the mask. An empty one stays empty: it hides
// nothing, and the editor then shows the command as it is.
std::string maskPassword(std::string_view document);
// Every PASSWORD value equal to the mask becomes escapedPassword; a value typed by hand
// stays as typed.
std::string unmaskPassword(std::string_view document, std::string_view escapedPassword);

}  // namespace dvk::app
