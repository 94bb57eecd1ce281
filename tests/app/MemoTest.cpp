// The editor's text when a line is longer than a display block: read back, copied, edited and
// undone as one line, whatever blocks hold it.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <string>

#include "app/widgets/Memo.h"

using dvk::app::Memo;

namespace {

// Distinct characters at every position, so a character lost or doubled at a block's end shows.
std::string digits(std::size_t n, std::size_t seed = 0)
{
    std::string out;
    out.reserve(n);
    // The digits repeat every ten characters, so neighbours always differ; seed shifts the start,
    // and with seed 3 the string begins 3456789012.
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + (i + seed) % 10);
    return out;
}

std::string rowsOnOneLine(std::size_t n)
{
    std::string out = "<ROWDATA>";
    // The size is tested before a row is added and the closing tag comes after the loop, so the
    // result is always longer than n, by up to a row and the tag.
    for (int id = 1; out.size() < n; ++id)
        out += "<ROW ID=\"" + std::to_string(id) + "\" NAME=\"\xC1\xE8\xDE\xED\xE1\"/>";
    return out + "</ROWDATA>";
}

// Looks at the formats on each block's layout, where a QSyntaxHighlighter puts its colours; the
// document's own character formats would not show them.
bool coloured(const Memo& memo)
{
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        if (!b.layout()->formats().isEmpty()) return true;
    return false;
}

}  // namespace

class MemoTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first, then the test of the same name once for each row. inPieces tells
    // whether the text must take more blocks than it has lines.
    void longLinesReadBackAndCopyAsTheyWere_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("inPieces");
        const auto limit = static_cast<std::size_t>(Memo::kDisplayLine);
        const auto row = [](const char* name, const std::string& text, bool inPieces) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << inPieces;
        };
        row("a line as long as a block", digits(limit), false);
        row("one character longer", digits(limit + 1), true);
        row("many blocks without a blank", digits(5 * limit + 7), true);
        row("XML rows with Greek on one line", rowsOnOneLine(3 * limit), true);
        row("blanks at every block's end", std::string(3 * limit, ' '), true);
        row("a long line between short ones", "first\r\n" + digits(2 * limit) + "\r\nlast", true);
        // A lone \n and a lone \r both count as breaks, and the last one leaves an empty third
        // line. Seed 3 makes the second line differ from the first.
        row("long lines back to back with lone breaks",
            digits(2 * limit) + "\n" + digits(2 * limit, 3) + "\r", true);
        row("ends with a line break", digits(limit + 5) + "\r\n", true);
    }
    void longLinesReadBackAndCopyAsTheyWere()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, inPieces);
        Memo memo;
        memo.setText(text.toStdString());
        const std::string expected = Memo::normaliseLineBreaks(text.toStdString());
        QCOMPARE(memo.text(), expected);
        // Breaks plus one gives the lines, an empty last one included. "first", a line of two
        // blocks and "last" make 3 lines but at least 4 blocks, so blockCount is the greater.
        const int lines = static_cast<int>(std::count(expected.begin(), expected.end(), '\n')) + 1;
        QCOMPARE(memo.blockCount() > lines, inPieces);
        memo.selectAll();
        memo.copy();
        QString copied = QApplication::clipboard()->text();
        // The clipboard text breaks lines with \n alone, so it is widened before the lengths are
        // compared. A block's end copied as a break would add two characters.
        copied.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QCOMPARE(copied.size(), static_cast<qsizetype>(expected.size()));
        // Pasted back over itself, the text is the same.
        memo.paste();
        QCOMPARE(memo.text(), expected);
    }

    // The end of one block and the start of the next are two cursor positions but one place in the
    // line. A plain Backspace or Delete there would only join the blocks; here it must take a
    // character.
    void editingWhereTwoBlocksOfALineMeet()
    {
        const std::string line = digits(3 * static_cast<std::size_t>(Memo::kDisplayLine));
        struct Row {
            const char* name;
            Qt::Key key;
            bool atBlockEnd;  // else at the start of the second block
            std::string expected;
        };
        const auto cut = static_cast<std::size_t>(Memo::kDisplayLine);
        const Row rows[] = {
            {"Enter at the second block's start breaks the line there", Qt::Key_Return, false,
             line.substr(0, cut) + "\r\n" + line.substr(cut)},
            {"Enter at the first block's end breaks it at the same place", Qt::Key_Return, true,
             line.substr(0, cut) + "\r\n" + line.substr(cut)},
            {"Backspace takes the character before", Qt::Key_Backspace, false,
             line.substr(0, cut - 1) + line.substr(cut)},
            {"Delete takes the character after", Qt::Key_Delete, true,
             line.substr(0, cut) + line.substr(cut + 1)},
        };
        for (const auto& row : rows) {
            Memo memo;
            memo.setText(line);
            QTextCursor cursor = memo.textCursor();
            const QTextBlock second = memo.document()->begin().next();
            // The separator between blocks takes one position: with L characters in the first
            // block, its end is L and the second block starts at L + 1.
            cursor.setPosition(row.atBlockEnd ? second.position() - 1 : second.position());
            memo.setTextCursor(cursor);
            QTest::keyClick(&memo, row.key);
            QVERIFY2(memo.text() == row.expected, row.name);
            // A line typed after the break is a line of its own.
            QTest::keyClick(&memo, Qt::Key_Return);
            // The second Enter must add exactly the two characters of \r\n, wherever the first key
            // left the cursor.
            QVERIFY2(memo.text().size() == row.expected.size() + 2, row.name);
        }
    }

    void replacingTheTextIsOneStepCtrlZTakesBack()
    {
        Memo memo;
        memo.show();
        QTest::keyClicks(&memo, "typed by hand");
        const std::string longLine = rowsOnOneLine(3 * static_cast<std::size_t>(Memo::kDisplayLine));
        memo.setText(longLine);
        memo.setText("<SHORT/>");
        // Works only if setText keeps the undo history, which Qt's own setPlainText clears. The
        // steps are typed text, long line, short text; two undos reach the first and one redo
        // returns to the long line.
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.text(), longLine);  // its blocks come back as one line
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.text(), std::string("typed by hand"));
        QTest::keyClick(&memo, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(memo.text(), longLine);
    }

    void xmlIsColouredUpToTheLimitOnly()
    {
        Memo memo;
        memo.highlightXml();
        memo.show();
        memo.setText("<A B=\"1\"/>");
        QTRY_VERIFY(coloured(memo));
        memo.setText(rowsOnOneLine(static_cast<std::size_t>(Memo::kHighlightLimit) + 10));
        // Lets colouring that waits in the event loop happen before the check; without this the
        // next line could pass merely by being early.
        QCoreApplication::processEvents();
        QVERIFY(!coloured(memo));
        // A short text after an overlong one must be coloured again, so passing the limit may not
        // switch colouring off for good.
        memo.setText("<A B=\"1\"/>");
        QTRY_VERIFY(coloured(memo));
    }
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
