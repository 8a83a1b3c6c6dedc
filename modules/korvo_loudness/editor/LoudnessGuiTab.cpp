/*
 * Builds and lays out the pages of a loudness plug-in's editor tab: the spectrum, visualization,
 * theme, settings, update and about pages, each made of titled groups, rows of widgets and a
 * visualization area. setup creates the tab's own widgets and calls installPageHandlers, which
 * wires every button handler once; each later layout pass only places existing components through
 * the FlexBox pool. layoutPage picks a page builder from the main tab. Each builder sets
 * currentPageId, lays out the groups first and then fills each group from its bounds. User options
 * such as textures and render depth are read and written under lockPluginUserOptions, and changes
 * that alter a page ask for a relayout through PluginAfterHandler.
 */
#include "editor/LoudnessGuiTab.h"

#include "editor/LoudnessGuiComponents.h"
#include "editor/LoudnessGuiRanges.h"
#include "editor/LoudnessUpdatePage.h"
#include "engine/Loudness.h"
#include "engine/LoudnessDisplayRanges.h"
#include "meter/LoudnessTypes.h"
#include "gui/PluginAfterHandler.h"
#include "gui/PluginFonts.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginProcessKind.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginProduct.h"
#include "editor/LoudnessVisualizationComponent.h"

namespace
{
// Height shared by every row item built below, so rows of labels, sliders and combos line up.
constexpr float rowHeight = 22.0f;
// Width of the left-hand caption label in most rows.
constexpr float labelWidth = 130.0f;

// Vertical insets of a group's content area: top is taken off the group's top edge, bottom off its
// height, so a negative bottom makes the content taller than the space below the top inset.
struct ContentInsets
{
    float top, bottom;
};

// Indexed by the content kind passed to getGroupContentBounds; any kind outside 0..4 falls back to
// the first entry.
constexpr ContentInsets contentInsets[] = { { 16.0f, -8.0f }, { 16.0f, -16.0f }, { 20.0f, -12.0f }, { 16.0f, 0.0f }, { 16.0f, 8.0f } };

/** The four texture rows: what each shows and which user options it keeps. */
struct TextureRow
{
    const char* label;
    const char* fileNameKey;
    const char* browseName;
    const char* closeName;
    const char* noun;
    // Pointer to the PluginUserOptions member that holds this texture's stored path, read and
    // written through (*options).*fileName.
    juce::String PluginUserOptions::*fileName;
    // Pointer to the PluginUserOptions flag that marks a chosen texture file; when set the row
    // shows Close, else Browse.
    bool PluginUserOptions::*external;
    // Whether browsing or closing this texture asks for a page relayout; false for the background
    // row.
    bool relayouts;
};

// Ordered to match the texture index used by getRowTexture, browseTexture and closeTexture: 0
// panel, 1 meter, 2 slider, 3 background.
const TextureRow textureRows[] = {
    { "Panel texture", "panelTexture", "browsePanelFilename", "closePanelTexture", "panel", &PluginUserOptions::panelFilename,
      &PluginUserOptions::panelExternal, true },
    { "Meter texture", "meterTexture", "browseMeterFilename", "closeMeterTexture", "meter", &PluginUserOptions::meterFilename,
      &PluginUserOptions::meterExternal, true },
    { "Slider texture", "sliderTexture", "browseSliderFilename", "closeSliderTexture", "slider", &PluginUserOptions::sliderFilename,
      &PluginUserOptions::sliderExternal, true },
    { "Background texture", "backgroundTexture", "browseBackgroundFilename", "closeBackgroundTexture", "background",
      &PluginUserOptions::backgroundFilename, &PluginUserOptions::backgroundExternal, false },
};

/** The three menu buttons of the visualization strip, left to right. */
struct MenuButton
{
    const char* icon;
    const char* name;
    const char* tooltip;
    // Member function called with the clicked button when it is pressed.
    void (LoudnessGuiTab::*trigger) (juce::Component*);
};

// installPageHandlers and setupVisualizerButtons both walk this array, creating the buttons with
// the same icon and name so the placed buttons carry the handlers installed once.
const MenuButton menuButtons[] = { { "<graphic_eq>", "fft", "Spectrum settings", &LoudnessGuiTab::triggerFFTPopupMenu },
                                   { "<layers>", "viz", "Snapshot settings", &LoudnessGuiTab::triggerSnapshotsPopupMenu },
                                   { "<settings>", "viz", "Visualization settings", &LoudnessGuiTab::triggerVisualizerPopupMenu } };

/** The file-name part of a stored path, whichever separator it was written with. */
juce::String fileNamePart (const juce::String& path)
{
    // Backslashes become forward slashes before the name is taken, so a stored "C:\tex\wood.png"
    // yields "wood.png" on any platform.
    return juce::File::createFileWithoutCheckingPath (path.replaceCharacter ('\\', '/')).getFileName();
}

// Width a button needs for its text; toggle buttons are resized to fit as a side effect and their
// new width is read back.
int idealToggleWidth (juce::Button& button)
{
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&button))
    {
        toggle->changeWidthToFitText();
        return toggle->getWidth();
    }
    // Other button kinds use getButtonIdealWidth without being resized.
    return getButtonIdealWidth (button);
}
} // namespace

// The update page is created up front, so layoutPageUpdate can use it without a null check.
LoudnessGuiTab::LoudnessGuiTab (const char* observerName)
    : LoudnessGuiComponentManager (observerName), updatePage (std::make_unique<LoudnessUpdatePage>())
{
}

LoudnessGuiTab::~LoudnessGuiTab()
{
    // A running check ends before the components its page placed go.
    updatePage.reset();
    // The remaining owned widgets are released after the update page, in this order, before the
    // base class tears down.
    textureChooser.reset();
    channelIndexCombo.reset();
    formatBadge.reset();
    logo.reset();
}

// The product's web site, used both as link text and as link target.
juce::String LoudnessGuiTab::getMakerWebSite()
{
    return getPluginProduct().webSite;
}

juce::String LoudnessGuiTab::getMakerDocumentation()
{
    // An empty site gives an empty documentation link instead of a bare "/manual".
    const auto site = getMakerWebSite();
    return site.isEmpty() ? site : site + "/manual";
}

// True when not running as the standalone process; several rows hide host-only controls when this
// is false.
bool LoudnessGuiTab::isPluginBuild()
{
    return ! pluginIsStandaloneProcess();
}

// Icon buttons carry their icon as a tag string in the button text.
void LoudnessGuiTab::setIconText (juce::Button& button, const juce::String& iconTag)
{
    button.setButtonText (iconTag);
}

//==============================================================================
void LoudnessGuiTab::setup()
{
    // The channel index combo is owned by the tab rather than by the shared components, and is
    // only placed on the spectrum page when the channel mode is 1.
    channelIndexCombo = std::make_unique<juce::ComboBox> ("channelIndex");
    channelIndexCombo->setTooltip ("Channel index. Determines the index of the channel to visualize.");
    channelIndexCombo->setScrollWheelEnabled (true);
    channelIndexCombo->setJustificationType (juce::Justification::centredLeft);
    if (theme != nullptr)
    {
        // Uses the theme's look-and-feel at index 3 and its change counter, when a theme is
        // present.
        auto& channelLook = theme->getLookAndFeel (3);
        theme->applyLookAndFeel (channelIndexCombo.get(), channelLook, 3, channelLook.changeCounter);
    }
    fillChannelIndexCombo();
    addAndMakeVisible (*channelIndexCombo);
    // Combo ids are channel + 1 because a JUCE ComboBox id of 0 means no selection; id 3 writes
    // channel index 2, and no selection writes nothing.
    channelIndexCombo->onChange = [this]
    {
        const auto id = channelIndexCombo->getSelectedId();
        if (engine != nullptr && id > 0)
            engine->setInt (PLUGIN_PARAM_INT_CHANNEL_INDEX, id - 1, 0);
    };

    // Images are drawn at 0.6 alpha and let mouse clicks pass through to what lies behind them.
    const auto makeImage = [this] (const juce::Image& image)
    {
        auto component = std::make_unique<juce::ImageComponent>();
        component->setImage (image, juce::RectanglePlacement::centred);
        component->setAlpha (0.6f);
        component->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*component);
        return component;
    };
    logo = makeImage (makeLogoImage());
    // makeFormatBadgeImage returns an invalid image in the standalone build, so formatBadge then
    // stays null and getRowLogo leaves it out.
    if (const auto badge = makeFormatBadgeImage(); badge.isValid())
        formatBadge = makeImage (badge);

    if (auto* bitsPerPixel = pageWidgets.bitsPerPixel)
    {
        // Stored depth 16 selects index 1, 32 selects index 2, and any other value index 0; no
        // notification, so this sync does not write the option back.
        const auto bpp = lockPluginUserOptions()->renderBPP;
        bitsPerPixel->setSelectedItemIndex (bpp == 16 ? 1 : bpp == 32 ? 2 : 0, juce::dontSendNotification);
        bitsPerPixel->onChange = [this, bitsPerPixel]
        {
            const auto id = bitsPerPixel->getSelectedId();
            // Maps item id 2 to 16, id 3 to 32 and any other id to 8, then asks for a relayout.
            lockPluginUserOptions()->renderBPP = id == 2 ? 16 : id == 3 ? 32 : 8;
            requestPageLayout();
        };
        addAndMakeVisible (*bitsPerPixel);
    }

    auto* themeEdit = createTextButton ("<edit>", "theme");
    themeEdit->setTooltip ("Open Preset Manager");
    themeEdit->onClick = [this] { openThemeManager(); };

    // Settings page.
    if (auto* velocity = pageWidgets.velocity)
    {
        velocity->setTooltip ("Enable/disable velocity-sensitive knobs, saved with user scope");
        // Only rotary sliders switch velocity mode; other slider styles keep their drag behaviour.
        velocity->onClick = [this, velocity]
        {
            const auto on = velocity->getToggleState();
            lockPluginUserOptions()->velocitySensitiveKnobs = on;
            if (pageWidgets.components != nullptr)
                for (auto& s : pageWidgets.components->sliders)
                    if (s != nullptr && s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                        s->setVelocityBasedMode (on);
        };
    }

    installPageHandlers();
}

void LoudnessGuiTab::installPageHandlers()
{
    // Every handler is installed here, once, and a page build only places its buttons: a page
    // laid out again while a handler runs never replaces the handler that is running.
    auto* resetMeters = createTextButton ("Reset meters", "");
    // The handlers below are set once here; setupVizRect asks for these buttons by the same text
    // and name only to place them.
    resetMeters->setTooltip ("Reset meters");
    resetMeters->onClick = [this]
    {
        // With no engine there are no measurements to clear; when a visualization exists its
        // spectrum peak is cleared too.
        if (engine == nullptr)
            return;
        engine->resetMeasurements();
        if (auto* v = pageWidgets.visualization)
            v->resetSpectrumPeak();
    };
    auto* openFile = createTextButton ("Open file ...", "");
    openFile->setTooltip ("Open audio file");
    // The open and close work goes through PluginAfterHandler::run rather than running inside the
    // click, and receives the tab as an argument.
    openFile->onClick = [this] { PluginAfterHandler::run (*this, [] (LoudnessGuiTab& tab) { tab.openAudioFile(); }); };
    auto* closeFile = createTextButton ("Close file", "");
    closeFile->setTooltip ("Close audio file");
    closeFile->onClick = [this] { PluginAfterHandler::run (*this, [] (LoudnessGuiTab& tab) { tab.closeAudioFile(); }); };

    for (const auto& b : menuButtons)
    {
        auto* button = createTextButton (b.icon, b.name);
        button->setTooltip (b.tooltip);
        // The lambda captures the button so the popup trigger is given the button that was
        // clicked.
        button->onClick = [this, trigger = b.trigger, button] { (this->*trigger) (button); };
    }

    // Browse and Close capture the texture index, so each pair acts on its own entry of
    // textureRows.
    for (int texture = 0; texture < (int) std::size (textureRows); ++texture)
    {
        const auto& t = textureRows[texture];
        auto* browse = createTextButton ("Browse ...", t.browseName);
        browse->setTooltip (juce::String ("Browse for ") + t.noun + " texture file, saved with user scope");
        browse->onClick = [this, texture] { browseTexture (texture); };
        auto* close = createTextButton ("Close", t.closeName);
        close->setTooltip (juce::String ("Close ") + t.noun + " texture file, saved with user scope");
        close->onClick = [this, texture] { closeTexture (texture); };
    }
}

void LoudnessGuiTab::requestPageLayout()
{
    // Relayout is routed through PluginAfterHandler::run instead of calling pageLayoutChanged
    // directly from inside a handler.
    PluginAfterHandler::run (*this, [] (LoudnessGuiTab& tab) { tab.pageLayoutChanged(); });
}

void LoudnessGuiTab::openAudioFile()
{
    if (processor == nullptr)
        return;
    // A file dialog, then a progress window: their message loops may lay this page out, and a
    // host may close the editor meanwhile.
    const juce::Component::SafePointer<LoudnessGuiTab> safe (this);
    // An empty list is passed to loadAudioFiles; the SafePointer is checked after the call because
    // the tab may be gone by then.
    processor->loadAudioFiles ({});
    if (safe != nullptr)
        safe->pageLayoutChanged();
}

void LoudnessGuiTab::closeAudioFile()
{
    if (processor == nullptr)
        return;
    // Unloads, then relayouts at once so the toolbar switches from Close file back to Reset meters
    // and Open file.
    processor->unloadAudioFile();
    pageLayoutChanged();
}

void LoudnessGuiTab::fillChannelIndexCombo()
{
    // Both the combo and the engine are needed: setup may run before an engine is attached, and
    // layoutPageSpectrum calls this again.
    if (channelIndexCombo == nullptr || engine == nullptr)
        return;

    // Refilled without notification: a refill never writes the parameter.
    channelIndexCombo->clear (juce::dontSendNotification);
    // Only channels present on both input and output are offered; 2 in and 6 out gives two
    // entries.
    const auto count = std::min (engine->getInputChannelCount(), engine->getOutputChannelCount());
    const auto& layout = engine->getCurrentLayout();
    for (int channel = 0; channel < count; ++channel)
    {
        juce::String channelName;
        // A layout name is used when the current layout covers that channel; otherwise the 1-based
        // number is shown, such as "3" for channel 2.
        if (layout.has_value() && channel < layout->size())
            channelName = juce::AudioChannelSet::getChannelTypeName (layout->getTypeOfChannel (channel));
        channelIndexCombo->addItem (channelName.isNotEmpty() ? channelName : juce::String (channel + 1), channel + 1);
    }
    if (count > 0)
    {
        // The stored index is clamped into range, so with 2 channels a stored 5 becomes 1 and
        // selects id 2; with no channels nothing is selected.
        const auto stored = juce::jlimit (0, count - 1, (int) engine->getInt (PLUGIN_PARAM_INT_CHANNEL_INDEX));
        channelIndexCombo->setSelectedId (stored + 1, juce::dontSendNotification);
    }
}

//==============================================================================
// Items

juce::FlexItem LoudnessGuiTab::empty (float width)
{
    // A blank spacer of the given width in a row.
    return juce::FlexItem().withWidth (width).withHeight (rowHeight);
}

juce::FlexItem LoudnessGuiTab::grow()
{
    // A blank spacer that takes an equal share of the free space.
    return juce::FlexItem().withFlex (1.0f).withHeight (rowHeight);
}

juce::FlexItem LoudnessGuiTab::fixed (juce::Component& component, float width)
{
    // A component at a fixed width, row height and standard margin.
    return juce::FlexItem (component).withWidth (width).withHeight (rowHeight).withMargin (standardMargin);
}

juce::FlexItem LoudnessGuiTab::growing (juce::Component& component)
{
    return juce::FlexItem (component).withFlex (1.0f).withHeight (rowHeight).withMargin (standardMargin);
}

// A width of zero or less measures the text in the label's font and adds 4 px; "/ " rows use this
// to stay as narrow as their text.
juce::FlexItem LoudnessGuiTab::label (const juce::String& text, const juce::String& labelName, float width)
{
    auto* l = getLabel (text, labelName);
    if (width <= 0.0f)
        width = std::ceil (l->getFont().getStringWidthFloat (text)) + 4.0f;
    return fixed (*l, width);
}

juce::FlexItem LoudnessGuiTab::slider (int floatIndex, bool openBottom)
{
    // Assumes the shared components exist and a slider exists at floatIndex; openBottom picks
    // openBottomMargin instead of standardMargin.
    auto& s = *pageWidgets.components->sliders[(size_t) floatIndex];
    return juce::FlexItem (s).withFlex (1.0f).withHeight (rowHeight).withMargin (openBottom ? openBottomMargin : standardMargin);
}

juce::FlexItem LoudnessGuiTab::combo (int intIndex)
{
    return growing (*pageWidgets.components->comboBoxes[(size_t) intIndex]);
}

juce::FlexItem LoudnessGuiTab::toggleIdeal (int boolIndex)
{
    auto& toggle = *pageWidgets.components->toggles[(size_t) boolIndex];
    // The toggle's width comes from idealToggleWidth, which also resizes the toggle to fit its
    // text.
    return fixed (toggle, (float) idealToggleWidth (toggle));
}

juce::FlexBox& LoudnessGuiTab::columnOfRows (std::initializer_list<juce::FlexBox*> rows)
{
    // Null rows are skipped, so callers may pass rows that were not built; each kept row gets row
    // height and the standard margin.
    auto& column = pool.add (juce::FlexBox::Direction::column);
    for (auto* row : rows)
        if (row != nullptr)
            column.items.add (juce::FlexItem (*row).withHeight (rowHeight).withMargin (standardMargin));
    return column;
}

//==============================================================================
// Page engine

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBounds (juce::Rectangle<float> group, int kind)
{
    // The content area is inset 8 px on the left and right; with a 300 x 100 group and kind 1 (top
    // 16, bottom -16), width is 300 - 8 - 8 = 284 and height is max(0, 100 - 16) + 16 = 100, at x
    // + 8, y + 16.
    const auto& insets = contentInsets[juce::isPositiveAndBelow (kind, 5) ? kind : 0];
    const auto width = std::max (0.0f, std::max (0.0f, group.getWidth() - 8.0f) - 8.0f);
    const auto height = std::max (0.0f, std::max (0.0f, group.getHeight() - insets.top) - insets.bottom);
    return { group.getX() + 8.0f, group.getY() + insets.top, width, height };
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBounds (const juce::String& groupName, int kind)
{
    // Reads the group's current bounds, so the page's group layout must run before this.
    return getGroupContentBounds (getGroup (groupName)->getBounds().toFloat(), kind);
}

void LoudnessGuiTab::addTitledRow (juce::FlexBox& box, const juce::String& groupName, int kind)
{
    // Lays the row out straight into the group's content area; the group must already be placed by
    // performPageLayout.
    box.performLayout (getGroupContentBounds (groupName, kind));
}

juce::FlexBox& LoudnessGuiTab::newPage (bool withPresetRow)
{
    // Every page is a column from the pool: optional tab header of 27 px, an 8 px gap, then an
    // optional preset row.
    auto& page = pool.add (juce::FlexBox::Direction::column);
    if (pageWidgets.mainTabs != nullptr)
    {
        // The tabs end where the header's buttons begin; a narrow GUI narrows the tabs.
        auto& head = pool.addRowWithComponent (*pageWidgets.mainTabs);
        // pageHeadRightInset reserves a fixed space at the right of the header row.
        if (pageHeadRightInset > 0)
            head.items.add (juce::FlexItem().withWidth ((float) pageHeadRightInset));
        page.items.add (juce::FlexItem (head).withHeight (27.0f));
    }
    page.items.add (juce::FlexItem().withHeight (8.0f));

    if (withPresetRow)
    {
        auto& row = pool.add (juce::FlexBox::Direction::row);
        // Presets and Channel mode groups share the row equally, at a fixed 52 px height.
        row.items.add (juce::FlexItem (*getGroup ("Presets")).withFlex (1.0f));
        row.items.add (juce::FlexItem (*getGroup ("Channel mode")).withFlex (1.0f));
        page.items.add (juce::FlexItem (row).withMinHeight (52.0f).withHeight (52.0f).withMargin (standardMargin));
        page.items.add (juce::FlexItem().withHeight (8.0f));
    }
    return page;
}

namespace
{
/** A group's item: grow 1, or a fixed minimum height. */
struct GroupItem
{
    const char* name;
    float minHeight;
    bool grows;
};
} // namespace

// Adds each named group as a page item: growing groups flex with their minimum height, fixed ones
// take exactly that height, and a null name adds an 8 px gap instead.
static void addGroups (LoudnessGuiTab& tab, FlexBoxPool& pool, juce::FlexBox& page, juce::FlexItem::Margin margin,
                       std::initializer_list<GroupItem> groups)
{
    for (const auto& g : groups)
    {
        if (g.name == nullptr)
        {
            page.items.add (juce::FlexItem().withHeight (8.0f));
            continue;
        }
        // The group is wrapped in a row from the pool before being added as the page item.
        auto item = juce::FlexItem (pool.addRowWithGroup (tab, g.name)).withMargin (margin).withMinHeight (g.minHeight);
        page.items.add (g.grows ? item.withFlex (1.0f) : item.withHeight (g.minHeight));
    }
}

void LoudnessGuiTab::performPageLayout (juce::FlexBox& page)
{
    // Lays the page over the whole tab; this places the groups whose bounds the titled rows read
    // next.
    page.performLayout (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()));
}

void LoudnessGuiTab::layoutPage (int mainTab)
{
    switch (mainTab)
    {
        case TAB_SPECTRUM: layoutPageSpectrum(); break;
        case TAB_VISUALIZATION: layoutPageVisualization(); break;
        case TAB_THEME: layoutPageTheme(); break;
        case TAB_SETTINGS: layoutPageSettings(); break;
        case TAB_UPDATE: layoutPageUpdate(); break;
        case TAB_ABOUT: layoutPageAbout(); break;
        // An unknown tab clears the page id and lays nothing out.
        default: currentPageId = PAGE_NONE; break;
    }
}

void LoudnessGuiTab::layoutPageSpectrum()
{
    // Refreshing the channel combo first lets getRowChannelMode place an up-to-date list.
    currentPageId = PAGE_SPECTRUM;
    fillChannelIndexCombo();

    auto& page = newPage (true);
    // Visualization grows with a 26 px minimum, then an 8 px gap, then the Spectrum group fixed at
    // 22 px.
    addGroups (*this, pool, page, standardMargin, { { "Visualization", 26.0f, true }, { nullptr, 0, false }, { "Spectrum", 22.0f, false } });
    // The groups must be placed before the rows below, which read their bounds.
    performPageLayout (page);

    addTitledRow (getRowPresets(), "Presets", CONTENT_DEFAULT);
    addTitledRow (getRowChannelMode(), "Channel mode", CONTENT_DEFAULT);
    // The Spectrum group shows only a header strip, laid over its frame.
    layoutHeaderStrip (getRowSpectrumHeader ("Spectrum"), "Spectrum");
    setupVizRect();
}

void LoudnessGuiTab::layoutPageVisualization()
{
    currentPageId = PAGE_VISUALIZATION;

    auto& page = newPage (false);
    // Only Visualization grows; Ranges, Visualizer and History keep their fixed heights, so a
    // shorter window shrinks the visualization.
    addGroups (*this, pool, page, standardMargin,
               { { "Visualization", 0.0f, true }, { "Ranges", 78.0f, false }, { "Visualizer", 182.0f, false }, { "History", 52.0f, false } });
    performPageLayout (page);

    addTitledRow (getRowsRanges(), "Ranges", CONTENT_ROWS);
    // History time is a single row, wrapped in a column so it gets the same margins as the
    // multi-row groups.
    addTitledRow (columnOfRows ({ &getRowHistoryTime() }), "History", CONTENT_ROWS);
    addTitledRow (getRowsVisualizer(), "Visualizer", CONTENT_ROWS);
    setupVizRect();
}

void LoudnessGuiTab::layoutPageTheme()
{
    currentPageId = PAGE_THEME;

    auto& page = newPage (false);
    addGroups (*this, pool, page, standardMargin,
               { { "Visualization", 0.0f, true }, { "Colors", 169.0f, false }, { "Textures", 130.0f, false } });
    performPageLayout (page);

    addTitledRow (getRowTheme(), "Colors", CONTENT_ROWS);
    {
        // The options are read under their lock; the rows only copy texts out of them.
        auto& panel = getRowTexturesPanel();
        auto& meter = getRowTexturesMeter();
        auto& sliderRow = getRowTexturesSlider();
        auto& background = getRowTexturesBackground();
        addTitledRow (columnOfRows ({ &panel, &meter, &sliderRow, &background }), "Textures", CONTENT_ROWS);
    }
    setupVizRect();
}

void LoudnessGuiTab::layoutPageSettings()
{
    currentPageId = PAGE_SETTINGS;

    auto& page = newPage (false);
    addGroups (*this, pool, page, standardMargin,
               { { "Visualization", 0.0f, true }, { "General", 78.0f, false }, { "Latency", 110.5f, false } });
    performPageLayout (page);

    addTitledRow (getRowGeneral(), "General", CONTENT_ROWS);
    addTitledRow (getRowLatency(), "Latency", CONTENT_ROWS);
    setupVizRect();
}

void LoudnessGuiTab::layoutPageUpdate()
{
    currentPageId = PAGE_UPDATE;
    // The logo image is redrawn on each layout of this page.
    if (logo != nullptr)
        logo->setImage (makeLogoImage(), juce::RectanglePlacement::centred);

    auto& page = newPage (false);
    addGroups (*this, pool, page, standardMargin, { { "Update", 0.0f, true } });
    performPageLayout (page);

    // The update page gets the pool, the tab, the managers, the logo and the links row, and builds
    // its rows from them.
    const LoudnessUpdatePage::PageParts parts { pool, *this, interfaceManager, theme, logo.get(), &getRowLinks() };
    addTitledRow (updatePage->getRowUpdateButtons (parts), "Update", CONTENT_FULL);
    // This page has no visualization, so the HUD area is emptied and the meter hidden.
    clearVisualizationArea();
}

void LoudnessGuiTab::layoutPageAbout()
{
    currentPageId = PAGE_ABOUT;
    if (logo != nullptr)
        logo->setImage (makeLogoImage(), juce::RectanglePlacement::centred);

    auto& page = newPage (false);
    addGroups (*this, pool, page, standardMargin, { { "About", 0.0f, true } });
    performPageLayout (page);

    addTitledRow (getRowsAbout(), "About", CONTENT_FULL);
    clearVisualizationArea();
}

void LoudnessGuiTab::clearVisualizationArea()
{
    if (auto* visualization = pageWidgets.visualization)
    {
        // A zero rectangle is stored so the visualization draws no plot area, and the peak meter
        // is hidden.
        visualization->setHudRect (0.0f, 0.0f, 0.0f, 0.0f);
        visualization->meter.setVisible (false);
    }
}

void LoudnessGuiTab::layoutHeaderStrip (juce::FlexBox& strip, const juce::String& groupName)
{
    auto* group = getGroup (groupName);
    // Items are pushed to the right end; the strip is laid 6 px above the group's bounds.
    strip.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    strip.performLayout (group->getBounds().toFloat().translated (0.0f, -6.0f));
    // The group's frame must not cover the strip's components.
    group->toBack();
}

void LoudnessGuiTab::setupVisualizerButtons (const juce::String& groupName)
{
    auto& strip = pool.add (juce::FlexBox::Direction::row);
    // The leading flexible spacer pushes the fixed items to the right, together with flexEnd.
    strip.items.add (grow());

    // The hold toggle is added here only when the raster type is 1 and not on the visualization
    // page, whose Visualizer rows already place that toggle.
    if (engine != nullptr && currentPageId != PAGE_VISUALIZATION && engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE) == 1)
    {
        auto& hold = *pageWidgets.components->toggles[PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD];
        strip.items.add (fixed (hold, (float) getTextButtonIdealWidth (hold)));
        strip.items.add (empty (8.0f));
    }
    if (auto* range = pageWidgets.visualRange)
    {
        strip.items.add (fixed (*range, (float) getComboBoxIdealWidth (*range)));
        strip.items.add (empty (8.0f));
    }
    // Assumes the shared components exist; the scale combo is always part of the strip.
    auto& scale = *pageWidgets.components->comboBoxes[PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2];
    strip.items.add (fixed (scale, (float) getComboBoxIdealWidth (scale)));
    strip.items.add (empty (8.0f));

    for (const auto& b : menuButtons)
    {
        // The menu buttons are 60 px each with 8 px gaps, and take the handlers set in
        // installPageHandlers.
        strip.items.add (fixed (*createTextButton (b.icon, b.name), 60.0f));
        strip.items.add (empty (8.0f));
    }

    layoutHeaderStrip (strip, groupName);
}

juce::Rectangle<float> LoudnessGuiTab::setupVizRect()
{
    auto* group = getGroup ("Visualization");
    // Bounds are read before the strip is laid out; the strip does not move the group.
    auto bounds = group->getBounds().toFloat();
    setupVisualizerButtons ("Visualization");

    // The plot rectangle is inset 12 px at each side, 25 px at the top and 5 px at the bottom: a
    // 600 x 400 group gives 576 x 370, never negative.
    juce::Rectangle<float> rect (bounds.getX() + 12.0f, bounds.getY() + 25.0f, std::max (0.0f, std::max (0.0f, bounds.getWidth() - 12.0f) - 12.0f),
                                 std::max (0.0f, std::max (0.0f, bounds.getHeight() - 25.0f) - 5.0f));
    // Without an engine or components only the header strip is laid out, and the bare rectangle is
    // returned.
    if (engine == nullptr || pageWidgets.components == nullptr)
        return rect;

    // With window type 4, a strip of up to 26 px at the top is taken from the plot for a labelled
    // slider of the Kaiser beta parameter.
    if (engine->getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE) == 4)
    {
        const auto strip = std::min (rect.getHeight(), 26.0f);
        const auto oldTop = rect.getY();
        rect = rect.withTrimmedTop (strip);

        auto& row = pool.add (juce::FlexBox::Direction::row);
        auto* kaiser = getLabel (juce::String (juce::CharPointer_UTF8 ("Kaiser \xce\xb2")), "");
        kaiser->setJustificationType (juce::Justification::centred);
        row.items.add (fixed (*kaiser, 80.0f));
        row.items.add (slider (PLUGIN_PARAM_FLOAT_KAISER_BETA, false));
        // The slider row starts 6 px above the old top of the plot, over the space just trimmed.
        row.performLayout (juce::Rectangle<float> (rect.getX(), oldTop - 6.0f, rect.getWidth(), strip));
    }

    // The icon follows the analyze-all flag each layout, showing the layered icon when it is on.
    if (auto* analyzeAll = createToggleButton ("analyzeAll", "<layers_clear>"))
        setIconText (*analyzeAll, engine->getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL) ? "<layers>" : "<layers_clear>");

    // The toolbar: Close file while a file is loaded, else Reset meters and Open file.
    auto& toolbar = pool.add (juce::FlexBox::Direction::column);
    toolbar.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    toolbar.items.add (juce::FlexItem().withFlex (1.0f));
    auto& toolbarButtons = pool.add (juce::FlexBox::Direction::row);
    toolbarButtons.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    // The flexible item above the button row pushes it to the bottom of the toolbar column.
    toolbar.items.add (juce::FlexItem (toolbarButtons).withHeight (rowHeight));

    auto* closeFile = createTextButton ("Close file", "");
    auto* resetMeters = createTextButton ("Reset meters", "");
    auto* openFile = createTextButton ("Open file ...", "");
    // Without a processor no file counts as loaded, so Reset meters and Open file are shown.
    const auto fileLoaded = processor != nullptr && processor->getAudioFile().isLoaded();
    if (fileLoaded)
    {
        // One centred button while a file is loaded; Reset meters and Open file otherwise.
        toolbarButtons.items.add (grow());
        toolbarButtons.items.add (fixed (*closeFile, 200.0f));
        toolbarButtons.items.add (grow());
    }
    else
    {
        toolbarButtons.items.add (grow());
        toolbarButtons.items.add (fixed (*resetMeters, 200.0f));
        toolbarButtons.items.add (grow());
        toolbarButtons.items.add (grow());
        toolbarButtons.items.add (fixed (*openFile, 140.0f));
        toolbarButtons.items.add (empty (5.0f));
        toolbarButtons.items.add (grow());
    }

    auto* visualization = pageWidgets.visualization;
    if (visualization != nullptr)
    {
        if (engine->getShowPeakMeter())
        {
            // The peak meter takes up to 20 px on the right, 2 px higher and 3 px taller than the
            // plot, and the plot narrows by the same amount.
            const auto strip = std::min (rect.getWidth(), 20.0f);
            auto& meterRow = pool.addRowWithComponent (visualization->meter);
            meterRow.performLayout (juce::Rectangle<float> (rect.getRight() - strip, rect.getY() - 2.0f, strip, rect.getHeight() + 3.0f));
            visualization->meter.setVisible (true);
            rect.setWidth (rect.getWidth() - strip);
        }
        else
        {
            visualization->meter.setVisible (false);
        }

        // The toolbar sits in the visualization's plot area, 8 px shorter so the buttons clear its
        // bottom edge.
        auto plot = visualization->getPlotArea (rect);
        toolbar.performLayout (plot.withHeight (std::max (0.0f, plot.getHeight() - 8.0f)));

        // An unchanged area keeps the visualization's cached axes.
        if (rect != visualization->getHudRect())
            visualization->setHudRect (rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight());
    }
    return rect;
}

void LoudnessGuiTab::layoutGroupDividers()
{
    // Only direct children that are GroupComponents are checked; a group counts only when visible
    // and titled.
    std::vector<juce::GroupComponent*> placedGroups;
    for (auto* child : getChildren())
        if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
            placedGroups.push_back (group);

    const auto titled = [] (const juce::GroupComponent* g) { return g->isVisible() && g->getText().isNotEmpty(); };

    for (auto* g : placedGroups)
    {
        auto divider = false;
        if (titled (g))
        {
            for (auto* h : placedGroups)
            {
                if (h == g || ! titled (h))
                    continue;
                const auto gb = g->getBounds(), hb = h->getBounds();
                // Overlap is the shared vertical span; for g at 100..200 and h at 120..260 it is
                // 80, which beats half of the shorter height, 100.
                const auto overlap = std::min (gb.getBottom(), hb.getBottom()) - std::max (gb.getY(), hb.getY());
                // A titled group gets a divider when another titled group's right edge lies no
                // more than 12 px short of its left edge and they overlap vertically by more than
                // half the shorter height.
                if (gb.getX() - hb.getRight() <= 12 && overlap * 2 > std::min (gb.getHeight(), hb.getHeight()))
                {
                    divider = true;
                    break;
                }
            }
        }

        auto& groupProperties = g->getProperties();
        // The flag is stored as a group property and the group repainted only when it changes, so
        // repeated layouts do not repaint unchanged groups.
        if (! groupProperties.contains ("groupDivider") || (bool) groupProperties["groupDivider"] != divider)
        {
            groupProperties.set ("groupDivider", divider);
            g->repaint();
        }
    }
}

//==============================================================================
// Rows

juce::FlexBox& LoudnessGuiTab::getRowPresets()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    // The browser button grows; the preset edit button is a fixed 60 px.
    row.items.add (growing (*createTextButton ("Presets ...", "browser")));
    row.items.add (empty (5.0f));
    row.items.add (fixed (*createTextButton ("<edit>", "preset"), 60.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowChannelMode()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    row.items.add (combo (PLUGIN_PARAM_INT_CHANNEL_MODE));
    // The channel index combo is shown beside the mode only when the channel mode is 1.
    if (engine != nullptr && engine->getInt (PLUGIN_PARAM_INT_CHANNEL_MODE) == 1 && channelIndexCombo != nullptr)
    {
        row.items.add (empty (5.0f));
        row.items.add (growing (*channelIndexCombo));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowSpectrumHeader (const juce::String&)
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    row.items.add (empty (8.0f));
    // The site link is both the text and the target.
    auto* link = createHyperlink (getMakerWebSite(), juce::URL (getMakerWebSite()));
    link->setJustificationType (juce::Justification::centredLeft);
    row.items.add (fixed (*link, 240.0f));
    row.items.add (grow());
    // Sidechain and reset-on-play toggles are only offered in a plug-in build.
    if (isPluginBuild())
    {
        row.items.add (empty (8.0f));
        row.items.add (toggleIdeal (PLUGIN_PARAM_BOOL_SIDECHAIN));
        row.items.add (empty (8.0f));
        row.items.add (toggleIdeal (PLUGIN_PARAM_BOOL_RESET_ON_PLAY));
    }
    row.items.add (empty (8.0f));
    row.items.add (toggleIdeal (PLUGIN_PARAM_BOOL_LIVE_MONITORING));
    row.items.add (empty (8.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowsVisualizer()
{
    auto& general = pool.add (juce::FlexBox::Direction::row);
    general.items.add (label ("General", "", labelWidth));
    general.items.add (combo (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE));
    // The bit-depth combo joins the General row only when the page widgets provide one.
    if (pageWidgets.bitsPerPixel != nullptr)
        general.items.add (growing (*pageWidgets.bitsPerPixel));

    // Each row has a caption label and then its sliders, which share the remaining width equally.
    const auto sliderRow = [this] (const char* text, std::initializer_list<int> sliders) -> juce::FlexBox&
    {
        auto& row = pool.add (juce::FlexBox::Direction::row);
        row.items.add (label (text, "", labelWidth));
        for (const auto index : sliders)
            row.items.add (slider (index));
        return row;
    };
    auto& bucket = sliderRow ("Bucket size", { PLUGIN_PARAM_FLOAT_BUCKET_SIZE });
    auto& delta = sliderRow ("Delta X,Y,T", { PLUGIN_PARAM_FLOAT_DELTA_X, PLUGIN_PARAM_FLOAT_DELTA_Y, PLUGIN_PARAM_FLOAT_DELTA_T });
    auto& shader = sliderRow ("Shader params", { PLUGIN_PARAM_FLOAT_SHADER_PARAM1, PLUGIN_PARAM_FLOAT_SHADER_PARAM2, PLUGIN_PARAM_FLOAT_SHADER_PARAM3 });
    auto& panel = sliderRow ("Panel params", { PLUGIN_PARAM_FLOAT_PANEL_PARAM1, PLUGIN_PARAM_FLOAT_PANEL_PARAM2, PLUGIN_PARAM_FLOAT_PANEL_PARAM3 });

    auto& toggles = pool.add (juce::FlexBox::Direction::row);
    toggles.items.add (grow());
    // These four toggles are right-aligned after a flexible spacer.
    for (const auto index : { PLUGIN_PARAM_BOOL_MILK_MODE, PLUGIN_PARAM_BOOL_BAR_MODE, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, PLUGIN_PARAM_BOOL_DELTA_FIELD })
        toggles.items.add (toggleIdeal (index));

    return columnOfRows ({ &general, &bucket, &delta, &shader, &panel, &toggles });
}

namespace
{
/** A row of a quantity in selectable units: per unit index the sliders and their suffix. */
struct UnitRow
{
    std::initializer_list<int> sliders;
    const char* suffix;
};
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowHistoryTime()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    auto& units = *pageWidgets.components->comboBoxes[PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2];
    auto& sliders = pageWidgets.components->sliders;

    // The selected unit picks the slider; indexes 0 to 2 use the rows table, 3 shows a beats
    // fraction, and any other index, such as no selection, leaves only the units combo.
    switch (units.getSelectedItemIndex())
    {
        case 0:
        case 1:
        case 2:
        {
            const UnitRow rows[] = { { { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH }, " smp" },
                                     { { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS }, " secs" },
                                     { { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS }, " mins" } };
            // The table order matches the unit index: 1 selects the seconds slider with the "
            // secs" suffix.
            const auto& chosen = rows[units.getSelectedItemIndex()];
            row.items.add (label ("History time", "", labelWidth));
            for (const auto index : chosen.sliders)
            {
                // The suffix is set on every layout, so the slider shows the unit now selected.
                sliders[(size_t) index]->setTextValueSuffix (chosen.suffix);
                row.items.add (slider (index));
            }
            break;
        }
        case 3:
            row.items.add (label ("History time", "", labelWidth));
            row.items.add (slider (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM));
            // A zero width makes the "/ " label only as wide as its text.
            row.items.add (label ("/ ", "history", 0.0f));
            row.items.add (slider (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN));
            break;
        default:
            break;
    }
    row.items.add (fixed (units, 160.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowsRanges()
{
    auto& display = pool.add (juce::FlexBox::Direction::row);
    auto& levels = pool.add (juce::FlexBox::Direction::row);
    auto* ranges = pageWidgets.ranges;
    // Without ranges the two rows stay empty and are returned as an empty column.
    if (ranges == nullptr)
        return columnOfRows ({ &display, &levels });

    // A range whose bounds have text boxes that follow the host's parameters shows them on
    // either side, for reading and typing the bounds.
    const auto addRange = [this] (juce::FlexBox& row, const char* text, float width, LoudnessGuiRanges::RangeSlider* range)
    {
        auto& sliders = pageWidgets.components->sliders;
        auto* minBox = sliders[(size_t) range->minParameter].get();
        auto* maxBox = sliders[(size_t) range->maxParameter].get();
        // Text boxes appear only when both bound parameters exist on the processor and both
        // sliders have the textboxOnly property set.
        const auto boxes = processor != nullptr && processor->getFloatParameter (range->minParameter) != nullptr
                           && processor->getFloatParameter (range->maxParameter) != nullptr
                           && (bool) minBox->getProperties()["textboxOnly"] && (bool) maxBox->getProperties()["textboxOnly"];

        // Every range after the first in a row is preceded by an 8 px gap.
        if (! row.items.isEmpty())
            row.items.add (empty (8.0f));
        row.items.add (label (text, "", width));
        if (boxes)
            row.items.add (fixed (*minBox, 64.0f));
        row.items.add (growing (*range));
        if (boxes)
            row.items.add (fixed (*maxBox, 64.0f));
    };

    // The source and target windows in the unit of the loudness type shown.
    const auto peak = engine != nullptr && isPeakLoudnessType (*engine, LOUDNESS_WINDOW_CONFIGURED);
    constexpr float shortLabelWidth = 110.0f;
    addRange (display, "Display range", labelWidth, ranges->getSlider (LoudnessGuiRanges::LOUDNESS));
    addRange (display, "Delta range", shortLabelWidth, ranges->getSlider (LoudnessGuiRanges::DELTA));
    addRange (levels, "Source range", labelWidth, ranges->getSlider (peak ? LoudnessGuiRanges::SOURCE_DBFS : LoudnessGuiRanges::SOURCE_LUFS));
    addRange (levels, "Target range", shortLabelWidth, ranges->getSlider (peak ? LoudnessGuiRanges::TARGET_DBFS : LoudnessGuiRanges::TARGET_LUFS));
    addRange (levels, "Sample range", shortLabelWidth, ranges->getSlider (LoudnessGuiRanges::SAMPLE));
    return columnOfRows ({ &display, &levels });
}

juce::FlexBox& LoudnessGuiTab::getRowTheme()
{
    auto& schemes = pool.add (juce::FlexBox::Direction::row);
    if (pageWidgets.colourScheme != nullptr)
        schemes.items.add (growing (*pageWidgets.colourScheme));
    schemes.items.add (fixed (*createTextButton ("<edit>", "theme"), 60.0f));

    auto& column = pool.add (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (schemes).withHeight (rowHeight).withMargin (standardMargin));
    column.items.add (juce::FlexItem().withHeight (4.0f));
    // Four picker rows, each with three consecutive float parameters from
    // PLUGIN_PARAM_FLOAT_SOURCE_R + colour * 3: colour 2 uses offsets 6, 7 and 8.
    for (int colour = 0; colour < 4; ++colour)
        column.items.add (juce::FlexItem (getRowColourPickers (pageWidgets.colourPickers[(size_t) colour], PLUGIN_PARAM_FLOAT_SOURCE_R + colour * 3))
                              .withHeight (rowHeight)
                              .withMargin (standardMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowColourPickers (juce::Button* picker, int firstColourIndex)
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    if (picker != nullptr)
        row.items.add (fixed (*picker, 24.0f));
    for (int i = firstColourIndex; i < firstColourIndex + 3; ++i)
    {
        // Captions come from each float parameter's label.
        row.items.add (label (pluginParamFloatInfo ((uint32_t) i).label, "", 75.0f));
        row.items.add (slider (i));
    }
    return row;
}

// The four row getters map to textureRows indexes 0 to 3.
juce::FlexBox& LoudnessGuiTab::getRowTexturesPanel() { return getRowTexture (0); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesMeter() { return getRowTexture (1); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesSlider() { return getRowTexture (2); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesBackground() { return getRowTexture (3); }

juce::FlexBox& LoudnessGuiTab::getRowTexture (int texture)
{
    const auto& t = textureRows[texture];
    juce::String fileName;
    bool external = false;
    {
        // The values are copied inside this scope, so the options lock is released before any
        // widget is touched.
        auto options = lockPluginUserOptions();
        fileName = (*options).*(t.fileName);
        external = (*options).*(t.external);
    }

    auto& row = pool.add (juce::FlexBox::Direction::row);
    row.items.add (label (t.label, "", labelWidth));
    auto* fileNameLabel = getLabel ("", t.fileNameKey);
    // Only the file name part of the stored path is shown; an empty path shows an empty label.
    fileNameLabel->setText (fileNamePart (fileName), juce::dontSendNotification);
    row.items.add (growing (*fileNameLabel));

    // A chosen texture shows Close; otherwise Browse, with the handlers installed under the same
    // text and name.
    auto* button = external ? createTextButton ("Close", t.closeName) : createTextButton ("Browse ...", t.browseName);
    row.items.add (fixed (*button, 160.0f));
    return row;
}

void LoudnessGuiTab::browseTexture (int texture)
{
    // The chooser is kept in a member so it outlives this call while the async dialog is open.
    textureChooser = std::make_unique<juce::FileChooser> ("Select an image file...", juce::File(), "*.jpg;*.jpeg;*.png;*.gif;*.bmp");
    juce::Component::SafePointer<LoudnessGuiTab> safe (this);
    textureChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe, texture] (const juce::FileChooser& chooser)
                                 {
                                     const auto file = chooser.getResult();
                                     // A cancelled dialog returns an empty File, and a tab
                                     // destroyed meanwhile is skipped; either way the options stay
                                     // unchanged.
                                     if (safe == nullptr || file == juce::File())
                                         return;
                                     const auto& t = textureRows[texture];
                                     {
                                         // The flag and path are written together under one lock,
                                         // which is released before the relayout request.
                                         auto options = lockPluginUserOptions();
                                         (*options).*(t.external) = true;
                                         (*options).*(t.fileName) = file.getFullPathName();
                                     }
                                     // The background row asks for no relayout, so its row keeps
                                     // its old label until the next layout.
                                     if (t.relayouts)
                                         safe->requestPageLayout();
                                 });
}

void LoudnessGuiTab::closeTexture (int texture)
{
    const auto& t = textureRows[texture];
    {
        // Clears both the flag and the path under the lock, so the row shows Browse and an empty
        // name after a relayout.
        auto options = lockPluginUserOptions();
        (*options).*(t.external) = false;
        (*options).*(t.fileName) = juce::String();
    }
    if (t.relayouts)
        requestPageLayout();
}

juce::FlexBox& LoudnessGuiTab::getRowGeneral()
{
    auto& bpm = pool.add (juce::FlexBox::Direction::row);
    bpm.items.add (label ("BPM", "", labelWidth));
    auto& bpmSlider = *pageWidgets.components->sliders[PLUGIN_PARAM_FLOAT_BPM];
    bpmSlider.setTextValueSuffix (" bpm");
    // The BPM slider is disabled while the host BPM is followed.
    if (engine != nullptr)
        bpmSlider.setEnabled (! engine->getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    bpm.items.add (slider (PLUGIN_PARAM_FLOAT_BPM));
    // The host BPM toggle is only placed in a plug-in build.
    if (isPluginBuild())
        bpm.items.add (fixed (*pageWidgets.components->toggles[PLUGIN_PARAM_BOOL_HOST_BPM], 250.0f));

    auto& settings = pool.add (juce::FlexBox::Direction::row);
    settings.items.add (grow());
    if (auto* velocity = pageWidgets.velocity)
        settings.items.add (fixed (*velocity, (float) idealToggleWidth (*velocity)));
    // Scale combos are added only when present, each at its ideal width.
    for (auto* scale : { pageWidgets.uiScale, pageWidgets.axisScale })
        if (scale != nullptr)
            settings.items.add (fixed (*scale, (float) getComboBoxIdealWidth (*scale)));

    return columnOfRows ({ &bpm, &settings });
}

juce::FlexBox& LoudnessGuiTab::getRowBlockSize()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    auto& units = *pageWidgets.components->comboBoxes[PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS];
    auto& sliders = pageWidgets.components->sliders;

    // The selected unit picks the block size slider; any other index leaves only the units combo.
    switch (units.getSelectedItemIndex())
    {
        case 0:
        {
            row.items.add (label ("Blocksize", "", labelWidth));
            auto& blockSize = *sliders[PLUGIN_PARAM_FLOAT_BLOCK_SIZE];
            // Samples are shown as whole numbers: the value is truncated to a 64-bit integer, so
            // 1024.7 reads "1024".
            blockSize.textFromValueFunction = [] (double value) { return juce::String ((juce::int64) value); };
            blockSize.updateText();
            row.items.add (slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE));
            break;
        }
        case 1:
            row.items.add (label ("Blocksize", "", labelWidth));
            sliders[PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS]->setTextValueSuffix (" ms");
            row.items.add (slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS));
            break;
        case 2:
            row.items.add (label ("Blocksize", "", labelWidth));
            row.items.add (slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM));
            row.items.add (label ("/ ", "blockSize", 0.0f));
            row.items.add (slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN));
            break;
        default:
            break;
    }
    row.items.add (fixed (units, 250.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLatency()
{
    auto& blockSize = getRowBlockSize();

    auto& compensation = pool.add (juce::FlexBox::Direction::row);
    compensation.items.add (grow());
    // Delay compensation is offered only in a plug-in build, right-aligned behind a 160 px spacer.
    if (isPluginBuild())
    {
        compensation.items.add (empty (160.0f));
        compensation.items.add (toggleIdeal (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
    }

    auto& applyRow = pool.add (juce::FlexBox::Direction::row);
    applyRow.items.add (grow());
    // Discard and apply buttons appear only when the page widgets provide them.
    if (pageWidgets.discard != nullptr)
        applyRow.items.add (fixed (*pageWidgets.discard, 160.0f));
    if (pageWidgets.apply != nullptr)
        applyRow.items.add (fixed (*pageWidgets.apply, 160.0f));

    return columnOfRows ({ &blockSize, &compensation, &applyRow });
}

juce::FlexBox& LoudnessGuiTab::getRowsAbout()
{
    const auto& product = getPluginProduct();
    auto& column = pool.add (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem().withHeight (8.0f));

    // Each label is centred in a fixed 400 px slot between two flexible spacers, with the noshadow
    // property set.
    const auto centredLabel = [this] (const juce::String& text, const juce::String& labelName) -> juce::FlexBox&
    {
        auto& row = pool.add (juce::FlexBox::Direction::row);
        auto* l = getLabel (text, labelName);
        l->setJustificationType (juce::Justification::centred);
        l->getProperties().set ("noshadow", true);
        row.items.add (grow());
        row.items.add (fixed (*l, 400.0f));
        row.items.add (grow());
        return row;
    };
    column.items.add (juce::FlexItem (centredLabel (juce::String (product.name) + " v" + product.version, "About:Description")).withHeight (rowHeight));
    column.items.add (juce::FlexItem (centredLabel (juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + product.maker + ". All rights reserved.", "About:Rights"))
                          .withHeight (rowHeight));
    // Equal flexible spacers above and below centre the 200 px logo row between the texts and the
    // links.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (getRowLogo()).withHeight (200.0f));
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (getRowLinks()).withHeight (rowHeight));
    column.items.add (juce::FlexItem().withHeight (8.0f));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowLogo()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    // Outer spacers and the images share the width equally; the badge is added with a 10 px gap
    // only when it exists.
    row.items.add (juce::FlexItem().withFlex (1.0f));
    if (logo != nullptr)
        row.items.add (juce::FlexItem (*logo).withFlex (1.0f));
    if (formatBadge != nullptr)
    {
        row.items.add (juce::FlexItem().withWidth (10.0f));
        row.items.add (juce::FlexItem (*formatBadge).withFlex (1.0f));
    }
    row.items.add (juce::FlexItem().withFlex (1.0f));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowLinks()
{
    auto& row = pool.add (juce::FlexBox::Direction::row);
    // The site link is left-justified and the documentation link right-justified, with 25 px kept
    // free at both ends.
    auto* site = createHyperlink (getMakerWebSite(), juce::URL (getMakerWebSite()));
    site->setJustificationType (juce::Justification::centredLeft);
    auto* documentation = createHyperlink (getMakerDocumentation(), juce::URL (getMakerDocumentation()));
    documentation->setJustificationType (juce::Justification::centredRight);
    row.items.add (empty (25.0f));
    row.items.add (growing (*site));
    row.items.add (growing (*documentation));
    row.items.add (empty (25.0f));
    return row;
}

//==============================================================================
// Images

juce::Image LoudnessGuiTab::makeLogoImage()
{
    // A spectrum drawn as a ring of bars around the product's initial.
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    // A 256 x 256 transparent ARGB image is drawn on directly.
    juce::Graphics g (image);
    const juce::Point<float> centre (128.0f, 128.0f);
    const juce::Colour accent (0xff3fb6c6), warm (0xffe0a040);

    g.setColour (accent.withAlpha (0.25f));
    g.fillEllipse (28.0f, 28.0f, 200.0f, 200.0f);
    constexpr int bars = 48;
    for (int i = 0; i < bars; ++i)
    {
        const auto angle = juce::MathConstants<float>::twoPi * (float) i / (float) bars;
        // abs(sin * cos) lies in 0..1, so level runs from 0.35 to 1.0; at bar 0 it is 0.35.
        const auto level = 0.35f + 0.65f * std::abs (std::sin ((float) i * 0.37f) * std::cos ((float) i * 0.11f));
        // Bars run from radius 78 outward by up to 46 px, so the longest ends at 124, inside the
        // 128 px half-size; bar 0 ends at 78 + 46 * 0.35 = 94.1.
        const auto inner = 78.0f, outer = inner + 46.0f * level;
        juce::Path bar;
        // The bar is built pointing up from the origin, then rotated by its angle and moved to the
        // centre.
        bar.addRoundedRectangle (-3.0f, -outer, 6.0f, outer - inner, 3.0f);
        // Taller bars take more of the warm colour, as the level is the blend factor.
        g.setColour (accent.interpolatedWith (warm, level));
        g.fillPath (bar, juce::AffineTransform::rotation (angle).translated (centre));
    }
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (createTitleFont (96.0f));
    g.drawText ("T", juce::Rectangle<float> (0.0f, 0.0f, 256.0f, 256.0f), juce::Justification::centred);
    return image;
}

juce::Image LoudnessGuiTab::makeFormatBadgeImage()
{
    // The standalone build gets an invalid image, which setup uses to skip the badge.
    if (! isPluginBuild())
        return {};

    // A neutral mark of the plug-in format, drawn here; no maker's logo.
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    const auto area = juce::Rectangle<float> (24.0f, 72.0f, 208.0f, 112.0f);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawRoundedRectangle (area, 14.0f, 5.0f);
    g.setFont (createTitleFont (40.0f));
    // The text is drawn inside the frame, inset by 8 px.
    g.drawText ("PLUG-IN", area.reduced (8.0f), juce::Justification::centred);
    return image;
}
