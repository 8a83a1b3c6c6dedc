/*
 * Turns the engine's preset library into browser items and routes every load through the chooser's
 * preset combo box, never applying a preset itself. buildItems gives each entry an id equal to its
 * 1-based position and reads its loosely typed fields through presetCategory, presetCategoryOrder
 * and presetTags. currentPresetId reads the combo's selected id, so the browser marks the same
 * item as current. The header buttons step through the list or jump to item 1. The footer toggles
 * write straight into the locked user options, which readToggles reads back before each showing.
 */
#include "editor/LoudnessPresetBrowser.h"

#include "editor/LoudnessPresetChooser.h"
#include "engine/Loudness.h"
#include "gui/PluginFonts.h"
#include "settings/PluginUserOptions.h"

#include <climits>
#include <cmath>

namespace
{
// These orders stand in place of a stored categoryOrder: the first for entries with none that can
// be read, the second for every user entry.
constexpr int noCategoryOrder = 100000;
constexpr int userCategoryOrder = -1000;

// An entry without a "user" property counts as not a user entry.
bool isUser (const juce::var& entry) { return (bool) entry.getProperty ("user", false); }
} // namespace

LoudnessPresetBrowser::LoudnessPresetBrowser (LoudnessPresetChooser& chooserToUse, Loudness& engineToUse)
    : chooser (chooserToUse), engine (engineToUse)
{
    const struct { juce::TextButton& button; const char* tooltip; } buttons[] = {
        { previousButton, "Load previous preset" },
        { nextButton, "Load next preset" },
        { fullResetButton, "Load Full Reset" },
    };
    for (const auto& b : buttons)
    {
        b.button.getProperties().set ("themed", true);
        b.button.getProperties().set ("symbolic", true);
        b.button.setTooltip (b.tooltip);
        addAndMakeVisible (b.button);
    }
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    fullResetButton.onClick = [this] { loadFullReset(); };

    resetToggle.setTooltip ("Reset parameters before loading ordinary presets, saved with user scope");
    visualsToggle.setTooltip ("Load associated theme and visualization settings when loading a preset, saved with user scope");
    // The object returned by lockPluginUserOptions is a temporary, so it lives only until the end
    // of this statement.
    resetToggle.onClick = [this] { lockPluginUserOptions()->resetOnPresetLoad = resetToggle.getToggleState(); };
    visualsToggle.onClick = [this] { lockPluginUserOptions()->loadPresetVisuals = visualsToggle.getToggleState(); };
    addAndMakeVisible (resetToggle);
    addAndMakeVisible (visualsToggle);
    readToggles();
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

void LoudnessPresetBrowser::readToggles()
{
    // The values are copied inside the inner block so the options object is released before the
    // buttons change. dontSendNotification keeps onClick from writing them straight back.
    bool reset = false, visuals = false;
    {
        const auto userOptions = lockPluginUserOptions();
        reset = userOptions->resetOnPresetLoad;
        visuals = userOptions->loadPresetVisuals;
    }
    resetToggle.setToggleState (reset, juce::dontSendNotification);
    visualsToggle.setToggleState (visuals, juce::dontSendNotification);
}

//==============================================================================
juce::String LoudnessPresetBrowser::presetCategory (const juce::var& entry)
{
    // "  Live " becomes "Live". A blank or missing category falls back to "User" or
    // "Uncategorized".
    const auto category = entry.getProperty ("category", {}).toString().trim();
    if (category.isNotEmpty())
        return category;
    return isUser (entry) ? "User" : "Uncategorized";
}

int LoudnessPresetBrowser::presetCategoryOrder (const juce::var& entry)
{
    const auto order = entry.getProperty ("categoryOrder", {});
    // Numbers are clamped and then truncated toward zero: 3.7 gives 3, -2.5 gives -2 and 1e12
    // gives INT_MAX. NaN and infinity give noCategoryOrder.
    if (order.isInt() || order.isInt64() || order.isDouble())
    {
        const auto value = (double) order;
        // Out-of-range numbers saturate instead of overflowing.
        return std::isfinite (value) ? (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, value) : noCategoryOrder;
    }
    // " -42abc" is trimmed to "-42abc", loses its sign to "42abc", keeps the digits "42" and
    // returns -42. A text with no leading digits, such as "abc", returns 0 rather than
    // noCategoryOrder.
    if (order.isString() && order.toString().isNotEmpty())
    {
        // Leading digits (after an optional sign); at most 12 of them, so nothing overflows.
        auto text = order.toString().trimStart();
        const bool negative = text.startsWithChar ('-');
        if (negative || text.startsWithChar ('+'))
            text = text.substring (1);
        const auto digits = text.initialSectionContainingOnly ("0123456789").substring (0, 12);
        const auto value = digits.isEmpty() ? 0 : digits.getLargeIntValue();
        return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, negative ? -value : value);
    }
    return noCategoryOrder;
}

juce::String LoudnessPresetBrowser::presetTags (const juce::var& entry)
{
    const auto tags = entry.getProperty ("tags", {});
    if (! tags.isArray())
        return {};
    juce::StringArray taken;
    // The duplicate check is case-sensitive: [" loud", "loud", "", "Loud"] gives "loud, Loud".
    for (const auto& tag : *tags.getArray())
        if (const auto text = tag.toString().trim(); text.isNotEmpty() && ! taken.contains (text))
            taken.add (text);
    return taken.joinIntoString (", ");
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildItems() const
{
    std::vector<Item> presetItems;
    const auto entries = engine.library.getPresetEntries();
    const auto current = currentPresetId();
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);
        Item item;
        // The id counts every entry, named or not, so it matches the combo box item ids.
        item.id = juce::String (i + 1);
        item.title = entry.getProperty ("name", {}).toString();
        // An unnamed entry still gets an item, titled "Preset N". The combo box has no item with
        // that id, so loadPreset ignores it.
        if (item.title.isEmpty())
            item.title = "Preset " + item.id;
        item.subtitle = presetCategory (entry);
        // All user entries share the "User" category but keep their own category as the subtitle.
        item.category = isUser (entry) ? juce::String ("User") : presetCategory (entry);
        item.tags = presetTags (entry);
        item.description = entry.getProperty ("description", {}).toString().trim();
        item.order = isUser (entry) ? userCategoryOrder : presetCategoryOrder (entry);
        item.current = item.id == current;
        presetItems.push_back (std::move (item));
    }
    return presetItems;
}

juce::String LoudnessPresetBrowser::currentPresetId() const
{
    const auto* combo = chooser.findPresetComboBox();
    // A selected id of 0 means nothing is selected, which gives an empty id.
    return combo != nullptr && combo->getSelectedId() > 0 ? juce::String (combo->getSelectedId()) : juce::String();
}

//==============================================================================
void LoudnessPresetBrowser::showBrowser()
{
    Options browserOptions;
    browserOptions.title = "Presets";
    browserOptions.searchHint = "Search presets";
    browserOptions.openText = "Load Preset";
    browserOptions.emptyText = "No matching presets";
    browserOptions.singleClickActivates = true;
    browserOptions.wrapNavigation = true;
    browserOptions.dimBackdrop = false;
    browserOptions.hoverDetails = true;
    browserOptions.headerAccessoryWidth = 92;   // three 28-pixel buttons, two 4-pixel gaps
    browserOptions.footerHeight = 26;

    // The options are process-wide and may have changed since the last showing, so the toggles are
    // read again.
    readToggles();
    // The last callback hands keyboard focus back through returnFocus.
    show (buildItems(), currentPresetId(), browserOptions,
          [this] (const juce::String& id) { loadPreset (id); }, {}, {}, [this] { returnFocus(); });
}

void LoudnessPresetBrowser::refreshItems() { setItems (buildItems(), currentPresetId()); }

void LoudnessPresetBrowser::syncSelection() { setCurrentItemId (currentPresetId()); }

void LoudnessPresetBrowser::loadPreset (const juce::String& id)
{
    // By item id: entries without a name have no combo item, so ids and positions differ.
    const auto n = id.getIntValue();
    auto* combo = chooser.findPresetComboBox();
    if (n <= 0 || combo == nullptr || combo->indexOfItemId (n) < 0)
        return;
    chooser.choosePreset (n);
    // The current item follows the combo box only while the browser is open.
    if (isVisible())
        syncSelection();
}

void LoudnessPresetBrowser::loadFullReset()
{
    // The browser closes even when the combo box is empty and nothing was loaded.
    if (auto* combo = chooser.findPresetComboBox(); combo != nullptr && combo->getNumItems() > 0)
        loadPreset ("1");
    close();
}

void LoudnessPresetBrowser::step (int delta)
{
    // After the move and the activation, syncSelection sets the current item back to whatever the
    // combo box now holds.
    selectRelative (delta);
    activateSelected (false);
    syncSelection();
}

void LoudnessPresetBrowser::returnFocus()
{
    // Focus goes to the browser button when it is on screen, otherwise to the parent, and
    // otherwise it stays where it is.
    if (auto* button = chooser.findPresetBrowserButton(); button != nullptr && button->isShowing())
        button->grabKeyboardFocus();
    else if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
        parent->grabKeyboardFocus();
}

//==============================================================================
void LoudnessPresetBrowser::resized()
{
    PluginCatalogBrowser::resized();

    auto strip = getHeaderAccessoryArea();
    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
    {
        // The min calls keep each removal within what is left. With the 92-pixel strip the widths
        // are 28, 4, 28, 4, 28 and a final gap of 0.
        button->setBounds (strip.removeFromLeft (std::min (28, strip.getWidth())));
        strip.removeFromLeft (std::min (4, strip.getWidth()));
    }

    auto footer = getFooterArea();
    // After a 4-pixel inset each toggle gets its ideal width, cut to the footer space that is
    // left.
    footer.removeFromLeft (std::min (4, footer.getWidth()));
    for (auto* toggle : { &resetToggle, &visualsToggle })
    {
        toggle->setBounds (footer.removeFromLeft (std::min (getTextButtonIdealWidth (*toggle), footer.getWidth())));
        footer.removeFromLeft (std::min (4, footer.getWidth()));
    }
}
