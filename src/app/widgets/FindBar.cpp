/*
 * Searches an editor's text in a flat copy in which the display blocks of a long line are joined,
 * then selects the match in the document. Buttons, Enter and shortcuts all end in find(), which
 * takes a new copy for each search, so edits in between need no tracking. The caret is translated
 * into the copy, the search runs there, and both ends of the match are translated back.
 */
#include "app/widgets/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "app/widgets/Memo.h"

namespace dvk::app {
namespace {

// The editor's text as read, and where each of its blocks starts in it: a long line's display
// blocks follow each other with nothing between them.
struct ReadText {
    QString text;
    // Ascending in both members. With a line shown as blocks "abc" and "def", then a line "gh",
    // the text is "abcdef\ngh" and the pairs are (0,0), (4,3), (8,7).
    std::vector<std::pair<int, int>> blockStarts;  // document position, position in text

    explicit ReadText(const Memo& editor)
    {
        const QTextDocument* document = editor.document();
        text = editor.textBetween(0, document->characterCount() - 1);
        int read = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block != document->begin() && Memo::startsLine(block)) ++read;  // its '\n'

            blockStarts.emplace_back(block.position(), read);
            // A block's length counts its separator, which is left out here; a real line break is
            // added back by the next block.
            read += block.length() - 1;
        }
    }

    // Takes the last block starting at or before the position and adds the offset. In the example
    // above, 4 lies in the block (4,3) and gives 5; 3, at the join, gives 4, the start of the
    // later block.
    int documentPosition(qsizetype at) const
    {
        auto it = std::upper_bound(
            blockStarts.begin(), blockStarts.end(), static_cast<int>(at),
            [](int value, const std::pair<int, int>& start) { return value < start.second; });
        if (it != blockStarts.begin()) --it;
        return it->first + (static_cast<int>(at) - it->second);
    }

    // The inverse lookup, by document position. Both sides of a join read the same: 3 and 4 each
    // give 3.
    qsizetype readPosition(int position) const
    {
        auto it =
            std::upper_bound(blockStarts.begin(), blockStarts.end(), position,
                             [](int value, const std::pair<int, int>& start) { return value < start.first; });
        if (it != blockStarts.begin()) --it;
        return it->second + (position - it->first);
    }
};

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Looks only at the characters next to the match; the ends of the text count as boundaries. "cat"
// is whole in "cat." but not in "cat_1".
bool isWholeWord(const QString& text, qsizetype at, qsizetype length)
{
    return (at == 0 || !isWordCharacter(text[at - 1])) &&
           (at + length >= text.size() || !isWordCharacter(text[at + length]));
}

}  // namespace

FindBar::FindBar(Memo& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      text_(new QLineEdit),
      matchCase_(new QCheckBox(QStringLiteral("Match case"))),
      wholeWord_(new QCheckBox(QStringLiteral("Whole word"))),
      status_(new QLabel)
{
    setObjectName(editor.objectName() + QStringLiteral("Find"));
    text_->setPlaceholderText(QStringLiteral("Find"));
    text_->setAccessibleName(QStringLiteral("Find"));
    auto* previous = new QToolButton;
    previous->setText(QStringLiteral("▲"));
    previous->setToolTip(QStringLiteral("Previous (Shift+F3)"));
    previous->setAccessibleName(QStringLiteral("Previous"));
    auto* next = new QToolButton;
    next->setText(QStringLiteral("▼"));
    next->setToolTip(QStringLiteral("Next (F3)"));
    next->setAccessibleName(QStringLiteral("Next"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->addWidget(text_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(matchCase_);
    row->addWidget(wholeWord_);
    row->addWidget(status_);
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(text_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // textEdited fires for the user's typing, so an old "not found" goes as soon as the wording
    // changes.
    connect(text_, &QLineEdit::textEdited, status_, &QLabel::clear);

    const auto shortcut = [this](QWidget* in, const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, in);
        // Limits the keys to the focused editor or bar, so several editors in one window can each
        // have their own F3.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    for (QWidget* in : {static_cast<QWidget*>(&editor), static_cast<QWidget*>(this)}) {
        shortcut(in, QKeySequence::Find, [this] { open(); });
        shortcut(in, QKeySequence(Qt::Key_F3), [this] { findNext(); });
        shortcut(in, QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findPrevious(); });
    }
    // Made for the bar only; Escape in the editor keeps its own meaning.
    shortcut(this, QKeySequence(Qt::Key_Escape), [this] {
        hide();
        editor_.setFocus();
    });
    hide();
}

void FindBar::open()
{
    show();
    const QString selected = editor_.textCursor().selectedText();
    // selectedText marks block ends with U+2029, so a selection over several blocks, even of one
    // long line, leaves the previous wording in place.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) text_->setText(selected);
    text_->setFocus();
    text_->selectAll();
}

bool FindBar::findNext()
{
    return find(false);
}

bool FindBar::findPrevious()
{
    return find(true);
}

bool FindBar::find(bool backwards)
{
    // Opening may take the editor's selection as the wording, so it must come before the text is
    // read.
    if (isHidden()) open();
    const QString wanted = text_->text();
    if (wanted.isEmpty()) return false;
    const ReadText read(editor_);
    const Qt::CaseSensitivity cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QTextCursor cursor = editor_.textCursor();
    // Starting beyond the selection in the search direction keeps a repeated search from finding
    // the selected match again at once.
    const qsizetype from = read.readPosition(backwards ? cursor.selectionStart() : cursor.selectionEnd());
    const auto search = [&](qsizetype start, qsizetype end) -> qsizetype {
        // Matches from start on (back from start when backwards), not past end.
        for (qsizetype at = start;;) {
            at = backwards ? read.text.lastIndexOf(wanted, at, cs) : read.text.indexOf(wanted, at, cs);
            if (at < 0 || (backwards ? at < end : at + wanted.size() > end)) return -1;
            if (!wholeWord_->isChecked() || isWholeWord(read.text, at, wanted.size())) return at;
            // A match rejected as part of a word moves the search by one character, so overlapping
            // candidates are still tried.
            at = backwards ? at - 1 : at + 1;
            // lastIndexOf counts a negative start from the end of the text, so going on with -1
            // would begin all over again. The from > 0 test below guards against the same thing.
            if (at < 0) return -1;
        }
    };
    qsizetype found = backwards ? (from > 0 ? search(from - 1, 0) : -1) : search(from, read.text.size());
    // Round the end of the text to its other end.
    if (found < 0) found = backwards ? search(read.text.size(), 0) : search(0, read.text.size());
    if (found < 0) {
        status_->setText(QStringLiteral("not found"));
        return false;
    }
    status_->clear();
    QTextCursor select(editor_.document());
    // The first call sets the anchor, the second moves the caret to the match's end. For "cd"
    // across "abc" and "def", 2 to 4 in the text becomes 2 to 5 in the document.
    select.setPosition(read.documentPosition(found));
    select.setPosition(read.documentPosition(found + wanted.size()), QTextCursor::KeepAnchor);
    editor_.setTextCursor(select);
    editor_.ensureCursorVisible();
    return true;
}

}  // namespace dvk::app
