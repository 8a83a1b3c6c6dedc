/*
 * Checks that every character the product shows can be drawn by the embedded face that draws it.
 * MissingGlyphs collects each character a face lacks together with the first text it was found in.
 * The walk overloads feed it from component trees and popup menus. The first test gathers
 * parameter texts, library entries, every main tab of the editor fixture, its popup menus and the
 * dark-mode warning. The second test scans the product's source files for string literals that go
 * beyond plain ASCII. Each test fails with a report that lists code points and their places.
 */
#include "LoudnessEditorFixture.h"

#include "editor/LoudnessChoiceList.h"
#include "gui/PluginFonts.h"
#include "gui/PluginIcons.h"
#include "params/PluginParamTables.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace
{
/** The characters of the product's texts that a face draws as the missing-glyph box, each with
    the first text it was found in. */
struct MissingGlyphs
{
    // getAndAdvance yields whole code points, not bytes. emplace leaves an existing key untouched,
    // so each missing character keeps the first place it was found.
    void check (PluginEmbeddedId face, const juce::String& text, const juce::String& where)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Line ends and tabs lay text out; they are never drawn.
            if (c == '\n' || c == '\r' || c == '\t')
                continue;
            if (! embeddedFaceHasGlyph (face, c))
                missing.emplace ((uint32_t) c, where + ": \"" + text + "\"");
        }
    }

    // A text that iconNameToGlyph changes is an icon name, and its result is checked against the
    // icon face. Any text it leaves unchanged is checked against the text face.
    void checkText (const juce::String& text, const juce::String& where)
    {
        // Icon names in angle brackets are drawn with the icon face.
        const auto glyph = iconNameToGlyph (text);
        if (glyph != text)
            check (PluginEmbeddedId::ICON_TYPEFACE, glyph, where);
        else
            check (PluginEmbeddedId::TEXT_TYPEFACE, text, where);
    }

    // One line per missing code point, in code-point order, padded to four upper-case hex digits:
    // 0xE9 prints as "U+00E9 in " followed by its place.
    std::string report() const
    {
        std::string lines;
        for (const auto& [c, where] : missing)
            lines += "U+" + juce::String::toHexString ((int) c).paddedLeft ('0', 4).toUpperCase().toStdString() + " in "
                     + where.toStdString() + "\n";
        return lines;
    }

    std::map<uint32_t, juce::String> missing;
};

/** Every text a component and its children show: labels, buttons, combo items, group titles, tab
    names, tooltips and slider values. */
void walk (juce::Component& component, MissingGlyphs& glyphs)
{
    // The casts are tested one after another, not as alternatives, because one component can be
    // several kinds at once; a button, for instance, is also a tooltip client. Group titles are
    // checked upper-cased, so the glyphs of the upper-case forms are the ones required. For
    // sliders, only the text of the current value is checked.
    const auto where = "component \"" + component.getName() + "\"";
    if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&component))
        glyphs.checkText (tip->getTooltip(), where + " tooltip");
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        glyphs.checkText (label->getText(), "label");
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        glyphs.checkText (button->getButtonText(), "button");
    if (auto* group = dynamic_cast<juce::GroupComponent*> (&component))
        glyphs.checkText (group->getText().toUpperCase(), "group title");
    if (auto* combo = dynamic_cast<juce::ComboBox*> (&component))
    {
        glyphs.checkText (combo->getTextWhenNothingSelected(), "combo box");
        for (int i = 0; i < combo->getNumItems(); ++i)
            glyphs.checkText (combo->getItemText (i), "combo box item");
    }
    if (auto* tabs = dynamic_cast<juce::TabbedButtonBar*> (&component))
        for (const auto& name : tabs->getTabNames())
            glyphs.checkText (name, "tab");
    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        glyphs.checkText (slider->getTextFromValue (slider->getValue()), "slider value");

    // Recurses into every child, hidden ones included, so hidden rows are checked too.
    for (auto* child : component.getChildren())
        walk (*child, glyphs);
}

// Recurses into submenus, so nested items are checked as well.
void walk (const juce::PopupMenu& menu, MissingGlyphs& glyphs)
{
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        glyphs.checkText (items.getItem().text, "menu item");
        if (items.getItem().subMenu != nullptr)
            walk (*items.getItem().subMenu, glyphs);
    }
}

using ProductTexts = LoudnessEditorFixture;
} // namespace

// Texts are gathered from four sources in turn: the parameter tables, the libraries, every main
// tab of the editor, and the dark-mode warning. The missing characters are reported together at
// the end.
TEST_F (ProductTexts, EveryTextTheProductDrawsFindsAGlyphInItsFace)
{
    MissingGlyphs glyphs;

    // The parameters: names, labels, descriptions and choice lists.
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        for (const auto* text : { pluginParamFloatName (i), pluginParamFloatLabel (i), pluginParamFloatDescription (i) })
            glyphs.checkText (juce::String::fromUTF8 (text), juce::String ("float ") + pluginParamFloatId (i));
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        for (const auto* text : { pluginParamBoolName (i), pluginParamBoolLabel (i), pluginParamBoolDescription (i) })
            glyphs.checkText (juce::String::fromUTF8 (text), juce::String ("bool ") + pluginParamBoolId (i));
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto where = juce::String ("int ") + pluginParamIntId (i);
        for (const auto* text : { pluginParamIntName (i), pluginParamIntDescription (i) })
            glyphs.checkText (juce::String::fromUTF8 (text), where);
        for (int value = 0; value < pluginParamIntChoiceCount (i); ++value)
            glyphs.checkText (juce::String::fromUTF8 (pluginParamIntChoice (i, value)), where);
        // Besides the raw choices, the list the editor builds from them is checked, including its
        // text for when nothing is chosen.
        const auto list = buildChoiceList ((int) i);
        glyphs.checkText (list.emptyText, where);
        for (const auto& item : list.items)
            glyphs.checkText (item, where);
    }

    // The libraries: preset names, categories and theme names.
    for (const auto* key : { "presets", "themes" })
        for (const auto& entry : LoudnessLibrary::entriesOf (juce::String (key) == "presets" ? engine().library.getPresets()
                                                                                             : engine().library.getThemes(),
                                                             key))
            if (auto* object = entry.getDynamicObject())
                for (const auto& property : object->getProperties())
                    if (property.value.isString())
                        glyphs.checkText (property.value.toString(), juce::String (key) + " entry");

    // Every page, with the rows that show only on request (the Kaiser strip, the channel index),
    // and its popup menus.
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 4, 0);
    // The pump lets both parameter changes reach the editor before its components are walked.
    engine().setInt (PLUGIN_PARAM_INT_CHANNEL_MODE, 1, 0);
    pump();
    // Each tab is selected and laid out at a fixed size before the walk, so the widgets of that
    // tab exist. The walk starts at the editor, so it covers the whole tree.
    for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
    {
        standard->setSize (1024, 576);
        standard->selectMainTab (tab);
        standard->updateLayout();
        walk (*editor, glyphs);
    }
    walk (standard->buildVisualizerPopupMenu(), glyphs);
    walk (standard->buildSnapshotsPopupMenu(), glyphs);
    walk (standard->buildFFTPopupMenu(), glyphs);

    // The dark-mode warning before the colour picker: its title and buttons (its message is
    // written in the sources).
    engine().setPreferDark (true);
    // With dark preferred, opening the picker brings up the warning that is checked here.
    standard->openColourPicker (&standard->getColourPickerButton (0), 0, "source");
    auto* warning = standard->getDarkModeWarning();
    ASSERT_NE (warning, nullptr);
    // The title is checked directly against the title face, with no icon-name mapping.
    glyphs.check (PluginEmbeddedId::TITLE_TYPEFACE, warning->getName(), "alert title");
    walk (*warning, glyphs);
    // The warning is closed and the loop pumped, so it is gone before the fixture tears down.
    warning->exitModalState (0);
    pump();

    EXPECT_TRUE (glyphs.missing.empty()) << glyphs.report();
}

TEST (ProductSourceTexts, FindAGlyphInTheTextFace)
{
    // Messages are made where they are needed: every character beyond ASCII in the string
    // literals of the product's sources (the factory presets among them) must be drawable.
    namespace fs = std::filesystem;
    MissingGlyphs glyphs;
    int files = 0;

    // Only .cpp and .h files are read, and files directly inside a folder named tests, this one
    // among them, are skipped.
    for (const auto* folder : { "modules", "plugins" })
        for (const auto& entry : fs::recursive_directory_iterator (fs::path (KORVO_SOURCE_DIR) / folder))
        {
            const auto path = entry.path();
            if (! entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")
                || path.parent_path().filename() == "tests")
                continue;
            ++files;
            std::ifstream in (path, std::ios::binary);
            const std::string source ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

            // A rough lexer: comments are skipped, the bytes of string literals are kept with
            // their \x escapes decoded; what a literal holds beyond ASCII is a text to draw.
            for (size_t i = 0; i < source.size(); ++i)
            {
                if (source.compare (i, 2, "//") == 0)
                    i = source.find ('\n', i);
                else if (source.compare (i, 2, "/*") == 0)
                    i = std::min (source.find ("*/", i + 2), source.size() - 1) + 1;
                else if (source[i] == '\'')
                    i = source.find ('\'', i + (source[i + 1] == '\\' ? 3 : 2));
                else if (source[i] == '"' && i > 0 && source[i - 1] == 'R')
                {
                    // The delimiter of a raw literal is whatever stands between its quote and "(".
                    // Its whole body is checked, with no ASCII filter. An unclosed raw literal
                    // stops the scan of the file.
                    const auto open = source.find ('(', i);
                    const auto close = open == std::string::npos ? open : source.find (")" + source.substr (i + 1, open - i - 1) + "\"", open);
                    if (close == std::string::npos)
                        break;
                    glyphs.checkText (juce::String::fromUTF8 (source.data() + open + 1, (int) (close - open - 1)),
                                      juce::String (path.filename().string()));
                    i = close + 1;
                }
                else if (source[i] == '"')
                {
                    // Escapes other than \x add nothing, so an escaped quote does not end the
                    // literal. \x always takes exactly two hex digits, so C3 and A9 written as two
                    // escapes give two bytes that form one UTF-8 character.
                    std::string bytes;
                    for (++i; i < source.size() && source[i] != '"'; ++i)
                    {
                        if (source[i] != '\\')
                            bytes += source[i];
                        else if (source[++i] == 'x')
                        {
                            bytes += (char) std::stoi (source.substr (i + 1, 2), nullptr, 16);
                            i += 2;
                        }
                    }
                    const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
                    // Literals made only of these printable ASCII characters are skipped; only
                    // texts with anything else are checked.
                    if (! text.containsOnly (" !#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~'"))
                        glyphs.checkText (text, juce::String (path.filename().string()));
                }
                // A failed find leaves npos here, and the loop's ++i would wrap it to 0 and
                // restart the scan.
                if (i == std::string::npos)
                    break;
            }
        }

    // More than 100 files shows that the walk found the sources, so an empty or wrong folder
    // cannot pass.
    EXPECT_GT (files, 100);
    EXPECT_TRUE (glyphs.missing.empty()) << glyphs.report();
}
