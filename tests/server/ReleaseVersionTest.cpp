// A schema change must show in the version: a package of the same number with another
// schema is installed over the old one and then refuses its database. The released versions
// and their schemas are in docs/schema-versions.txt; CHANGELOG.md says how to upgrade.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "server/store/SchemaVersion.h"
#include "server/vlqserver/Subcommands.h"

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A version as three numbers, so that 0.10.0 sorts after 0.9.0, which it would not do as text.
struct Version {
    int major = 0, minor = 0, patch = 0;
    // The tuple holds references to the members and compares major, then minor, then patch. It
    // must not outlive its Version.
    auto key() const { return std::tie(major, minor, patch); }
    std::string text() const
    {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

Version parseVersion(const std::string& text)
{
    Version v;
    char dot1 = 0, dot2 = 0;
    std::istringstream in(text);
    // The last number must end the text: reading "1.2.3" reaches the end and sets eof, while
    // "1.2.3x" stops at the x and is refused. "1.2" already fails in the reads.
    if (!(in >> v.major >> dot1 >> v.minor >> dot2 >> v.patch) || dot1 != '.' || dot2 != '.' || !in.eof())
        throw std::runtime_error("not a version: '" + text + "'");
    return v;
}

struct Release {
    Version version;
    int schema = 0;
};

// Reads one release a line, the version and then its schema number, as in "0.2.0 2". The order of
// the lines is kept, because releaseProblems() checks it and takes the last line as the latest
// release.
std::vector<Release> parseReleases(const std::string& text)
{
    std::vector<Release> releases;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string version;
        Release release;
        // A line that does not parse throws instead of being skipped, since a lost release would
        // weaken the rule unnoticed.
        if (!(words >> version >> release.schema))
            throw std::runtime_error("not a release line: '" + line + "'");
        release.version = parseVersion(version);
        releases.push_back(release);
    }
    return releases;
}

// The changelog's section for one version: from its "## [X.Y.Z]" heading to the next one.
std::string changelogSection(const std::string& changelog, const std::string& version)
{
    // The newline ties the match to the start of a line, and the closing bracket keeps 0.1.1 from
    // matching 0.1.10.
    const auto start = changelog.find("\n## [" + version + "]");
    if (start == std::string::npos) return {};
    // Starts one past the heading's own newline, or the search would find the same heading again.
    const auto end = changelog.find("\n## [", start + 1);
    return changelog.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool tellsHowToUpgrade(const std::string& changelog, const Version& version, int schema)
{
    // A version without a section gives an empty text, in which no "### Upgrading" is found, so
    // the answer is false.
    const std::string section = changelogSection(changelog, version.text());
    const auto upgrading = section.find("### Upgrading");
    // The search starts at the Upgrading heading, so a mention earlier in the section does not
    // count. The first letter is left out to match both "Schema version" and "schema version".
    return upgrading != std::string::npos &&
           section.find("chema version " + std::to_string(schema), upgrading) != std::string::npos;
}

// What is wrong with building `current` needing schema `schema`, given the releases so far
// and the changelog; empty when nothing.
std::vector<std::string> releaseProblems(const std::vector<Release>& releases, const Version& current,
                                         int schema, const std::string& changelog)
{
    std::vector<std::string> problems;
    // Returns at once, because back() below needs at least one release.
    if (releases.empty()) return {"no release is listed"};
    for (std::size_t i = 1; i < releases.size(); ++i) {
        // Strictly rising: a version listed twice is a problem too.
        if (!(releases[i - 1].version.key() < releases[i].version.key()))
            problems.push_back(releases[i].version.text() + " does not follow " +
                               releases[i - 1].version.text());
        // Equal schemas are fine, as a release need not change the schema; only a step back is
        // reported.
        if (releases[i].schema < releases[i - 1].schema)
            problems.push_back(releases[i].version.text() + " needs an older schema than the release before");
    }
    // Starting from 0 makes the first release count as a change as well, so it needs a note for
    // any other schema number.
    int previousSchema = 0;
    for (const Release& release : releases) {
        if (release.schema != previousSchema &&
            !tellsHowToUpgrade(changelog, release.version, release.schema))
            problems.push_back("CHANGELOG.md has no Upgrading note for " + release.version.text() +
                               " naming schema version " + std::to_string(release.schema));
        previousSchema = release.schema;
    }

    const Release& last = releases.back();
    // A build of the released version itself may differ in nothing the schema number shows. The
    // checks below are for a version after the last release, so this branch returns before them.
    if (current.key() == last.version.key()) {
        if (schema != last.schema)
            problems.push_back("the schema version changed from " + std::to_string(last.schema) + " to " +
                               std::to_string(schema) + " but the version is still the released " +
                               current.text());
        return problems;
    }
    if (current.key() < last.version.key())
        problems.push_back(current.text() + " is older than the released " + last.version.text());
    if (schema < last.schema) problems.push_back("the schema version is older than the last release's");
    if (schema != last.schema) {
        // The patch number is left out of the comparison: after 0.2.0, 0.2.1 compares as equal and
        // is refused, while 0.3.0 and 1.0.0 pass.
        if (!(std::tie(current.major, current.minor) > std::tie(last.version.major, last.version.minor)))
            problems.push_back("a new schema version needs a new minor version, not " + current.text());
        if (!tellsHowToUpgrade(changelog, current, schema))
            problems.push_back("CHANGELOG.md has no Upgrading note for " + current.text() +
                               " naming schema version " + std::to_string(schema));
    }
    return problems;
}

// Paths start from the source directory the build gives, so the test does not depend on where it
// is run. A file that cannot be opened throws, which fails the test.
std::string readSource(const std::string& relative)
{
    std::ifstream file(std::string(DVK_SOURCE_DIR) + "/" + relative);
    if (!file) throw std::runtime_error("cannot read " + relative);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ReleaseVersion, TheRuleCatchesASchemaChangeThatTheVersionHides)
{
    // Every heading follows a newline, as changelogSection() needs. There is deliberately no
    // section for 0.4.0, and the last note has a small "schema" to cover both spellings.
    const std::string changelog =
        "\n## [0.3.0] - x\n### Upgrading\n- Schema version 3\n"
        "\n## [0.2.0] - x\n### Upgrading\n- Schema version 2\n"
        "\n## [0.1.0] - x\n### Upgrading\n- schema version 1\n";
    const std::vector<Release> released{{{0, 1, 0}, 1}, {{0, 2, 0}, 2}};
    struct Case {
        const char* name;
        std::vector<Release> releases;
        Version current;
        int schema;
        const char* problem;  // nullptr: none
    } cases[] = {
        {"same schema, same released version", released, {0, 2, 0}, 2, nullptr},
        {"same schema, a patch release", released, {0, 2, 1}, 2, nullptr},
        {"new schema, new minor version with its note", released, {0, 3, 0}, 3, nullptr},
        {"new schema under the released version", released, {0, 2, 0}, 3, "still the released 0.2.0"},
        {"new schema in a patch release", released, {0, 2, 1}, 3, "needs a new minor version"},
        {"new schema without an upgrading note", released, {0, 4, 0}, 4, "no Upgrading note for 0.4.0"},
        {"a version older than the last release", released, {0, 1, 5}, 2, "older than the released"},
        {"releases out of order", {{{0, 2, 0}, 2}, {{0, 1, 0}, 1}}, {0, 3, 0}, 3, "does not follow"},
        {"a released schema without its note",
         {{{0, 1, 0}, 1}, {{0, 2, 0}, 5}},
         {0, 2, 0},
         5,
         "no Upgrading note for 0.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problems = releaseProblems(c.releases, c.current, c.schema, changelog);
        if (c.problem == nullptr) {
            EXPECT_THAT(problems, IsEmpty());
        } else {
            ASSERT_FALSE(problems.empty());
            // Only the first problem is compared, so the order of the checks in releaseProblems()
            // matters. For 0.2.1 with schema 3 the minor version is reported first and the missing
            // note second.
            EXPECT_THAT(problems.front(), HasSubstr(c.problem));
        }
    }
}

TEST(ReleaseVersion, ThisTreeKeepsTheRule)
{
    // The same rule, now on the real release list, changelog, version and schema number. A schema
    // change fails here until the version and the changelog follow it.
    const auto problems =
        releaseProblems(parseReleases(readSource("docs/schema-versions.txt")), parseVersion(DVK_VERSION),
                        velquora::store::kSchemaVersion, readSource("CHANGELOG.md"));
    EXPECT_THAT(problems, IsEmpty());
}

TEST(ReleaseVersion, VersionTextNamesTheSchemaTheProgramNeeds)
{
    // Compares the whole text, so a change of wording fails as well as a wrong number.
    EXPECT_EQ(velquora::vlqserver::versionText(), std::string("vlqserver ") + DVK_VERSION +
                                                      " (schema version " +
                                                      std::to_string(velquora::store::kSchemaVersion) + ")");
}

}  // namespace
