// The topic folders of each module include one another one way only, as the README's Layout
// section writes down. These tests read that table and check every include of the modules'
// sources against it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
/** Per module, the folders each topic folder may include directly. */
using FolderTable = std::map<std::string, std::set<std::string>>;
using LayoutTables = std::map<std::string, FolderTable>;

// Reads the whole file in binary so the text stays byte for byte as written; a file that cannot be
// opened yields an empty string, so its includes are never seen.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the text of every backtick pair in order and drops one trailing slash, so "`low/`" and
// "`low`" both give "low"; "``" matches nothing because the pattern needs at least one character.
std::vector<std::string> backticked (const std::string& text)
{
    std::vector<std::string> names;
    static const std::regex name ("`([^`]+)`");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    {
        auto value = (*it)[1].str();
        if (! value.empty() && value.back() == '/')
            value.pop_back();
        names.push_back (value);
    }
    return names;
}

/** The tables of the Layout section: a table whose head names `modules/<module>/`, then one row
    per folder: | `folder/` | `other/`, `another/` |, or a dash for none. */
LayoutTables parseLayoutTables (const std::string& readme)
{
    LayoutTables tables;
    std::istringstream lines (readme);
    std::string line, module;
    bool inLayout = false;

    while (std::getline (lines, line))
    {
        // Any "## " heading decides the section: only "## Layout" turns reading on and any later
        // heading turns it off, which is why the fixture's "## Next" table is ignored.
        if (line.rfind ("## ", 0) == 0)
            inLayout = line == "## Layout";
        if (! inLayout)
            continue;

        // A line that is not a table row, a blank one included, ends the current table, so rows
        // after a gap are never credited to the module above.
        if (line.rfind ("|", 0) != 0)
        {
            module.clear();
            continue;
        }

        // The first cell runs up to the second bar and the rest holds the allowed folders; the
        // separator row, a dash or the header's "may include" holds no backticks and adds nothing.
        const auto secondBar = line.find ('|', 1);
        const auto first = backticked (line.substr (0, secondBar));
        const auto rest = secondBar == std::string::npos ? std::vector<std::string>() : backticked (line.substr (secondBar));

        // A head row names exactly one "modules/..." path; substr (8) drops "modules/", so
        // "`modules/top/`" gives "top", and tables[module] records the module even if no rows
        // follow.
        if (first.size() == 1 && first[0].rfind ("modules/", 0) == 0)
        {
            module = first[0].substr (8);
            tables[module];
        }
        else if (! module.empty() && first.size() == 1)
        {
            // Rows are merged, so a folder listed twice gets the union of its cells; a row before
            // any head row is dropped.
            tables[module][first[0]].insert (rest.begin(), rest.end());
        }
    }
    return tables;
}

/** A cycle of the table as "a -> b -> a", or empty. */
std::string findCycle (const FolderTable& table)
{
    // A folder missing from the map reads 0 through operator[], which marks it as not yet visited.
    std::map<std::string, int> state;   // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;

    // Depth-first search; the std::function lets the lambda call itself.
    std::function<bool (const std::string&)> visit = [&] (const std::string& folder)
    {
        state[folder] = 1;
        path.push_back (folder);
        if (const auto row = table.find (folder); row != table.end())
        {
            for (const auto& next : row->second)
            {
                // Meeting a folder still on the path closes a cycle, written from that folder's
                // place in the path to the end and back to it: with generated -> high added, the
                // path generated, high, mid meets generated again and gives "generated -> high ->
                // mid -> generated".
                if (state[next] == 1)
                {
                    for (auto it = std::find (path.begin(), path.end(), next); it != path.end(); ++it)
                        cycle += *it + " -> ";
                    cycle += next;
                    return true;
                }
                // A folder that is named but has no row is visited, has nothing to follow and is
                // finished at once.
                if (state[next] == 0 && visit (next))
                    return true;
            }
        }
        path.pop_back();
        state[folder] = 2;
        return false;
    };

    // Every row is a starting point, in key order, so parts not linked to one another are still
    // searched; only the first cycle found is returned.
    for (const auto& [folder, unused] : table)
        if (state[folder] == 0 && visit (folder))
            return cycle;
    return {};
}

/** Everything a folder may include: its row and, through it, the rows below. */
std::set<std::string> reachableFrom (const FolderTable& table, const std::string& folder)
{
    // Follows the rows with an explicit stack; the start folder is left out unless a cycle leads
    // back to it, and the insert check pushes each folder once so cycles end. For the fixture,
    // high reaches mid and then generated.
    std::set<std::string> reached;
    std::vector<std::string> open { folder };
    while (! open.empty())
    {
        const auto current = open.back();
        open.pop_back();
        if (const auto row = table.find (current); row != table.end())
            for (const auto& next : row->second)
                if (reached.insert (next).second)
                    open.push_back (next);
    }
    return reached;
}

// Direct subfolders of the module root, sorted because directory order is unspecified and the test
// compares this list with the table's keys, which std::map keeps sorted.
std::vector<std::string> topicFolders (const fs::path& moduleRoot)
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator (moduleRoot))
        if (entry.is_directory())
            folders.push_back (entry.path().filename().string());
    std::sort (folders.begin(), folders.end());
    return folders;
}

/** The modules in dependency order: a module may include the modules before it. */
struct ModuleRoot
{
    // The key into the layout tables and the first part of every violation line.
    std::string name;
    // The folder whose direct subfolders are the topic folders.
    fs::path root;
};

/** One line per include the tables do not allow; empty when every include keeps to them.
    Tests (any tests/ folder) are left out: they build whole objects from any folder. */
std::vector<std::string> findLayoutViolations (const LayoutTables& tables, const std::vector<ModuleRoot>& modules)
{
    std::vector<std::string> violations;
    // Only quoted includes are checked; angle-bracket includes never match.
    static const std::regex includeLine (R"re(^\s*#\s*include\s*"([^"]+)")re");

    // The index m is kept because a module's place in the list decides whether another module lies
    // below or above it.
    for (size_t m = 0; m < modules.size(); ++m)
    {
        const auto& module = modules[m];
        const auto tableIt = tables.find (module.name);
        // A module without a table is reported once and none of its files are checked.
        if (tableIt == tables.end())
        {
            violations.push_back (module.name + ": no table in the README");
            continue;
        }
        const auto& table = tableIt->second;

        for (const auto& entry : fs::recursive_directory_iterator (module.root))
        {
            const auto path = entry.path();
            const auto extension = path.extension().string();
            if (! entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;

            const auto relative = fs::relative (path, module.root);
            // The first part of the path relative to the module root is the topic folder the file
            // belongs to.
            const auto from = relative.begin()->string();
            // Files under any tests folder are skipped, as are files lying directly in the module
            // root, which belong to no topic folder.
            if (std::find (relative.begin(), relative.end(), fs::path ("tests")) != relative.end()
                || relative.begin() == std::prev (relative.end()))
                continue;

            const auto allowed = reachableFrom (table, from);
            std::istringstream lines (readFile (path));
            std::string line;

            while (std::getline (lines, line))
            {
                std::smatch match;
                if (! std::regex_search (line, match, includeLine))
                    continue;

                const auto included = match[1].str();
                const auto where = module.name + "/" + relative.generic_string() + " includes " + included;
                // The include's first path part, the folder it names: "high/High.h" gives "high",
                // "Missing.h" gives "Missing.h".
                const auto named = fs::path (included).begin()->string();

                // Resolved as the compiler does: beside the file, in this module, then in the
                // others. A file that is nowhere is generated at build time into the topic
                // folder its path names.
                std::string folder;
                // A file found beside the includer counts as its own folder, which is always
                // allowed.
                if (fs::exists (path.parent_path() / included))
                    folder = from;
                else if (fs::exists (module.root / included))
                    folder = named;
                else
                {
                    // The first module whose root holds the file owns it.
                    size_t owner = 0;
                    while (owner < modules.size() && ! fs::exists (modules[owner].root / included))
                        ++owner;

                    // A module earlier in the list lies below and may be included from any folder,
                    // as the fixture's high/High.h does with low/Low.h.
                    if (owner < m)
                        continue;
                    // A file that is nowhere is accepted only if its first path part is a topic
                    // folder of this module's table, so "generated/Table.h" counts as generated/
                    // while "Missing.h" is reported.
                    if (owner < modules.size())
                        violations.push_back (where + ": a file of " + modules[owner].name + ", which lies above");
                    else if (table.count (named) == 0)
                        violations.push_back (where + ": not a file of this module or of a module below it");
                    else
                        folder = named;
                }

                // An empty folder means the include was already reported or allowed, so each
                // include gives at most one line.
                if (! folder.empty() && folder != from && allowed.count (folder) == 0)
                    violations.push_back (where + ": " + from + "/ may not include " + folder + "/");
            }
        }
    }
    return violations;
}

// Indents each violation by two spaces on its own line for the failure messages.
std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

// Every path of the real checks hangs off KORVO_SOURCE_DIR, so it must name the source tree's top
// folder.
const fs::path sourceRoot { KORVO_SOURCE_DIR };

std::vector<ModuleRoot> projectModules()
{
    // The framework comes first, so the loudness module may include it and not the other way
    // round.
    return { { "plugin_framework", sourceRoot / "modules/plugin_framework" },
             { "korvo_loudness", sourceRoot / "modules/korvo_loudness" } };
}

//==============================================================================
/** A small module tree in a temporary folder, to show that the check finds what it must. */
struct FixtureTree
{
    FixtureTree()
    {
        // The process id in the name keeps test processes running at the same time apart;
        // remove_all clears what an earlier run with the same id left.
        root = fs::temp_directory_path() / ("korvo-layout-" + std::to_string (::getpid()));
        fs::remove_all (root);
    }
    // The destructor also runs when an ASSERT leaves the test early, so the tree never outlives
    // the test.
    ~FixtureTree() { fs::remove_all (root); }

    void write (const std::string& relative, const std::string& text)
    {
        fs::create_directories ((root / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next call.
        std::ofstream (root / relative) << text;
    }

    fs::path root;
};
} // namespace

//==============================================================================
TEST (ModuleLayout, TablesCoverEveryTopicFolderWithoutACycle)
{
    const auto tables = parseLayoutTables (readFile (sourceRoot / "README.md"));

    for (const auto& module : projectModules())
    {
        SCOPED_TRACE (module.name);
        // An ASSERT inside the loop ends the whole test, not only this module's turn.
        ASSERT_EQ (tables.count (module.name), 1u);
        const auto& table = tables.at (module.name);

        std::vector<std::string> listed;
        for (const auto& [folder, includes] : table)
        {
            listed.push_back (folder);
            // Every folder named on the right needs a row of its own, or reachableFrom would stop
            // there without a word.
            for (const auto& included : includes)
                EXPECT_EQ (table.count (included), 1u) << folder << "/ names " << included << "/, which has no row";
        }
        // Map order makes listed sorted, as topicFolders is, so this holds only when every folder
        // on disk has a row and every row has a folder.
        EXPECT_EQ (listed, topicFolders (module.root));
        EXPECT_EQ (findCycle (table), "");
    }
}

TEST (ModuleLayout, EveryIncludeKeepsToTheTables)
{
    const auto violations = findLayoutViolations (parseLayoutTables (readFile (sourceRoot / "README.md")), projectModules());
    EXPECT_TRUE (violations.empty()) << "Includes the README's Layout tables do not allow:\n" << joined (violations);
}

TEST (ModuleLayout, CheckFindsBackEdgesUnknownFilesAndCycles)
{
    FixtureTree tree;
    tree.write ("low/low/Low.h", "#pragma once\n");
    tree.write ("low/low/tests/LowTest.cpp", "#include \"high/High.h\"\n");   // tests may
    tree.write ("top/high/High.h", "#pragma once\n#include \"high/Other.h\"\n#include \"low/Low.h\"\n");
    tree.write ("top/high/Other.h", "#pragma once\n#include \"generated/Table.h\"\n");
    // Only a placeholder file, so generated/ exists while generated/Table.h does not and is taken
    // as built later.
    tree.write ("top/generated/.keep", "");
    tree.write ("top/mid/Mid.cpp", "#include \"mid/Mid.h\"\n#include \"high/High.h\"\n#include \"Missing.h\"\n");
    tree.write ("top/mid/Mid.h", "#pragma once\n");

    // The dash cell holds no backticks, so generated/ may include nothing; the table under "##
    // Next" is outside the Layout section.
    const auto readme = "## Layout\n\n"
                        "| `modules/low/` | may include |\n|---|---|\n| `low/` | — |\n\n"
                        "| `modules/top/` | may include |\n|---|---|\n"
                        "| `generated/` | — |\n| `mid/` | `generated/` |\n| `high/` | `mid/` |\n\n"
                        "## Next\n| `modules/ignored/` | |\n";
    const auto tables = parseLayoutTables (readme);
    ASSERT_EQ (tables.size(), 2u);
    // The trailing slash is dropped and the header row's "may include" cell adds nothing.
    EXPECT_EQ (tables.at ("top").at ("high"), std::set<std::string> { "mid" });

    // low is listed first, so it lies below top.
    const auto violations = findLayoutViolations (tables, { { "low", tree.root / "low" }, { "top", tree.root / "top" } });
    // Only two lines: high/ may include low/ below it and generated/ through mid/, and the test
    // under tests/ is skipped.
    EXPECT_EQ (violations, (std::vector<std::string> {
                               "top/mid/Mid.cpp includes high/High.h: mid/ may not include high/",
                               "top/mid/Mid.cpp includes Missing.h: not a file of this module or of a module below it" }))
        << joined (violations);

    // A copy, so tables stays as parsed.
    auto cyclic = tables.at ("top");
    EXPECT_EQ (findCycle (cyclic), "");
    // generated -> high closes the loop high -> mid -> generated.
    cyclic["generated"].insert ("high");
    EXPECT_EQ (findCycle (cyclic), "generated -> high -> mid -> generated");
}
