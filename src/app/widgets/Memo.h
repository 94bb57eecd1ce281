#pragma once
// A multi-line editor whose text is 8-bit code page text with CR LF line breaks.
#include <QPlainTextEdit>
#include <string>
#include <string_view>

namespace dvk::app {

class Memo : public QPlainTextEdit {
public:
    explicit Memo(QWidget* parent = nullptr);

    // Exactly the text held: lines joined by CR LF, nothing added after the last, nothing trimmed.
    std::string text() const;
    // Lone CR and lone LF become CR LF; when that equals the present text nothing happens
    // (the cursor and the undo history stay), otherwise the whole text is replaced.
    void setText(std::string_view ansi);

    static std::string normaliseLineBreaks(std::string_view text);
};

}  // namespace dvk::app
