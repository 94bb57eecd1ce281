#pragma once
// The find bar under an editor: Ctrl+F opens it, F3 / Shift+F3 find the next / previous match
// (wrapping round the text), Escape closes it. It selects what it finds and never changes the
// text. Matches are found in the text as the user reads it, across the display blocks of a
// long line too.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace dvk::app {

class Memo;

class FindBar final : public QWidget {
public:
    // Hidden until opened; its shortcuts work in the editor and in the bar.
    explicit FindBar(Memo& editor, QWidget* parent = nullptr);

    void open();
    // False (and "not found" shown) when the text holds no match.
    bool findNext();
    bool findPrevious();

    QLineEdit* text() const { return text_; }
    QCheckBox* matchCase() const { return matchCase_; }
    QCheckBox* wholeWord() const { return wholeWord_; }
    QLabel* status() const { return status_; }

private:
    bool find(bool backwards);

    Memo& editor_;
    QLineEdit* text_;
    QCheckBox* matchCase_;
    QCheckBox* wholeWord_;
    QLabel* status_;
};

}  // namespace dvk::app
