/*
 * Each block is coloured in layers: regular expression matches first, comments last. A later
 * setFormat() replaces an earlier one on the same characters, so the order of the steps in
 * highlightBlock() decides which colour wins. Only comments carry state from one block to the
 * next.
 */
#include "app/widgets/XmlHighlighter.h"

namespace dvk::app {
namespace {

enum BlockState { Outside = 0, InComment = 1 };

const QString kCommentStart = QStringLiteral("<!--");
const QString kCommentEnd = QStringLiteral("-->");

}  // namespace

// The cast picks the QObject overload; without it this constructor would delegate to itself.
XmlHighlighter::XmlHighlighter(QTextDocument* document) : XmlHighlighter(static_cast<QObject*>(document))
{
    setDocument(document);
}

XmlHighlighter::XmlHighlighter(QObject* owner)
    : QSyntaxHighlighter(owner),
      tagName_(QStringLiteral("</?[?!]?[\\w:.-]+|/?[?]?>")),
      attributeName_(QStringLiteral("([\\w:.-]+)\\s*=\\s*[\"']")),
      attributeValue_(QStringLiteral("\"[^\"]*\"|'[^']*'")),
      entity_(QStringLiteral("&[#\\w]+;"))
{
    tagFormat_.setForeground(QColor(0x1f, 0x4e, 0x9e));
    tagFormat_.setFontWeight(QFont::Bold);
    attributeFormat_.setForeground(QColor(0x8a, 0x3b, 0x12));
    valueFormat_.setForeground(QColor(0x1a, 0x7f, 0x37));
    entityFormat_.setForeground(QColor(0x80, 0x3c, 0x9a));
    commentFormat_.setForeground(QColor(0x70, 0x70, 0x70));
    commentFormat_.setFontItalic(true);
}

void XmlHighlighter::applyRule(const QString& text, const QRegularExpression& pattern,
                               const QTextCharFormat& format, int group)
{
    // Group 0 is the whole match. Attribute names pass group 1, which leaves the equals sign and
    // the opening quote uncoloured.
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        setFormat(static_cast<int>(m.capturedStart(group)), static_cast<int>(m.capturedLength(group)),
                  format);
    }
}

void XmlHighlighter::highlightBlock(const QString& text)
{
    applyRule(text, tagName_, tagFormat_);
    applyRule(text, attributeName_, attributeFormat_, 1);
    applyRule(text, attributeValue_, valueFormat_);
    applyRule(text, entity_, entityFormat_);

    // Comments may span lines; the block state carries "inside a comment" to the next line.
    setCurrentBlockState(Outside);
    // The first block has previous state -1, so it searches for a comment start like a block after
    // Outside.
    qsizetype start = previousBlockState() == InComment ? 0 : text.indexOf(kCommentStart);
    while (start >= 0) {
        const qsizetype end = text.indexOf(kCommentEnd, start);
        qsizetype length = 0;
        if (end < 0) {
            setCurrentBlockState(InComment);
            length = text.size() - start;
        } else {
            // The end mark is coloured too: in "a <!--b--> c" start is 2 and end is 7, so length
            // is 7 - 2 + 3 = 8 and the next search begins at 10.
            length = end - start + kCommentEnd.size();
        }
        setFormat(static_cast<int>(start), static_cast<int>(length), commentFormat_);
        start = text.indexOf(kCommentStart, start + length);
    }
}

}  // namespace dvk::app
