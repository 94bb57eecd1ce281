#include "app/widgets/Memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string_view>

#include "app/AnsiText.h"
#include "app/widgets/XmlHighlighter.h"
#include "text/CodePage.h"

namespace dvk::app {

namespace {

// Set on a block that goes on with the line of the block before it (no line break between).
// A block property, so the undo history keeps it with the text.
constexpr int kContinuesLine = QTextFormat::UserProperty + 0x4d;

bool continuesLine(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(kContinuesLine);
}

QTextBlockFormat lineStart(QTextBlockFormat format)
{
    format.clearProperty(kContinuesLine);
    return format;
}

QTextBlockFormat lineContinued(QTextBlockFormat format)
{
    format.setProperty(kContinuesLine, true);
    return format;
}

// Where the next display block of a long line starts: after a blank or a '>' near the limit,
// so that a word is seldom cut in two by the block's end, else at the limit (never between
// the two halves of a surrogate pair).
qsizetype displayCut(QStringView rest)
{
    if (rest.size() <= Memo::kDisplayLine) return rest.size();
    constexpr qsizetype kLookBack = 256;
    for (qsizetype at = Memo::kDisplayLine; at > Memo::kDisplayLine - kLookBack; --at) {
        const QChar c = rest[at - 1];
        if (c == QLatin1Char(' ') || c == QLatin1Char('>')) return at;
    }
    return rest[Memo::kDisplayLine - 1].isHighSurrogate() ? Memo::kDisplayLine - 1 : Memo::kDisplayLine;
}

// The editor's text in the code page, each line break (U+2029 between blocks, U+2028 inside
// one) as CR LF: in one pass, without a copy of megabytes for each kind of break.
std::string ansiWithCrLf(const QString& raw)
{
    const std::u16string_view units(reinterpret_cast<const char16_t*>(raw.utf16()),
                                    static_cast<std::size_t>(raw.size()));
    const auto isBreak = [](char16_t u) { return u == u'\u2029' || u == u'\u2028'; };
    std::size_t breaks = 0;
    for (const char16_t u : units) breaks += isBreak(u) ? std::size_t{1} : std::size_t{0};
    std::string out(units.size() + breaks, '\0');
    std::size_t written = 0;
    std::size_t from = 0;
    for (std::size_t at = 0; at <= units.size(); ++at) {
        if (at < units.size() && !isBreak(units[at])) continue;
        written += text::utf16ToAnsi(units.substr(from, at - from), out.data() + written);
        if (at < units.size()) {
            out[written++] = '\r';
            out[written++] = '\n';
        }
        from = at + 1;
    }
    out.resize(written);
    return out;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

}  // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Enter breaks a line; Tab moves on, as in the other boxes
    // Owned by the editor itself: a document of its text control would be deleted when a view
    // takes its place.
    own_ = document();
    own_->setParent(this);
}

void Memo::showView(const QString& view)
{
    if (!inView()) {
        auto* shown = new QTextDocument(this);
        shown->setDocumentLayout(new QPlainTextDocumentLayout(shown));
        shown->setDefaultFont(own_->defaultFont());
        setDocument(shown);
        setReadOnly(true);
    }
    document()->setPlainText(view);
}

void Memo::leaveView()
{
    if (!inView()) return;
    QTextDocument* view = document();
    setDocument(own_);
    setReadOnly(false);
    view->deleteLater();
}

std::string Memo::text() const
{
    // Raw text keeps a no-break space as it is; blocks are separated by U+2029, and
    // Shift+Enter puts U+2028 inside a block: both are line breaks to us.
    QString raw;
    if (!split_) {
        raw = own_->toRawText();
    } else {
        raw.reserve(own_->characterCount());
        for (QTextBlock block = own_->begin(); block.isValid(); block = block.next()) {
            if (block != own_->begin() && !continuesLine(block)) raw += QChar::ParagraphSeparator;
            raw += block.text();
        }
    }
    return ansiWithCrLf(raw);
}

QString Memo::textBetween(int from, int to) const
{
    QString out;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // The break before this block lies inside the range.
        if (block.position() > from && !continuesLine(block)) out += QLatin1Char('\n');
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        if (end > start) out += block.text().mid(start, end - start);
    }
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

void Memo::setText(std::string_view ansi)
{
    leaveView();
    const std::string wanted = normaliseLineBreaks(ansi);
    if (wanted == text()) return;
    const QString shown = fromAnsi(wanted);
    followSize(shown.size());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(lineStart(cursor.blockFormat()));
    insertLines(cursor, shown);
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
}

void Memo::insertLines(QTextCursor& cursor, QStringView text)
{
    const QTextBlockFormat start = lineStart(cursor.blockFormat());
    const QTextBlockFormat continued = lineContinued(start);
    const auto breakLength = [&](qsizetype at) {
        return text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n') ? 2
                                                                                                          : 1;
    };
    // Short lines go in together as they stand, one insertion for many lines (the document
    // breaks them where this does); but a break made by the document would copy a continuing
    // block's mark, so the first break after one is made here.
    qsizetype runFrom = 0;
    const auto flush = [&](qsizetype runTo) {
        if (runTo <= runFrom) return;
        QStringView run = text.sliced(runFrom, runTo - runFrom);
        if (continuesLine(cursor.block())) {
            qsizetype firstBreak = 0;
            while (firstBreak < run.size() && !isLineBreak(run[firstBreak])) ++firstBreak;
            if (firstBreak < run.size()) {
                cursor.insertText(run.first(firstBreak).toString());
                cursor.insertBlock(start);
                run = run.sliced(firstBreak + breakLength(runFrom + firstBreak));
            }
        }
        cursor.insertText(run.toString());
    };
    qsizetype at = 0;
    while (at <= text.size()) {
        qsizetype end = at;
        while (end < text.size() && !isLineBreak(text[end])) ++end;
        const bool last = end == text.size();
        if (end - at > kDisplayLine) {
            flush(at);
            split_ = true;
            QStringView rest = text.sliced(at, end - at);
            for (bool first = true; !rest.isEmpty(); first = false) {
                const qsizetype cut = displayCut(rest);
                if (!first) cursor.insertBlock(continued);
                cursor.insertText(rest.first(cut).toString());
                rest = rest.sliced(cut);
            }
            if (!last) cursor.insertBlock(start);
            runFrom = last ? end : end + breakLength(end);
        }
        if (last) break;
        at = end + breakLength(end);
    }
    flush(text.size());
}

void Memo::highlightXml()
{
    highlightWanted_ = true;
    if (highlighter_ == nullptr) highlighter_ = new XmlHighlighter(this);
    followSize(own_->characterCount());
}

void Memo::followSize(qsizetype characters)
{
    if (!highlightWanted_) return;
    QTextDocument* wanted = characters <= kHighlightLimit ? own_ : nullptr;
    // Let go before a large text comes in, so it is never coloured, not even once.
    if (highlighter_->document() != wanted) highlighter_->setDocument(wanted);
}

bool Memo::event(QEvent* event)
{
    // Ctrl+Enter is the window's (send), not a line break of the editor's.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier) != 0) {
            event->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    if (!isReadOnly() && modifiers == Qt::NoModifier) {
        const int key = event->key();
        const bool handled = [&] {
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // A new line starts a line, also inside a block that continues one.
                cursor.beginEditBlock();
                cursor.removeSelectedText();
                cursor.insertBlock(lineStart(cursor.blockFormat()));
                cursor.endEditBlock();
                return true;
            }
            if (cursor.hasSelection()) return false;
            // Between two blocks of one line there is no character: take the one beyond.
            if (key == Qt::Key_Backspace && cursor.atBlockStart() && cursor.position() > 0 &&
                continuesLine(cursor.block())) {
                cursor.setPosition(cursor.position() - 1);
                cursor.deletePreviousChar();
                return true;
            }
            if (key == Qt::Key_Delete && cursor.atBlockEnd() && cursor.block().next().isValid() &&
                continuesLine(cursor.block().next())) {
                cursor.setPosition(cursor.position() + 1);
                cursor.deleteChar();
                return true;
            }
            return false;
        }();
        if (handled) {
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData* Memo::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

bool Memo::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void Memo::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !source->hasText()) return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertLines(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool Memo::startsLine(const QTextBlock& block)
{
    return !continuesLine(block);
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
