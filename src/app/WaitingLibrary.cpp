#include "app/WaitingLibrary.h"

#include <QApplication>
#include <QCursor>

namespace dvk::app {
namespace {

// Restored on every way out, errors included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

int32_t WaitingLibrary::connect(const std::string& server, int32_t port)
{
    const WaitCursor wait;
    return inner_.connect(server, port);
}

void WaitingLibrary::disconnect(int32_t connection)
{
    const WaitCursor wait;
    inner_.disconnect(connection);
}

Variant WaitingLibrary::executeXml(int32_t connection, const std::string& document)
{
    const WaitCursor wait;
    return inner_.executeXml(connection, document);
}

Variant WaitingLibrary::getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                                     const std::string& password)
{
    const WaitCursor wait;
    return inner_.getQueryData(connection, sql, user, password);
}

text::LargeText WaitingLibrary::getQueryText(int32_t connection, const std::string& sql,
                                             const std::string& user, const std::string& password,
                                             channel::ReplyForm form)
{
    const WaitCursor wait;
    return inner_.getQueryText(connection, sql, user, password, form);
}

}  // namespace dvk::app
