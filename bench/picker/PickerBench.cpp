// Opening the customer picker on a large customer list (reply conversion, packet load, model,
// grid, shown window) against loading the same packet into a table alone, the floor.
// Optionally, the whole lookup with its query through the embedded engine.
#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/FSel.h"
#include "app/Lookups.h"
#include "channel/Commands.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Utf.h"

using dvk::Variant;
using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;

namespace {

// The figures are taken in turns, each round timing every one once, so that a busy machine
// slows them alike; each figure is the median of its rounds.
std::vector<double> medianMs(int repeats, const std::vector<std::function<void()>>& runs)
{
    std::vector<std::vector<double>> times(runs.size());
    for (int round = 0; round < repeats; ++round) {
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            runs[i]();
            times[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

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

class PreparedReply final : public dvk::channel::ClientLibrary {
public:
    explicit PreparedReply(std::u16string reply) : reply_(std::move(reply)) {}
    int32_t connect(const std::string&, int32_t) override { return 1; }
    void disconnect(int32_t) override {}
    Variant executeXml(int32_t, const std::string&) override { return Variant(); }
    Variant getQueryData(int32_t, const std::string&, const std::string&, const std::string&) override
    {
        return Variant::wide(reply_);
    }

private:
    std::u16string reply_;
};

// Shows the picker until it has painted once, then chooses the current row.
class ShowOnce final : public dvk::app::PickerRunner {
public:
    bool run(TSelFRM& picker) override
    {
        picker.show();
        QApplication::processEvents();
        (void)picker.grab();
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

void report(const char* what, double picker, double floor)
{
    std::printf("%-34s %9.1f ms\n", what, picker);
    std::printf("%-34s %9.1f ms\n", "floor (packet load alone)", floor);
    std::printf("%-34s %9.2f  (target <= 1.50)\n", "ratio", picker / floor);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;

    const std::u16string wide = dvk::text::utf8ToUtf16(customersPacket(customers));
    const std::string ansi = dvk::text::utf16ToAnsi(wide);
    std::printf("customers %d, packet %.1f MB, median of %d rounds\n", customers,
                static_cast<double>(ansi.size()) / 1e6, repeats);

    const Variant reply = Variant::wide(wide);
    PreparedReply library(wide);
    ShowOnce runner;
    QWidget owner;
    const auto prepared = medianMs(
        repeats, {
                     [&] {
                         ClientDataSet table("ClientDataSet1");
                         dvk::clientdata::packet::loadFromPacket(table, ansi);
                     },
                     [&] { (void)dvk::channel::replyToWideText(reply); },
                     [&] {
                         Header header;
                         dvk::app::lookupCustomer(&owner, {library, 1, 1, "demo", "demo"}, header.FT, runner);
                     },
                 });
    const double floor = prepared[0], conversion = prepared[1], picker = prepared[2];
    if (runner.rows != customers) {
        std::fprintf(stderr, "picker showed %d rows, expected %d\n", runner.rows, customers);
        return 1;
    }
    report("picker (prepared reply)", picker, floor);
    std::printf("%-34s %9.1f ms\n", "of which reply conversion", conversion);
    std::printf("%-34s %9.1f ms\n", "left for picker, model, grid, show", picker - conversion - floor);

#ifdef PICKER_BENCH_ENGINE
    // The whole lookup through the embedded engine on DVK_DATABASE, when one is given.
    if (std::getenv("DVK_DATABASE")) {
        auto real = dvk::channel::makeDvkLibrary();
        const int32_t connection = real->connect("", 8444);
        const std::string user = "demo";
        const std::string password =
            std::getenv("VLQ_DEMO_PASSWORD") ? std::getenv("VLQ_DEMO_PASSWORD") : "demo";
        const int32_t company = dvk::channel::extractCompanyId(dvk::channel::replyToText(
            real->executeXml(connection, dvk::channel::buildGenParamsCommand(user, password))));
        const std::string sql =
            dvk::text::utf8ToAnsi("SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=") +
            std::to_string(company);
        const std::string engineReply =
            dvk::channel::replyToWideText(real->getQueryData(connection, sql, user, password));
        const auto engine = medianMs(
            repeats, {
                         [&] { (void)real->getQueryData(connection, sql, user, password); },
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
        const double query = engine[0], engineFloor = engine[1], whole = engine[2];
        std::printf("\nthrough the embedded engine: %d customers of company %d\n", runner.rows, company);
        std::printf("%-34s %9.1f ms\n", "query alone (engine + library)", query);
        report("picker (query included)", whole, engineFloor);
        real->disconnect(connection);
    }
#endif
    return 0;
}
