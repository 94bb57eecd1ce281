#pragma once
// Colours XML in an editor: tags, attribute names and values, comments. Formatting only;
// the text is never touched.
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace dvk::app {

class XmlHighlighter : public QSyntaxHighlighter {
public:
    explicit XmlHighlighter(QTextDocument* document);
    // Owned by owner, on no document until setDocument().
    explicit XmlHighlighter(QObject* owner);

protected:
    void highlightBlock(const QString& text) override;

private:
    void applyRule(const QString& text, const QRegularExpression& pattern, const QTextCharFormat& format,
                   int group = 0);

    QRegularExpression tagName_;
    QRegularExpression attributeName_;
    QRegularExpression attributeValue_;
    QRegularExpression entity_;
    QTextCharFormat tagFormat_;
    QTextCharFormat attributeFormat_;
    QTextCharFormat valueFormat_;
    QTextCharFormat entityFormat_;
    QTextCharFormat commentFormat_;
};

}  // namespace dvk::app
