#pragma once

#include "editor/FlexBoxPool.h"
#include "editor/LoudnessGuiComponentManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessInterfaceManager;
class LoudnessUpdatePage;
class LoudnessVisualizationComponent;

/** The page engine of the editor. On every relayout it builds the one page of the selected main
    tab: named groups stacked in a column, rows of widgets laid into the groups, the
    visualization area with its toolbar and the strip of buttons over it. Layout boxes come from
    a fixed pool rewound before every page, so a relayout allocates no boxes.

    The widgets a page places belong to the GUI that derives from this class; it hands them over
    in PageWidgets before the first page is built. The pages own only the logo, the format badge
    and the channel index combo box.

    Message thread only. */
class LoudnessGuiTab : public LoudnessGuiComponentManager
{
public:
    /** The id of the page built last. */
    enum PageId : int
    {
        PAGE_NONE = 0,
        PAGE_SPECTRUM = 7,
        PAGE_VISUALIZATION = 12,
        PAGE_THEME = 13,
        PAGE_SETTINGS = 14,
        PAGE_UPDATE = 15,
        PAGE_ABOUT = 16
    };

    /** The main tabs, in tab order. */
    enum MainTab : int
    {
        TAB_SPECTRUM = 0,
        TAB_VISUALIZATION,
        TAB_THEME,
        TAB_SETTINGS,
        TAB_UPDATE,
        TAB_ABOUT,
        MAIN_TAB_COUNT
    };

    /** How a group's rows sit in it: the content rectangle is (x + 8, y + top, w - 16, h - top
        - bottom), sides never negative; a negative bottom lets the rows run below the frame. */
    enum ContentKind : int
    {
        CONTENT_DEFAULT = 0,
        CONTENT_ROWS = 1,
        CONTENT_TALL_TITLE = 2,
        CONTENT_FULL = 3,
        CONTENT_INSET = 4
    };

    /** The widgets of the deriving GUI that the pages place (none owned). */
    struct PageWidgets
    {
        LoudnessGuiComponents* components = nullptr;
        LoudnessGuiRanges* ranges = nullptr;
        LoudnessVisualizationComponent* visualization = nullptr;
        juce::Component* mainTabs = nullptr;
        juce::ComboBox* visualRange = nullptr;
        juce::ComboBox* bitsPerPixel = nullptr;
        juce::ComboBox* colourScheme = nullptr;
        juce::ComboBox* uiScale = nullptr;
        juce::ComboBox* axisScale = nullptr;
        juce::Button* velocity = nullptr;
        juce::Button* apply = nullptr;
        juce::Button* discard = nullptr;
        std::array<juce::Button*, 4> colourPickers {};
    };

    /** The maker's web site (the product's), and its manual below it. */
    static juce::String getMakerWebSite();
    static juce::String getMakerDocumentation();

    explicit LoudnessGuiTab (const char* observerName);
    ~LoudnessGuiTab() override;

    /** Makes the widgets the pages own and wires their handlers, and the Settings page's set-up.
        Once, after setPageWidgets. */
    void setup();
    void setPageWidgets (const PageWidgets& widgets) { pageWidgets = widgets; }
    /** Room the main tab bar leaves at its right for the header laid over it. */
    void setPageHeadRightInset (int pixels) noexcept { pageHeadRightInset = std::max (0, pixels); }

    //==============================================================================
    // Pages: each builds into the bounds of this component.

    void layoutPageSpectrum();
    void layoutPageVisualization();
    void layoutPageTheme();
    void layoutPageSettings();
    void layoutPageUpdate();
    void layoutPageAbout();
    /** The builder of a main tab; nothing for any other index. */
    void layoutPage (int mainTab);

    /** The page's column box with the page head (main tab bar, gap, and on request the Presets
        and Channel mode groups). */
    juce::FlexBox& newPage (bool withPresetRow);
    /** Places the visualization's toolbar, strips and meter; the area of the spectrum panels. */
    juce::Rectangle<float> setupVizRect();
    /** The strip of buttons over the named group's top edge. */
    void setupVisualizerButtons (const juce::String& groupName);
    /** The content rectangle of a group by content kind (any other kind counts as 0). */
    static juce::Rectangle<float> getGroupContentBounds (juce::Rectangle<float> group, int kind);
    juce::Rectangle<float> getGroupContentBounds (const juce::String& groupName, int kind);
    /** Lays the box into the named group's content rectangle. */
    void addTitledRow (juce::FlexBox& box, const juce::String& groupName, int kind);
    /** Marks each group that has a titled group close to its left on the same line. */
    void layoutGroupDividers();

    /** One item per channel the engine has on both sides, named by the layout; selects the
        stored channel index (clamped) without notification. */
    void fillChannelIndexCombo();
    juce::ComboBox* getChannelIndexCombo() noexcept { return channelIndexCombo.get(); }
    juce::ImageComponent* getLogo() noexcept { return logo.get(); }
    /** Null where the build shows none (the standalone program). */
    juce::ImageComponent* getFormatBadge() noexcept { return formatBadge.get(); }

    int getCurrentPageId() const noexcept { return currentPageId; }
    const FlexBoxPool& getPool() const noexcept { return pool; }

    /** The Update page's content: its check button, product table and rows. */
    LoudnessUpdatePage& getUpdatePage() noexcept { return *updatePage; }

    //==============================================================================
    // Popup menus: built apart from showing, so that their items can be walked.

    juce::PopupMenu buildVisualizerPopupMenu();
    juce::PopupMenu buildSnapshotsPopupMenu();
    juce::PopupMenu buildFFTPopupMenu();
    void triggerVisualizerPopupMenu (juce::Component* target);
    void triggerSnapshotsPopupMenu (juce::Component* target);
    void triggerFFTPopupMenu (juce::Component* target);
    /** Shows the menu asynchronously inside the editor, in the look of style 1. */
    void showPopupMenu (juce::PopupMenu& menu, juce::Component* target);
    juce::PopupMenu::Options buildPopupMenuOptions (juce::Component* target);

    /** The button text of an icon tag. */
    static void setIconText (juce::Button& button, const juce::String& iconTag);
    /** True in the plug-ins, false in the standalone program. */
    static bool isPluginBuild();

    /** The embedded logo, 256 x 256. */
    static juce::Image makeLogoImage();
    /** The plug-in's format mark, or an invalid image where none is shown. */
    static juce::Image makeFormatBadgeImage();

protected:
    /** The page changed what it shows (a texture chosen, a file opened): lay it out again. */
    virtual void pageLayoutChanged() {}
    /** pageLayoutChanged, once the handler that asks for it has returned (PluginAfterHandler):
        a handler never lays out the page that installs it while it runs. */
    void requestPageLayout();
    /** The theme manager's window is asked for; the preset manager issue supplies it. */
    virtual void openThemeManager() {}

    PageWidgets pageWidgets;
    /** The editor the GUI is attached to: an update check runs with it. */
    LoudnessInterfaceManager* interfaceManager = nullptr;
    FlexBoxPool pool;
    const juce::FlexItem::Margin standardMargin { 2.0f, 2.0f, 2.0f, 2.0f };
    const juce::FlexItem::Margin openBottomMargin { 2.0f, 2.0f, 0.0f, 2.0f };

private:
    // Rows (each returns its box from the pool).
    juce::FlexBox& getRowPresets();
    juce::FlexBox& getRowChannelMode();
    juce::FlexBox& getRowSpectrumHeader (const juce::String& groupName);
    juce::FlexBox& getRowsVisualizer();
    juce::FlexBox& getRowHistoryTime();
    juce::FlexBox& getRowsRanges();
    juce::FlexBox& getRowTheme();
    juce::FlexBox& getRowColourPickers (juce::Button* picker, int firstColourIndex);
    juce::FlexBox& getRowTexturesPanel();
    juce::FlexBox& getRowTexturesMeter();
    juce::FlexBox& getRowTexturesSlider();
    juce::FlexBox& getRowTexturesBackground();
    juce::FlexBox& getRowTexture (int texture);
    juce::FlexBox& getRowGeneral();
    juce::FlexBox& getRowLatency();
    juce::FlexBox& getRowBlockSize();
    juce::FlexBox& getRowsAbout();
    juce::FlexBox& getRowLogo();
    juce::FlexBox& getRowLinks();

    /** A column of rows, each one item of height 22 with the standard margin. */
    juce::FlexBox& columnOfRows (std::initializer_list<juce::FlexBox*> rows);
    juce::FlexItem label (const juce::String& text, const juce::String& name, float width);
    juce::FlexItem slider (int floatIndex, bool openBottom = true);
    juce::FlexItem combo (int intIndex);
    juce::FlexItem toggleIdeal (int boolIndex);
    static juce::FlexItem empty (float width);
    static juce::FlexItem grow();
    juce::FlexItem fixed (juce::Component& component, float width);
    juce::FlexItem growing (juce::Component& component);
    /** Lays the page column out over the whole component. */
    void performPageLayout (juce::FlexBox& page);
    void layoutHeaderStrip (juce::FlexBox& strip, const juce::String& groupName);
    /** The Update and About pages show no spectrum and no meter. */
    void clearVisualizationArea();
    /** The handlers of the toolbar, the strip's menu buttons and the texture rows, installed
        once: the pages only place these buttons. */
    void installPageHandlers();
    /** Asks for an audio file and loads it, then lays the page out; run after the click's
        handler has returned. */
    void openAudioFile();
    void closeAudioFile();
    void browseTexture (int texture);
    void closeTexture (int texture);

    std::unique_ptr<juce::ImageComponent> logo, formatBadge;
    std::unique_ptr<juce::ComboBox> channelIndexCombo;
    std::unique_ptr<juce::FileChooser> textureChooser;
    std::unique_ptr<LoudnessUpdatePage> updatePage;
    int currentPageId = PAGE_NONE;
    int pageHeadRightInset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiTab)
};
