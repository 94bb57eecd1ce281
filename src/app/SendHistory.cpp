/*
 * Turns a send record into a one-line summary and keeps records newest first, within a limit on
 * their number and on their total bytes.
 */
#include "app/SendHistory.h"

#include <QLocale>
#include <utility>

namespace dvk::app {
namespace {

const QString kDot = QStringLiteral(" · ");

// The first line of a text, shortened for a status line.
QString firstLine(const QString& text)
{
    constexpr qsizetype kLongest = 120;
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > kLongest) line = line.left(kLongest) + QStringLiteral("…");
    return line;
}

}  // namespace

QString statusLine(const SendRecord& record)
{
    // A fixed locale groups digits the same way for every user: 12345 reads 12,345.
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    const QString timing = QString::number(record.milliseconds) + QStringLiteral(" ms");
    if (record.failed) return QStringLiteral("failed") + kDot + timing + kDot + firstLine(record.detail);
    const QString size =
        grouped.toString(static_cast<qulonglong>(record.reply.size())) + QStringLiteral(" bytes");
    if (!record.code.empty())
        return QString::fromStdString(record.code) + kDot + timing + kDot + size + kDot +
               firstLine(record.detail);
    // Without a code the reply's first byte decides: anything but '<' is an error text, while an
    // empty reply counts as 200.
    const bool errorText = !record.reply.empty() && record.reply.front() != '<';
    return (errorText ? QStringLiteral("error") : QStringLiteral("200")) + kDot + timing + kDot + size +
           kDot + (errorText ? firstLine(record.detail) : QStringLiteral("ok"));
}

QString historyLine(const SendRecord& record)
{
    return record.sent.toString(QStringLiteral("HH:mm:ss")) + kDot + statusLine(record);
}

void SendHistory::add(SendRecord record)
{
    if (limit_ == 0) return;
    const auto size = [](const SendRecord& r) { return r.request.size() + r.reply.size(); };
    // Measured before the move below, which may leave the record's texts empty.
    held_ += size(record);
    records_.push_front(std::move(record));
    // The newest record stays even when it alone exceeds bytes_. With bytes_ 100 and 80 held,
    // adding 150 makes 230; dropping the old one leaves 150 and the loop stops at one record.
    while (records_.size() > limit_ || (records_.size() > 1 && held_ > bytes_)) {
        held_ -= size(records_.back());
        records_.pop_back();
    }
}

}  // namespace dvk::app
