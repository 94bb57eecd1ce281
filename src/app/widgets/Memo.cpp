#include "app/widgets/Memo.h"

#include <QTextDocument>

#include <algorithm>

#include "app/AnsiText.h"

namespace dvk::app {

namespace {

// Breaking a word that is longer than a line anywhere costs Qt time in the square of the
// word's length (a 1 MB word takes most of a minute): past this length, such a word stays
// whole and the editor scrolls sideways instead.
constexpr qsizetype kLongestBrokenWord = qsizetype{16} * 1024;

qsizetype longestWord(const QString& text)
{
    qsizetype longest = 0, run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Enter breaks a line; Tab moves on, as in the other boxes
}

std::string Memo::text() const
{
    // Raw text keeps a no-break space as it is; blocks are separated by U+2029, and
    // Shift+Enter puts U+2028 inside a block: both are line breaks to us.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    raw.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return toAnsi(raw);
}

void Memo::setText(std::string_view ansi)
{
    const std::string wanted = normaliseLineBreaks(ansi);
    if (wanted == text()) return;
    // The document splits blocks at CR as well as at LF: give it one LF per line break.
    QString shown = fromAnsi(wanted);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const auto wrap = longestWord(shown) > kLongestBrokenWord ? QTextOption::WordWrap
                                                              : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wrap != wordWrapMode()) {
        clear();  // else the old text is laid out once more in the new mode
        setWordWrapMode(wrap);
    }
    setPlainText(shown);
}

std::string Memo::normaliseLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace dvk::app
