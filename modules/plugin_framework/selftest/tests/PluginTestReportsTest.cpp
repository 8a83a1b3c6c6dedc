/*
 * Pins down the report helpers the self-test runner writes with: seconds with three decimals, the
 * per-thread tag, XML escaping, and the JUnit documents for a finished run and for a crash.
 * Expected texts are spelled out in full, so any change to spacing, attribute order or escaping
 * shows up as a mismatch. One test feeds hostile text through both documents and lets xmllint
 * judge whether they are well formed, skipping when the tool is absent. The report title is tied
 * to the test product's name and version.
 */
#include "selftest/PluginTestReports.h"

#include "KorvoTestProduct.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

TEST (PluginTestReports, SecondsHaveExactlyThreeDecimals)
{
    // 4294967295 is the largest 32-bit unsigned value. Printing it as 4294967.295 shows that both
    // the whole seconds and the three-digit remainder (295) come out in full.
    const struct { int64_t milliseconds; const char* text; } cases[] = {
        { 0, "0.000" }, { 1, "0.001" }, { 999, "0.999" }, { 1234, "1.234" }, { 61000, "61.000" }, { 4294967295LL, "4294967.295" } };

    for (const auto& c : cases)
        EXPECT_EQ (formatSeconds (c.milliseconds), c.text) << c.milliseconds;
}

TEST (PluginTestReports, ThreadTagIsTheFnv1aHashOfTheIdsBytesLowestFirst)
{
    // The id's bytes, lowest first, spell "foob"; FNV-1a of "foob" is 0x3f5076ef (checked
    // against the published vectors "a" 0xe40c292c and "foobar" 0xbf9cf968 by an independent
    // implementation). Zero's hash has no leading zero digits to lose.
    EXPECT_EQ (threadTagOf (0x626f6f66u), "[thread=0x3f5076ef]");
    EXPECT_EQ (threadTagOf (0), "[thread=0x4b95f515]");
    // The tag of the calling thread stays the same from one call to the next.
    EXPECT_EQ (threadTag(), threadTag());
}

TEST (PluginTestReports, XmlEscapeReplacesMarkupAndWhatXmlCannotHold)
{
    // Every unusable byte or code point becomes this sequence, one per rejected byte. The
    // three-byte surrogate gives three, and the last case's two three-byte sequences give six.
    const std::string replacement = "\xef\xbf\xbd";
    // Tab, newline and carriage return are the only control characters kept as they are. Other
    // control bytes, NUL included, are replaced.
    const struct { std::string text, escaped; } cases[] = {
        { "plain text", "plain text" },
        { "a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &apos; f" },
        { "tab\tline\ncr\r", "tab\tline\ncr\r" },
        { "bell\x07nul" + std::string (1, '\0') + "esc\x1b", "bell" + replacement + "nul" + replacement + "esc" + replacement },
        { "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80" },             // é and an emoji pass
        { "\xff\xfe", replacement + replacement },                                         // no UTF-8 at all
        { "cut \xc3", "cut " + replacement },                                              // a sequence cut short
        { "\xc0\xaf", replacement + replacement },                                         // an over-long '/'
        { "\xed\xa0\x80", replacement + replacement + replacement },                       // a surrogate
        { "\xef\xbf\xbe\xef\xbf\xbf", replacement + replacement + replacement + replacement + replacement + replacement },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlEscape (c.text), c.escaped) << c.text;
}

TEST (PluginTestReports, JUnitDocumentListsSuitesInOrderWithIdsCountedAcrossThem)
{
    // std::map orders suites and test names bytewise. So A suite comes before B suite, and "a <&>"
    // before "b" and "c", whatever the insertion order.
    std::map<std::string, std::map<std::string, PluginTestResult>> results;
    results["B suite"]["only"] = { true, 5, {} };
    results["A suite"]["c"] = { true, 1000, {} };
    results["A suite"]["a <&>"] = { false, 1234, "Test failure: x < 1\n  Line: 3\n" };
    results["A suite"]["b"] = { true, 0, {} };

    const std::string title = "T \"1\"";
    // Times add up per suite and overall: A suite is 1.234 + 0.000 + 1.000 = 2.234 s, and adding B
    // suite's 0.005 gives 2.239 s. Suite ids restart in each document, while test case ids run on
    // across suites, so B suite's only test is id 3. The title is escaped both alone and inside
    // each "title :: suite" name.
    EXPECT_EQ (buildJUnitDocument (title, results),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T &quot;1&quot;\" name=\"T &quot;1&quot;\" tests=\"4\" failures=\"1\" time=\"2.239\">\n"
               "  <testsuite id=\"0\" name=\"T &quot;1&quot; :: A suite\" tests=\"3\" failures=\"1\" time=\"2.234\">\n"
               "    <testcase id=\"0\" classname=\"T &quot;1&quot; :: A suite\" name=\"a &lt;&amp;&gt;\" time=\"1.234\">\n"
               "      <failure message=\"Test Failed\" type=\"ERROR\">Test failure: x &lt; 1\n  Line: 3\n</failure>\n"
               "    </testcase>\n"
               "    <testcase id=\"1\" classname=\"T &quot;1&quot; :: A suite\" name=\"b\" time=\"0.000\">\n"
               "    </testcase>\n"
               "    <testcase id=\"2\" classname=\"T &quot;1&quot; :: A suite\" name=\"c\" time=\"1.000\">\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "  <testsuite id=\"1\" name=\"T &quot;1&quot; :: B suite\" tests=\"1\" failures=\"0\" time=\"0.005\">\n"
               "    <testcase id=\"3\" classname=\"T &quot;1&quot; :: B suite\" name=\"only\" time=\"0.005\">\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "</testsuites>\n");

    // With no results, the root element is written with zero counts and no suites.
    EXPECT_EQ (buildJUnitDocument ("T", {}),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T\" name=\"T\" tests=\"0\" failures=\"0\" time=\"0.000\">\n"
               "</testsuites>\n");
}

TEST (PluginTestReports, CrashDocumentNamesTheInterruptedTestAlone)
{
    // The crash document reports one test with one failure and zero time. It escapes the suite
    // name in the suite name, the classname and the failure text.
    EXPECT_EQ (buildJUnitCrashDocument ("T", "S&", "N"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\"T\" name=\"T\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "  <testsuite id=\"0\" name=\"T :: S&amp;\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
               "    <testcase id=\"0\" classname=\"T :: S&amp;\" name=\"N\" time=\"0.000\">\n"
               "      <failure message=\"Crash\" type=\"CRASH\">Crash while running S&amp; :: N</failure>\n"
               "    </testcase>\n"
               "  </testsuite>\n"
               "</testsuites>\n");
}

TEST (PluginTestReports, DocumentWithHostileTextsIsWellFormedXml)
{
    const auto xmllint = juce::File ("/usr/bin/xmllint");
    if (! xmllint.existsAsFile())
        GTEST_SKIP() << "xmllint is not installed (scripts/setup installs it)";

    std::map<std::string, std::map<std::string, PluginTestResult>> results;
    // Names and the message mix control bytes, broken UTF-8, a CDATA terminator and a comment
    // opener, so only full escaping keeps the document parseable.
    results["suite \x01\xff"]["name ]]> <!-- \x1f"] = { false, 1, "message \x02 \xc3 \xed\xa0\x80 & <tag> \xef\xbf\xbf" };
    results["S"]["N"] = { true, 1, {} };

    const auto file = juce::File::createTempFile (".xml");
    // Both document kinds go through the same temporary file, which replaceWithData overwrites on
    // each pass.
    for (const auto& document : { buildJUnitDocument (getTestReportTitle(), results), buildJUnitCrashDocument ("T", "\x03", "\xfe") })
    {
        ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));
        juce::ChildProcess lint;
        ASSERT_TRUE (lint.start (juce::StringArray { xmllint.getFullPathName(), "--noout", file.getFullPathName() }));
        const auto output = lint.readAllProcessOutput();
        EXPECT_TRUE (lint.waitForProcessToFinish (30000));
        // With --noout, xmllint prints only problems, so exit code 0 means the document parsed.
        // The output and the document are attached to explain a failure.
        EXPECT_EQ (lint.getExitCode(), 0u) << output << "\n" << document;
    }
    file.deleteFile();
}

TEST (PluginTestReports, TitleIsTheProductNameAndVersion)
{
    // The title joins the product name and its version with " v".
    EXPECT_EQ (getTestReportTitle(), std::string (KorvoTestProduct::name) + " v" + KorvoTestProduct::version);
}
