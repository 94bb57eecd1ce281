// Opening the customer picker on a large customer list (reply conversion, packet load, model,
// grid, shown window) against loading the same packet into a table alone, the floor.
// Optionally, the whole lookup with its query through the embedded engine (DVK_DATABASE).
//   picker_bench [customers] [rounds]
//   picker_bench customers memory   peak memory of one lookup from the main window, logged in
//                                   on DVK_DATABASE or DVK_SERVER, as a user makes it
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/Desktop.h"
#include "app/FMain.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/widgets/DBGrid.h"
#include "channel/Commands.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "common/CpuTimes.h"
#include "text/Utf.h"

using dvk::Variant;
using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;

namespace {

using dvk::bench::cpuMs;
using dvk::bench::medianMs;

void declare(ClientDataSet& table, const char* name, FieldType type, int size)
{
    FieldDef def;
    def.name = dvk::text::utf8ToAnsi(name);
    def.type = type;
    def.size = size;
    table.addField(def);
}

// The customer query's columns and Greek names of realistic length, as the server writes them.
std::string customersPacket(int count)
{
    ClientDataSet table("CUSTOMER");
    declare(table, "ID", FieldType::Int32, 0);
    declare(table, "Κωδικός", FieldType::String, 15);
    declare(table, "Επωνυμία", FieldType::String, 65);
    table.open();
    const std::string name = dvk::text::utf8ToAnsi("Εμπορική Αθηνών Ο.Ε. & Σία, υποκατάστημα ");
    for (int i = 1; i <= count; ++i) {
        table.append();
        table.field(0).setInteger(i);
        table.field(1).setString("C" + std::to_string(100000 + i));
        table.field(2).setString(name + std::to_string(i));
        table.post();
    }
    return dvk::clientdata::packet::writePacket(table, dvk::clientdata::packet::PacketForm::Characters);
}

// The reply as it reaches the client, UTF-8 (in one piece, as over HTTP).
class PreparedReply final : public dvk::channel::ClientLibrary {
public:
    explicit PreparedReply(std::string reply) : reply_(std::move(reply)) {}
    int32_t connect(const std::string&, int32_t) override { return 1; }
    void disconnect(int32_t) override {}
    Variant executeXml(int32_t, const std::string&) override { return Variant(); }
    Variant getQueryData(int32_t, const std::string&, const std::string&, const std::string&) override
    {
        return Variant::wide(dvk::text::utf8ToUtf16(reply_));
    }
    // As the real library: converted straight into the text handed back.
    dvk::text::LargeText getQueryText(int32_t, const std::string&, const std::string&, const std::string&,
                                      dvk::channel::ReplyForm form) override
    {
        dvk::text::AnsiFromUtf8Pieces ansi;
        ansi.append(reply_);
        return dvk::channel::finishInForm(std::move(ansi), form);
    }

private:
    std::string reply_;
};

// Does what makes watched paint, then runs the events until it has painted once.
template <class Cause>
void untilPainted(QWidget& watched, Cause cause)
{
    struct PaintCount final : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
        int count = 0;
    } painted;
    watched.installEventFilter(&painted);
    cause();
    while (painted.count == 0) QApplication::processEvents(QEventLoop::AllEvents, 50);
    watched.removeEventFilter(&painted);
}

// Shows the picker until its grid has painted once, as the user first sees it, then chooses
// the current row.
class ShowOnce final : public dvk::app::PickerRunner {
public:
    bool run(TSelFRM& picker) override
    {
        untilPainted(*picker.DBGrid1->viewport(), [&picker] { picker.show(); });
        rows = picker.ClientDataSet1.recordCount();
        picker.accept();
        return true;
    }
    int rows = 0;
};

struct Header {
    ClientDataSet FT{"FT"};
    Header()
    {
        declare(FT, "CUSID", FieldType::Int32, 0);
        declare(FT, "CUSCODE", FieldType::String, 15);
        declare(FT, "CUSNAME", FieldType::String, 65);
        FT.open();
        FT.edit();
    }
};

// "key value" lines, milliseconds, for bench/road/run.sh.
void print(const char* key, double value)
{
    std::printf("%s %.3f\n", key, value);
}

// Kilobytes from /proc/self/status: VmRSS now, VmHWM the peak since the last reset.
long statusKb(const char* key)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') kb = std::atol(line + length + 1);
    std::fclose(status);
    return kb;
}

// Forgets the peak so far (the login's password hash takes tens of MB for a moment).
void resetPeak()
{
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// Any box the main window shows during the memory run is a failure of the run.
class NoBoxes final : public dvk::app::Desktop {
public:
    void errorBox(QWidget*, const QString& caption, const QString& message) override
    {
        fail(caption, message);
    }
    void messageBox(const QString& caption, const QString& message) override { fail(caption, message); }
    bool askOkCancel(QWidget*, const QString& question) override
    {
        fail(QString(), question);
        return false;
    }
    void beep() override {}
    void openFile(const QString&) override {}
    bool failed = false;

private:
    void fail(const QString& caption, const QString& message)
    {
        std::fprintf(stderr, "box: %s: %s\n", caption.toUtf8().constData(), message.toUtf8().constData());
        failed = true;
    }
};

// Peak memory of the customer lookup as the user makes it: the main window shown and logged
// in on the embedded engine (the program before the lookup), then its customer button.
int lookupMemory(int customers, const std::string& password)
{
    auto library = dvk::channel::makeDvkLibrary();
    NoBoxes desktop;
    ShowOnce runner;
    TForm1 form(dvk::app::Environment{*library, desktop, runner, dvk::text::FormatSettings::invariant(),
                                      dvk::text::systemToday, QString(), QStringLiteral("DVKDemo")});
    form.show();
    form.EdUser->setText(QStringLiteral("demo"));
    form.EdPass->setText(QString::fromStdString(password));
    form.BitBtn3->click();
    untilPainted(form, [&form] { form.update(); });
    if (desktop.failed || form.connection() == 0) return 1;
    const std::string sql =
        dvk::text::utf8ToAnsi("SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=") +
        std::to_string(form.companyId());

    resetPeak();
    const long before = statusKb("VmRSS");
    form.SpeedButton1->click();
    const long peak = statusKb("VmHWM");
    // Asked for after the lookup, whose memory would otherwise be ready for it.
    const std::size_t packetBytes =
        library->getQueryText(form.connection(), sql, "demo", password, dvk::channel::ReplyForm::WideText)
            .size();
    std::printf("packet_bytes %zu\nbefore_kb %ld\npeak_kb %ld\n", packetBytes, before, peak);
    if (runner.rows != customers || desktop.failed) {
        std::fprintf(stderr, "the lookup showed %d rows, expected %d\n", runner.rows, customers);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool memoryOnly = argc > 2 && std::strcmp(argv[2], "memory") == 0;
    const int repeats = argc > 2 && !memoryOnly ? std::atoi(argv[2]) : 5;

    const char* demoPassword = std::getenv("VLQ_DEMO_PASSWORD");
    const std::string password = demoPassword ? demoPassword : "demo";
    if (memoryOnly) return lookupMemory(customers, password);

    ShowOnce runner;
    QWidget owner;
    {
        const std::string reply = customersPacket(customers);
        const std::string ansi = dvk::text::utf8ToAnsi(reply);
        PreparedReply library(reply);
        const auto prepared = medianMs(
            repeats,
            {
                [&] {
                    ClientDataSet table("ClientDataSet1");
                    dvk::clientdata::packet::loadFromPacket(table, ansi);
                },
                // The picker's own conversion of the reply, as it asks for it.
                [&] { (void)library.getQueryText(1, "", "", "", dvk::channel::ReplyForm::WideText); },
                [&] {
                    Header header;
                    dvk::app::lookupCustomer(&owner, {library, 1, 1, "demo", "demo"}, header.FT, runner);
                },
            });
        if (runner.rows != customers) {
            std::fprintf(stderr, "picker showed %d rows, expected %d\n", runner.rows, customers);
            return 1;
        }
        std::printf("prepared_packet_bytes %zu\n", ansi.size());
        print("picker_floor", prepared[0]);
        print("picker_conversion", prepared[1]);
        print("picker_prepared", prepared[2]);
        print("stage_show", prepared[2] - prepared[1] - prepared[0]);
    }

    // The whole lookup through the embedded engine on DVK_DATABASE, when one is given.
    if (std::getenv("DVK_DATABASE")) {
        auto real = dvk::channel::makeDvkLibrary();
        const int32_t connection = real->connect("", 8444);
        const std::string user = "demo";
        const int32_t company = dvk::channel::extractCompanyId(dvk::channel::replyToText(
            real->executeXml(connection, dvk::channel::buildGenParamsCommand(user, password))));
        const std::string sql =
            dvk::text::utf8ToAnsi("SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=") +
            std::to_string(company);
        const std::string engineReply =
            dvk::channel::replyToWideText(real->getQueryData(connection, sql, user, password));
        const auto engine = medianMs(
            repeats, {
                         [&] {
                             (void)real->getQueryText(connection, sql, user, password,
                                                      dvk::channel::ReplyForm::WideText);
                         },
                         [&] {
                             ClientDataSet table("ClientDataSet1");
                             dvk::clientdata::packet::loadFromPacket(table, engineReply);
                         },
                         [&] {
                             Header header;
                             dvk::app::lookupCustomer(&owner, {*real, connection, company, user, password},
                                                      header.FT, runner);
                         },
                     });
        if (runner.rows != customers) {
            std::fprintf(stderr, "the lookup showed %d rows, expected %d\n", runner.rows, customers);
            return 1;
        }
        std::printf("company %d\n", company);
        print("lookup_query", engine[0]);
        print("lookup_floor", engine[1]);
        print("lookup", engine[2]);
        real->disconnect(connection);
    }
    return 0;
}
