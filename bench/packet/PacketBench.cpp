// packet_bench generate DIR      writes greek.xml (ANSI form) and ascii.xml (same shape, ASCII)
// packet_bench compare FILE       our reader into a table, and pugixml parsing the same bytes and
//                                 walking every attribute value (the floor), taken in turns
// packet_bench load FILE          our reader alone
// packet_bench memory FILE        one load in a fresh process: peak resident memory
// packet_bench write              building the same table row by row and writing it (server path)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"

namespace {

using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;
namespace packet = dvk::clientdata::packet;

// Builds a table of this many rows, turns it into packets and measures reading and writing them.
// main picks one mode by its command word; generate makes the files that the reading modes take as
// FILE. Timed modes go through timeMs, which counts processor time, and keep the smallest result.
// The row count is also the pass mark: load and compare exit with 1 unless the file gives exactly
// this many records.
constexpr int kRows = 100'000;
// The machine is shared: take turns and keep the best run of each, which noise cannot improve.
constexpr int kRuns = 15;

FieldDef def(const char* name, FieldType type, int size = 0)
{
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    return d;
}

// Names built from syllables, Greek in code page 1253 or Latin of the same length.
std::string nameFor(int i, bool greek)
{
    // Entries match latinSyllables index by index in byte length. The loop below mixes name.size()
    // into x, so equal lengths keep both variants choosing the same syllables and spaces.
    static const char* greekSyllables[] = {"\xea\xe1",     "\xeb\xef", "\xf0\xe1",     "\xe4\xe7",
                                           "\xf3\xf4\xe1", "\xed\xe9", "\xf1\xef\xf5", "\xec\xe5"};
    static const char* latinSyllables[] = {"ka", "lo", "pa", "di", "sta", "ni", "rou", "me"};
    const char** syllables = greek ? greekSyllables : latinSyllables;
    std::string name = greek ? "\xc5\xd4\xc1\xc9\xd1\xc5\xc9\xc1 " : "ETAIREIA ";
    // Unsigned arithmetic wraps, so the same i gives the same name on each run. For i = 1, x % 8
    // is 1 and then 3, so the Latin name starts "ETAIREIA lodi".
    unsigned x = static_cast<unsigned>(i) * 2654435761u;
    // Stops at 58 to 61 bytes: the last round can start at 57 and add three letters and a space.
    // That stays within the 65 declared for NAME.
    while (name.size() < 58) {
        name += syllables[x % 8];
        // Division alone would run x down to zero before the name is full and repeat the first
        // syllable; the size term keeps it varied.
        x = x / 8 + 7919u * static_cast<unsigned>(name.size());
        if (x % 5 == 0) {
            name += ' ';
        }
    }
    return name;
}

// The table the server would build from 100,000 SQL rows.
void buildTable(ClientDataSet& table, bool greek)
{
    table.addField(def("ID", FieldType::Int32));
    table.addField(def("CODE", FieldType::String, 15));
    table.addField(def("NAME", FieldType::String, 65));
    table.addField(def("PRICE", FieldType::Double));
    table.open();
    for (int i = 1; i <= kRows; ++i) {
        table.append();
        table.field(0).setInteger(i);
        // One letter and seven digits, from 1000001 to 1100000, so every code has the same width.
        table.field(1).setString((greek ? "\xca" : "K") + std::to_string(1'000'000 + i));
        table.field(2).setString(nameFor(i, greek));
        // Row 1 gets 0.51 and row 99,999 gets 1000.49; row 100,000 wraps to 0.5.
        table.field(3).setFloat((i % 100'000) / 100.0 + 0.5);
        table.post();
    }
}

std::string readFile(const std::string& path)
{
    // Opened at the end so that tellg gives the size; the seek back to 0 must come before the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Processor time, not wall time: on a shared machine waiting for a core is not our cost.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double timeMs(const std::function<void()>& run)
{
    double start = cpuMs();
    run();
    return cpuMs() - start;
}

double bestMs(const std::function<void()>& run)
{
    // Larger than any real timing, so the first run replaces it.
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        best = std::min(best, timeMs(run));
    }
    return best;
}

// The table is created and destroyed in here, so a timed run pays for both as well as for the
// load.
int loadRows(const std::string& bytes)
{
    ClientDataSet table("T");
    packet::loadFromPacket(table, bytes);
    return table.recordCount();
}

// load_buffer parses its own copy, so the same bytes serve every round. Taking each value's length
// reads it to its end, and the returned sum gives that work a visible result. A missing DATAPACKET
// or ROWDATA yields no rows and a sum of 0.
size_t parseAndWalk(const std::string& bytes)
{
    pugi::xml_document doc;
    doc.load_buffer(bytes.data(), bytes.size());
    size_t touched = 0;
    for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children()) {
        for (pugi::xml_attribute a : row.attributes()) {
            touched += std::char_traits<char>::length(a.value());
        }
    }
    return touched;
}

// A high-water mark, in kilobytes on Linux: it never falls when memory is freed.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int generate(const std::string& dir)
{
    for (bool greek : {true, false}) {
        ClientDataSet table("T");
        buildTable(table, greek);
        std::string xml = packet::writePacket(table, packet::PacketForm::Ansi);
        // The temporary stream closes at the end of this statement, which flushes the file.
        std::ofstream(dir + (greek ? "/greek.xml" : "/ascii.xml"), std::ios::binary) << xml;
        std::cout << (greek ? "greek.xml " : "ascii.xml ") << xml.size() << " bytes\n";
    }
    return 0;
}

int load(const std::string& path)
{
    const std::string bytes = readFile(path);
    int rows = 0;
    double ms = bestMs([&] { rows = loadRows(bytes); });
    std::printf("ours %.1f ms, %d rows\n", ms, rows);
    return rows == kRows ? 0 : 1;
}

int compare(const std::string& path)
{
    const std::string bytes = readFile(path);
    double ours = 1e300;
    double floor = 1e300;
    int rows = 0;
    size_t touched = 0;
    for (int i = 0; i < kRuns; ++i) {
        ours = std::min(ours, timeMs([&] { rows = loadRows(bytes); }));
        floor = std::min(floor, timeMs([&] { touched = parseAndWalk(bytes); }));
    }
    std::printf("ours %.1f ms, %d rows\nfloor %.1f ms, %zu value bytes\n", ours, rows, floor, touched);
    return rows == kRows ? 0 : 1;
}

int memory(const std::string& path)
{
    const std::string bytes = readFile(path);
    // Already includes the packet text held in bytes.
    const long before = peakKb();
    ClientDataSet table("T");
    packet::loadFromPacket(table, bytes);
    const long after = peakKb();
    // The ratio covers the whole process, packet text included: a peak of 50,000 KB for a packet
    // of 20,480,000 bytes prints 2.50x.
    std::printf("packet %zu KB, peak %ld KB (%.2fx the packet), %ld KB before loading, table %zu KB\n",
                bytes.size() / 1024, after,
                static_cast<double>(after) * 1024.0 / static_cast<double>(bytes.size()), before,
                table.rowStore().memoryUsed() / 1024);
    return 0;
}

int write()
{
    std::string xml;
    double buildMs = bestMs([&] {
        ClientDataSet table("T");
        buildTable(table, true);
    });
    // Built outside the timing, so writeMs covers writePacket alone.
    ClientDataSet table("T");
    buildTable(table, true);
    double writeMs = bestMs([&] { xml = packet::writePacket(table, packet::PacketForm::Characters); });
    std::printf("build %.1f ms, write %.1f ms (%zu bytes, characters form)\n", buildMs, writeMs, xml.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // With no argument the command is empty, matches no mode and falls through to the usage
        // text, as does a wrong argument count.
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "generate" && argc == 3) {
            return generate(argv[2]);
        }
        if (command == "load" && argc == 3) {
            return load(argv[2]);
        }
        if (command == "compare" && argc == 3) {
            return compare(argv[2]);
        }
        if (command == "memory" && argc == 3) {
            return memory(argv[2]);
        }
        if (command == "write" && argc == 2) {
            return write();
        }
        std::cerr << "usage: packet_bench generate DIR | compare FILE | load FILE | memory FILE | write\n";
        return 2;
    } catch (const std::exception& e) {
        // Failures such as an unreadable file end here with 1; exit code 2 is kept for wrong
        // usage.
        std::cerr << e.what() << "\n";
        return 1;
    }
}
