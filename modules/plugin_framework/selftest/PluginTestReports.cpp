/*
 * Builds the self-test's report texts: hashed thread tags, second counts and JUnit XML documents
 * assembled by string appends. Titles, names and failure text pass through xmlEscape, which turns
 * markup characters into entities and replaces each byte XML cannot carry with U+FFFD. Full
 * documents total all suites before writing the root element. The crash document is fixed at one
 * failed test of zero time.
 */
#include "selftest/PluginTestReports.h"

#include "util/PluginUtilities.h"

#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
const char* const REPLACEMENT_CHARACTER = "\xef\xbf\xbd";   // U+FFFD

/** The length of the valid UTF-8 sequence at text[i] that XML may hold, or 0. */
size_t xmlCharacterLength (const std::string& text, size_t i) noexcept
{
    const auto byte = [&] (size_t k) { return (unsigned char) text[k]; };
    const auto lead = byte (i);

    // ASCII is accepted unless it is a control byte below 0x20 other than tab, line feed or
    // carriage return.
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;

    size_t length = 0;
    uint32_t codePoint = 0;
    // The lead byte's high bits give the sequence length and its low bits seed the code point; a
    // continuation byte or a byte of 0xf8 and above as a lead is rejected.
    if ((lead & 0xe0) == 0xc0)
    {
        length = 2;
        codePoint = lead & 0x1fu;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
        length = 3;
        codePoint = lead & 0x0fu;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
        length = 4;
        codePoint = lead & 0x07u;
    }
    else
    {
        return 0;
    }

    // A sequence cut off by the end of the text is rejected before any continuation byte is read.
    if (i + length > text.size())
        return 0;

    for (size_t k = 1; k < length; ++k)
    {
        if ((byte (i + k) & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte (i + k) & 0x3fu);
    }

    // Smallest code point each length may encode, with anything below it overlong. C3 A9 decodes
    // to 0xe9, which is at least 0x80, so it has length 2; C0 80 decodes to 0 and is rejected.
    static constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    const auto overlong = codePoint < smallest[length];
    const auto surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    const auto nonCharacter = codePoint == 0xfffe || codePoint == 0xffff;
    // The limit above 0x10ffff catches four-byte leads F5 to F7, which decode past the Unicode
    // range.
    if (overlong || surrogate || nonCharacter || codePoint > 0x10ffff)
        return 0;

    return length;
}

// Writes the value as given, so the caller must already have escaped it.
void appendAttribute (std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

struct Counts
{
    int64_t tests = 0, failures = 0, elapsedMs = 0;
};

Counts countOf (const std::map<std::string, PluginTestResult>& tests)
{
    Counts counts;
    for (const auto& [name, result] : tests)
    {
        ++counts.tests;
        counts.failures += result.success ? 0 : 1;
        counts.elapsedMs += result.elapsedMs;
    }
    return counts;
}

void appendSuitesStart (std::string& out, const std::string& title, const Counts& counts)
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    out += "<testsuites";
    appendAttribute (out, "id", xmlEscape (title));
    appendAttribute (out, "name", xmlEscape (title));
    appendAttribute (out, "tests", std::to_string (counts.tests));
    appendAttribute (out, "failures", std::to_string (counts.failures));
    appendAttribute (out, "time", formatSeconds (counts.elapsedMs));
    out += ">\n";
}

void appendSuiteStart (std::string& out, int64_t id, const std::string& title, const std::string& suite, const Counts& counts)
{
    out += "  <testsuite";
    appendAttribute (out, "id", std::to_string (id));
    // The suite's name is the same title :: suite text used as its test cases' classname.
    appendAttribute (out, "name", xmlEscape (joinSuiteAndTest (title, suite)));
    appendAttribute (out, "tests", std::to_string (counts.tests));
    appendAttribute (out, "failures", std::to_string (counts.failures));
    appendAttribute (out, "time", formatSeconds (counts.elapsedMs));
    out += ">\n";
}

void appendTestCase (std::string& out, int64_t id, const std::string& title, const std::string& suite, const std::string& test,
                     int64_t elapsedMs, const char* failureMessage, const char* failureType, const std::string* failureText)
{
    out += "    <testcase";
    appendAttribute (out, "id", std::to_string (id));
    appendAttribute (out, "classname", xmlEscape (joinSuiteAndTest (title, suite)));
    appendAttribute (out, "name", xmlEscape (test));
    appendAttribute (out, "time", formatSeconds (elapsedMs));
    out += ">\n";

    // A null failureText marks a passing test, which gets no failure element.
    if (failureText != nullptr)
    {
        out += "      <failure";
        appendAttribute (out, "message", failureMessage);
        appendAttribute (out, "type", failureType);
        out += ">";
        out += xmlEscape (*failureText);
        out += "</failure>\n";
    }

    out += "    </testcase>\n";
}
} // namespace

const std::string& getTestReportTitle()
{
    static const std::string title = productNameAndVersion().toStdString();
    return title;
}

std::string threadTagOf (uint32_t threadId)
{
    // FNV-1a: starting from the offset basis, each byte is XORed in and then multiplied by the FNV
    // prime, least significant byte first.
    uint32_t hash = 0x811c9dc5u;
    for (int i = 0; i < 4; ++i)
    {
        hash ^= (threadId >> (8 * i)) & 0xffu;
        hash *= 16777619u;
    }

    char text[32];
    std::snprintf (text, sizeof (text), "[thread=0x%x]", (unsigned) hash);
    return text;
}

std::string threadTag()
{
    // Hashes the kernel's thread id from the gettid system call, so tags differ per OS thread.
    return threadTagOf ((uint32_t) ::syscall (SYS_gettid));
}

std::string formatSeconds (int64_t milliseconds)
{
    char text[48];
    std::snprintf (text, sizeof (text), "%.3f", (double) milliseconds / 1000.0);
    return text;
}

std::string joinSuiteAndTest (const std::string& suite, const std::string& test)
{
    return suite + " :: " + test;
}

std::string xmlEscape (const std::string& text)
{
    std::string out;
    out.reserve (text.size());

    // Markup characters are matched first, and everything else goes through the validity check.
    // Each invalid byte is replaced on its own: a three-byte lead E2 82 cut off at the end gives
    // two U+FFFD.
    for (size_t i = 0; i < text.size();)
    {
        switch (text[i])
        {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&apos;"; ++i; continue;
            default: break;
        }

        if (const auto length = xmlCharacterLength (text, i); length > 0)
        {
            out.append (text, i, length);
            i += length;
        }
        else
        {
            out += REPLACEMENT_CHARACTER;
            ++i;
        }
    }

    return out;
}

std::string buildJUnitDocument (const std::string& title, const std::map<std::string, std::map<std::string, PluginTestResult>>& results)
{
    Counts total;
    // Totals are summed first because the root element's attributes come before any suite.
    for (const auto& [suite, tests] : results)
    {
        const auto counts = countOf (tests);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.elapsedMs += counts.elapsedMs;
    }

    std::string out;
    appendSuitesStart (out, title, total);

    // Suite ids count suites from 0, while test ids run on across suites, so a second suite's
    // first test continues from the first suite's last id.
    int64_t suiteId = 0, testId = 0;
    for (const auto& [suite, tests] : results)
    {
        appendSuiteStart (out, suiteId++, title, suite, countOf (tests));

        for (const auto& [test, result] : tests)
            appendTestCase (out, testId++, title, suite, test, result.elapsedMs, "Test Failed", "ERROR",
                            result.success ? nullptr : &result.message);

        out += "  </testsuite>\n";
    }

    out += "</testsuites>\n";
    return out;
}

std::string buildJUnitCrashDocument (const std::string& title, const std::string& suite, const std::string& test)
{
    // One test, one failure and zero milliseconds; the suite and the test case both take id 0.
    const Counts one { 1, 1, 0 };
    const auto text = "Crash while running " + joinSuiteAndTest (suite, test);

    std::string out;
    appendSuitesStart (out, title, one);
    appendSuiteStart (out, 0, title, suite, one);
    appendTestCase (out, 0, title, suite, test, 0, "Crash", "CRASH", &text);
    out += "  </testsuite>\n";
    out += "</testsuites>\n";
    return out;
}
