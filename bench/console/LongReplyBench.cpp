// A long reply shown in the result editor (Memo, with its XML colours) against a plain
// QPlainTextEdit holding the same text: processor time from setting the text until the window
// has painted it and answered a key, and the peak memory that adds.
//   long_reply_bench [MiB] [one-line|lines] [memo|plain|both]
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/AnsiText.h"
#include "app/widgets/Memo.h"
#include "common/CpuTimes.h"

namespace {

using dvk::bench::cpuMs;

// A reply of rows as the server writes them, on one line or one row a line.
std::string reply(std::size_t bytes, bool oneLine)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><ROWDATA>";
    if (!oneLine) text += "\r\n";
    for (int id = 1; text.size() < bytes; ++id) {
        text += "<ROW ID=\"" + std::to_string(id) + "\" CODE=\"C" + std::to_string(100000 + id) +
                "\" NAME=\"Customer number " + std::to_string(id) + " &amp; Co\"/>";
        if (!oneLine) text += "\r\n";
    }
    text += "</ROWDATA></DATAPACKET>";
    return text;
}

long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Time until the editor has shown the text and a key typed after it has been handled.
double shown(QPlainTextEdit& editor, const std::function<void()>& set)
{
    const double start = cpuMs();
    set();
    QApplication::processEvents();
    editor.viewport()->repaint();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    return cpuMs() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double mib = argc > 1 ? std::atof(argv[1]) : 5;
    const bool oneLine = argc > 2 ? std::strcmp(argv[2], "lines") != 0 : true;
    const std::string which = argc > 3 ? argv[3] : "both";
    const std::string text = reply(static_cast<std::size_t>(mib * 1048576), oneLine);
    std::printf("reply_bytes %zu\n", text.size());
    const long before = peakKb();
    if (which == "plain" || which == "both") {
        QPlainTextEdit plain;
        plain.resize(400, 300);
        plain.show();
        QApplication::processEvents();
        const QString shownText = dvk::app::fromAnsi(text);
        std::printf("plain_ms %.1f\n", shown(plain, [&] { plain.setPlainText(shownText); }));
        std::printf("plain_peak_kb %ld\n", peakKb() - before);
    }
    if (which == "memo" || which == "both") {
        dvk::app::Memo memo;
        memo.highlightXml();
        memo.resize(400, 300);
        memo.show();
        QApplication::processEvents();
        std::printf("memo_ms %.1f\n", shown(memo, [&] { memo.setText(text); }));
        std::printf("memo_peak_kb %ld\n", peakKb() - before);
        const double start = cpuMs();
        const bool same = memo.text() == dvk::app::Memo::normaliseLineBreaks(text);
        std::printf("memo_read_ms %.1f %s\n", cpuMs() - start, same ? "same" : "DIFFERENT");
    }
    return 0;
}
