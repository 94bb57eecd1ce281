// Every #include "…" under src/ follows the allowed links between rooms, and Qt stays in
// app/. The rules are written once, in the include-rules block of docs/ARCHITECTURE.md:
// one line per room, "room: rooms it may include". A file belongs to the longest room that
// prefixes its folder; a room may always include itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Rules = std::map<std::string, std::vector<std::string>>;

// A file that cannot be opened reads as an empty text. For the rules document this ends in an
// empty rule map, which the first test refuses.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Only the text between the two markers is read, and a missing or reversed pair gives no rules at
// all. Lines that do not have the form of a rule are skipped.
Rules rulesFrom(const std::string& doc)
{
    Rules rules;
    const auto begin = doc.find("include-rules:begin");
    const auto end = doc.find("include-rules:end");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return rules;
    std::istringstream block(doc.substr(begin, end - begin));
    std::string line;
    // Room names are lower-case letters and slashes. The hyphen keeps the "include-rules:begin"
    // line itself from being taken for a rule.
    const std::regex ruleLine(R"(^([a-z/]+):(.*)$)");
    while (std::getline(block, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, ruleLine)) continue;
        // The room's own name goes in first, which is what lets it include itself: "app: text"
        // becomes app, text.
        std::vector<std::string> allowed{m[1].str()};
        std::istringstream words(m[2].str());
        for (std::string w; words >> w;) allowed.push_back(w);
        // A room written twice keeps its last line only.
        rules[m[1].str()] = allowed;
    }
    return rules;
}

// Answers an empty string when no room holds the folder, as for a file directly under the root,
// whose folder is empty.
std::string roomOf(const Rules& rules, const std::string& folder)
{
    std::string best;
    for (const auto& [room, allowed] : rules) {
        // The added slash makes the match stop at a whole folder name: "app/widgets" lies in
        // "app", but "apple" does not.
        const bool inside = folder == room || folder.rfind(room + "/", 0) == 0;
        if (inside && room.size() > best.size()) best = room;
    }
    return best;
}

// "file:line: what is wrong" for every include that breaks a rule.
std::vector<std::string> faultsIn(const fs::path& srcRoot, const Rules& rules)
{
    std::vector<std::string> faults;
    const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    const std::regex qt(R"(^\s*#\s*include\s*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*)>)");
    for (const auto& entry : fs::recursive_directory_iterator(srcRoot)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".def"))
            continue;
        // Written with forward slashes on every platform, as the room names are.
        const std::string file = fs::relative(entry.path(), srcRoot).generic_string();
        const std::string folder = fs::path(file).parent_path().generic_string();
        const std::string room = roomOf(rules, folder);
        if (room.empty()) {
            faults.push_back("src/" + file + ": its folder is in no room of the include rules");
            continue;
        }
        const auto& allowed = rules.at(room);
        std::istringstream in(readFile(entry.path()));
        std::string line;
        for (int lineNo = 1; std::getline(in, line); ++lineNo) {
            const std::string where = "src/" + file + ":" + std::to_string(lineNo) + ": " + line + ": ";
            std::smatch m;
            // Asks only that the room's name begins with "app", so rooms below it, such as
            // app/widgets, may use Qt too.
            if (std::regex_search(line, m, qt) && room.rfind("app", 0) != 0) {
                faults.push_back(where + "Qt belongs to app/ only");
            }
            if (!std::regex_search(line, m, quoted)) continue;
            const fs::path target(m[1].str());
            if (!target.has_parent_path()) continue;  // a file beside this one
            // A quoted path is taken as relative to the source root and judged by its folder
            // alone; whether the file exists is not looked at.
            const std::string targetRoom = roomOf(rules, target.parent_path().generic_string());
            if (targetRoom.empty()) {
                faults.push_back(where + "not a file of any room");
            } else if (std::find(allowed.begin(), allowed.end(), targetRoom) == allowed.end()) {
                faults.push_back(where + room + " may not include " + targetRoom);
            }
        }
    }
    return faults;
}

const fs::path kSource = DVK_SOURCE_DIR;

TEST(IncludeRules, EveryIncludeUnderSrcFollowsTheRoomRules)
{
    const Rules rules = rulesFrom(readFile(kSource / "docs/ARCHITECTURE.md"));
    ASSERT_FALSE(rules.empty()) << "docs/ARCHITECTURE.md has no include-rules block";
    std::string report;
    // Gathers every fault into one text compared with "", so a single failure lists them all.
    for (const auto& fault : faultsIn(kSource / "src", rules)) report += fault + "\n";
    EXPECT_EQ(report, "");
}

// The checker itself: a wrong-way include and Qt below app/ are caught, with file and line.
TEST(IncludeRules, CatchesAWrongWayIncludeAndQtBelowApp)
{
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("include-rules-" + std::to_string(::getpid()));
    fs::create_directories(root / "text");
    fs::create_directories(root / "app");
    std::ofstream(root / "text/A.h") << "#pragma once\n#include \"app/B.h\"\n#include <QString>\n";
    std::ofstream(root / "app/B.h") << "#include \"text/A.h\"\n#include <QtCore/QString>\n";
    // "text:" with nothing after it is still a rule: that room may include only itself.
    const Rules rules = rulesFrom("include-rules:begin\ntext:\napp: text\ninclude-rules:end");
    const auto faults = faultsIn(root, rules);
    // Removed before the checks, because a failing ASSERT leaves the test at once and the folder
    // would stay behind.
    fs::remove_all(root);
    // Exactly two also shows that B.h drew no fault. The faults are then searched for rather than
    // indexed, as the order of a directory walk is not fixed.
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(std::find(faults.begin(), faults.end(),
                        "src/text/A.h:2: #include \"app/B.h\": text may not include app"),
              faults.end());
    EXPECT_NE(std::find(faults.begin(), faults.end(),
                        "src/text/A.h:3: #include <QString>: Qt belongs to app/ only"),
              faults.end());
}

}  // namespace
