/*
 * Runs a handler and turns whatever it throws into an error box and a false result. An exception
 * caught elsewhere can go straight to the display step, which both routes share.
 */
#include "app/HandlerGuard.h"

#include <QString>
#include <exception>

#include "app/AnsiText.h"
#include "app/Desktop.h"
#include "app/ErrorBox.h"

namespace dvk::app {

bool HandlerGuard::run(const std::function<void()>& handler) const
{
    try {
        handler();
        return true;
    } catch (...) {
        show(std::current_exception());
        return false;
    }
}

void HandlerGuard::show(const std::exception_ptr& error) const
{
    QString message;
    try {
        // Rethrowing is how the stored error's type is found; error must not be null, as
        // rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Our errors carry 8-bit text; the standard library's are plain ASCII.
        message = fromAnsi(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    desktop_->errorBox(owner_, title_, withFullStop(message));
}

}  // namespace dvk::app
