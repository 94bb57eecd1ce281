#include "app/WaitingLibrary.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "text/Error.h"

namespace dvk::app {

struct WaitingLibrary::Running {
    std::mutex mutex;
    std::condition_variable idle;
    int calls = 0;
};

namespace {

// Restored on every way out, errors included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While a call runs, the user's input goes nowhere but to the wait box: a click on "Εξοδος"
// made during a send must not close the program once the reply is in, and no other handler may
// start before the one waiting has ended. Closing the window waits too.
class DropInput final : public QObject {
public:
    explicit DropInput(QObject* except) : except_(except)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~DropInput() override
    {
        if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    }
    DropInput(const DropInput&) = delete;
    DropInput& operator=(const DropInput&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Close: break;
            default: return false;
        }
        for (auto* o = watched; o != nullptr; o = o->parent())
            if (o == except_) return false;
        if (event->type() == QEvent::Close) event->ignore();
        return true;
    }

private:
    QObject* except_;
};

// A call this long may have had input made while it ran.
constexpr std::chrono::milliseconds kLongCall{250};

// Drops input until the window's event loop next waits for more: by then every event made
// before the call ended has been delivered.
void dropInputUntilIdle()
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) return;
    // Owned by the dispatcher, so a program that ends before its loop waits again frees it.
    // Deleted at once, not by deleteLater: a modal box opened next (the picker) runs a loop of
    // its own, in which a later deletion would never come, and the box would get no input.
    auto* drop = new DropInput(nullptr);
    drop->setParent(dispatcher);
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        [guard = QPointer<DropInput>(drop)] { delete guard.data(); }, Qt::SingleShotConnection);
}

// "waiting for the server…" with its Cancel; Escape cancels as a dialog's Escape does.
class WaitBox final : public QDialog {
public:
    explicit WaitBox(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("WaitBox"));
        setWindowTitle(owner != nullptr ? owner->windowTitle() : QString());
        setWindowModality(Qt::ApplicationModal);
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("waiting for the server…")));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setObjectName(QStringLiteral("WaitCancel"));
        column->addWidget(cancel, 0, Qt::AlignRight);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
};

}  // namespace

WaitingLibrary::WaitingLibrary(channel::ClientLibrary& inner, QWidget* owner, int boxAfterMs)
    : inner_(inner), owner_(owner), boxAfterMs_(boxAfterMs), running_(std::make_shared<Running>())
{
}

WaitingLibrary::~WaitingLibrary()
{
    // An abandoned call may still be inside the inner library; give it a little time. A server
    // that never answers is cut off by the library's own timeout, which a closing program does
    // not wait for: the process then ends with the call.
    std::unique_lock lock(running_->mutex);
    running_->idle.wait_for(lock, std::chrono::seconds(5), [this] { return running_->calls == 0; });
}

template <class Result>
Result WaitingLibrary::wait(std::function<Result(channel::ClientLibrary&)> call)
{
    const WaitCursor cursor;
    struct Outcome {
        std::mutex mutex;
        bool done = false;
        std::optional<Result> value;
        std::exception_ptr error;
        int32_t kind = 0;
        std::string code;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    {
        const std::lock_guard lock(running_->mutex);
        ++running_->calls;
    }
    // The thread owns copies of everything it uses but the inner library, which the destructor
    // waits for.
    std::thread([outcome, call = std::move(call), &inner = inner_, running = running_, waiting] {
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value.emplace(call(inner));
        } catch (...) {
            error = std::current_exception();
        }
        const int32_t kind = inner.lastErrorKind();  // thread-local in the library: read here
        std::string code = inner.lastErrorCode();
        {
            const std::lock_guard lock(outcome->mutex);
            outcome->value = std::move(value);
            outcome->error = error;
            outcome->kind = kind;
            outcome->code = std::move(code);
            outcome->done = true;
        }
        {
            const std::lock_guard lock(running->mutex);
            running->idle.notify_all();
        }
        // The window's thread wakes; a loop given up already is no longer there to wake.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting] {
                if (waiting) waiting->quit();
            },
            Qt::QueuedConnection);
        const std::lock_guard lock(running->mutex);
        --running->calls;
        running->idle.notify_all();
    }).detach();

    const auto finished = [&] {
        const std::lock_guard lock(outcome->mutex);
        return outcome->done;
    };
    // Most calls end well within the second: they are waited for here, and the window takes no
    // events meanwhile, as a call made on this thread would.
    const auto started = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(running_->mutex);
        running_->idle.wait_for(lock, std::chrono::milliseconds(boxAfterMs_), [&] { return finished(); });
    }
    bool cancelled = false;
    if (!finished()) {
        WaitBox box(owner_);
        const DropInput drop(&box);
        QObject::connect(&box, &QDialog::rejected, &loop, [&] {
            cancelled = true;
            loop.quit();
        });
        box.show();
        while (!finished() && !cancelled) loop.exec();
    }
    // What the user did while the call ran is still on its way to the window: dropped too.
    if (std::chrono::steady_clock::now() - started >= kLongCall) dropInputUntilIdle();
    if (cancelled && !finished()) {
        lastKind_ = 0;
        lastCode_.clear();
        throw Error(ErrorKind::Io, kCancelled);
    }
    const std::lock_guard lock(outcome->mutex);
    lastKind_ = outcome->kind;
    lastCode_ = outcome->code;
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

int32_t WaitingLibrary::connect(const std::string& server, int32_t port)
{
    return wait<int32_t>(
        [server, port](channel::ClientLibrary& library) { return library.connect(server, port); });
}

void WaitingLibrary::disconnect(int32_t connection)
{
    // Quick, and made while the window closes too: no thread, no box.
    const WaitCursor cursor;
    inner_.disconnect(connection);
}

Variant WaitingLibrary::executeXml(int32_t connection, const std::string& document)
{
    return wait<Variant>([connection, document](channel::ClientLibrary& library) {
        return library.executeXml(connection, document);
    });
}

Variant WaitingLibrary::getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                                     const std::string& password)
{
    return wait<Variant>([connection, sql, user, password](channel::ClientLibrary& library) {
        return library.getQueryData(connection, sql, user, password);
    });
}

text::LargeText WaitingLibrary::getQueryText(int32_t connection, const std::string& sql,
                                             const std::string& user, const std::string& password,
                                             channel::ReplyForm form)
{
    return wait<text::LargeText>([connection, sql, user, password, form](channel::ClientLibrary& library) {
        return library.getQueryText(connection, sql, user, password, form);
    });
}

}  // namespace dvk::app
