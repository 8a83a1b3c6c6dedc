#pragma once

#include "selftest/PluginTests.h"

#include <cstdint>
#include <map>
#include <string>

/** The texts of the self-test's reports. Build servers read the result lines and the JUnit
    file, so their exact form is part of the program's interface. */

/** The product name, " v" and the version; made once, on first use. Any thread. */
const std::string& getTestReportTitle();

/** "[thread=0x" + the 32-bit FNV-1a hash of the calling thread's numeric id (its four bytes,
    least significant first) in lower-case hexadecimal + "]". */
std::string threadTag();
std::string threadTagOf (uint32_t threadId);

/** Milliseconds as seconds with exactly three decimals: 1234 gives "1.234". */
std::string formatSeconds (int64_t milliseconds);

/** suite + " :: " + test. */
std::string joinSuiteAndTest (const std::string& suite, const std::string& test);

/** The text as XML character data or attribute value: & < > " and ' become entities, and what
    XML cannot hold (control bytes other than tab, line feed and carriage return, bytes that are
    no valid UTF-8, U+FFFE and U+FFFF) becomes U+FFFD, so the document stays well-formed. */
std::string xmlEscape (const std::string& text);

/** The JUnit document of all results: suites and tests in the maps' order, test ids counted
    over the whole document. */
std::string buildJUnitDocument (const std::string& title, const std::map<std::string, std::map<std::string, PluginTestResult>>& results);

/** The one-test document that names the test a crash interrupted. */
std::string buildJUnitCrashDocument (const std::string& title, const std::string& suite, const std::string& test);
