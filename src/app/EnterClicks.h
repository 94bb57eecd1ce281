#pragma once
// A push button with the keyboard focus clicks on Enter and keypad Enter as well as on Space,
// without becoming a default button that would answer Enter pressed anywhere else.
class QAbstractButton;

namespace dvk::app {

void clickOnEnter(QAbstractButton* button);

}  // namespace dvk::app
