#pragma once
// A multi-line editor whose text is 8-bit code page text with CR LF line breaks.
//
// Qt lays out and shapes a paragraph whole, so a reply of megabytes on one line would cost
// seconds and hundreds of megabytes. A line longer than kDisplayLine characters is therefore
// held as several blocks of the document, each after the first marked as continuing its
// line: the marks are no line breaks of the text (text(), copying and finding read through
// them), and the editor still wraps every block at its width.
#include <QPlainTextEdit>
#include <string>
#include <string_view>

class QMimeData;
class QTextBlock;
class QTextCursor;

namespace dvk::app {

class XmlHighlighter;

class Memo : public QPlainTextEdit {
public:
    // Display blocks of a long line hold about this many characters (less when a break after
    // a blank or a '>' lies near).
    static constexpr qsizetype kDisplayLine = 4096;
    // XML colours are given only to a text of at most this many characters: beyond it colouring
    // costs more than a user waits for.
    static constexpr qsizetype kHighlightLimit = qsizetype{1} << 20;

    explicit Memo(QWidget* parent = nullptr);

    // Exactly the text held: lines joined by CR LF, nothing added after the last, nothing trimmed.
    std::string text() const;
    // Lone CR and lone LF become CR LF; when that equals the present text nothing happens
    // (the cursor and the undo history stay), otherwise the whole text is replaced, as one
    // step that Ctrl+Z takes back.
    void setText(std::string_view ansi);
    // The text between two positions of the document as the user reads it: '\n' between lines.
    QString textBetween(int from, int to) const;
    // Colours the text as XML (up to kHighlightLimit characters).
    void highlightXml();

    // Shows another text in place of the editor's, read-only (an indented view of it, say):
    // text(), setText() and the undo history still work on the editor's own text, which
    // leaveView() shows again as it was. setText() leaves the view first.
    void showView(const QString& view);
    void leaveView();
    bool inView() const { return document() != own_; }

    static std::string normaliseLineBreaks(std::string_view text);
    // False for a display block that goes on with the line of the block before it.
    static bool startsLine(const QTextBlock& block);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Inserts text ('\n' or CR LF between lines) at the cursor, long lines in display blocks.
    void insertLines(QTextCursor& cursor, QStringView text);
    void followSize(qsizetype characters);

    QTextDocument* own_ = nullptr;  // the editor's text; document() is another while in a view
    XmlHighlighter* highlighter_ = nullptr;
    bool highlightWanted_ = false;
    bool split_ = false;  // a line was ever held in several blocks (Ctrl+Z may bring them back)
};

}  // namespace dvk::app
