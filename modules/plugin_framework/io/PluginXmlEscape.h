#pragma once

#include <string>
#include <string_view>

/** Appends UTF-8 text escaped as JUCE's XML writer escapes it: letters, digits, blanks and the
    punctuation it leaves alone stay as they are; '&', '"', '<' and '>' become the predefined
    entities; every other character, all beyond ASCII included, becomes a decimal character
    reference ("&#233;"). Line feeds and carriage returns stay raw unless escapeLineBreaks (as
    in attribute values). The text must be valid UTF-8; the result is ASCII. */
void appendEscapedXml (std::string& out, std::string_view utf8, bool escapeLineBreaks);
