/*
 * Checks the GUI component manager and the flex box pool. Each registry hands out one component
 * per key, made once and returned again. List boxes take the theme's colours, and a hyperlink
 * draws as underlined text in the manager's font, compared pixel for pixel. Header rows are laid
 * out flush against the parent's right edge. Pooled boxes are reset and reused after a rewind, and
 * boxes past capacity are served without ever handing one out twice.
 */
#include "editor/GuiComponentManager.h"

#include "editor/FlexBoxPool.h"
#include "editor/LoudnessGuiComponentManager.h"
#include "engine/LoudnessParams.h"
#include "gui/PluginTheme.h"

#include <gtest/gtest.h>

#include <set>

TEST (GuiComponentManager, RegistriesHandOutOneComponentPerKey)
{
    GuiComponentManager manager;

    // A group is made once, parented to the manager and made visible; a second request returns the
    // same pointer.
    auto* group = manager.getGroup ("Visualization");
    EXPECT_EQ (manager.getGroup ("Visualization"), group);
    EXPECT_EQ (group->getText(), "Visualization");
    EXPECT_EQ (group->getParentComponent(), &manager);
    EXPECT_TRUE (group->isVisible());

    // Labels and buttons are keyed by text and name together.
    auto* label = manager.getLabel ("Kaiser", "beta");
    EXPECT_EQ (manager.getLabel ("Kaiser", "beta"), label);
    EXPECT_NE (manager.getLabel ("Kaiser", "gamma"), label);
    EXPECT_TRUE ((bool) label->getProperties()["themed"]);
    EXPECT_FALSE (label->isEditable());

    // Text in angle brackets is flagged as symbolic, and plain text is not; both kinds are themed.
    auto* text = manager.createTextButton ("Reset meters", "");
    auto* icon = manager.createTextButton ("<layers>", "viz");
    EXPECT_EQ (manager.createTextButton ("Reset meters", ""), text);
    EXPECT_FALSE ((bool) text->getProperties()["symbolic"]);
    EXPECT_TRUE ((bool) icon->getProperties()["symbolic"]);
    EXPECT_TRUE ((bool) icon->getProperties()["themed"]);
    EXPECT_EQ (icon->getName(), "viz");

    // A toggle is found by its name alone: asking again with another text returns the first
    // toggle, which keeps its first text.
    auto* toggle = manager.createToggleButton ("analyzeAll", "<layers_clear>");
    EXPECT_EQ (manager.createToggleButton ("analyzeAll", "<layers>"), toggle);
    EXPECT_EQ (toggle->getButtonText(), "<layers_clear>");
    EXPECT_TRUE (toggle->getClickingTogglesState());

    // The key keeps text and name apart, so "ab" + "c" and "a" + "bc" are not merged into one key.
    auto* list = manager.getListBox ("ab", "c");
    EXPECT_NE (manager.getListBox ("a", "bc"), list);
    EXPECT_EQ (manager.getListBox ("ab", "c"), list);

    // The counts match the distinct keys made above: two labels, one group, three buttons and two
    // list boxes.
    EXPECT_EQ (manager.getRegistrySize (0), 2);
    EXPECT_EQ (manager.getRegistrySize (1), 1);
    EXPECT_EQ (manager.getRegistrySize (3), 3);
    EXPECT_EQ (manager.getRegistrySize (5), 2);
}

TEST (GuiComponentManager, ListBoxesTakeTheThemesColours)
{
    PluginTheme theme;
    theme.setColoursFromParameters (LoudnessParams(), false);
    LoudnessGuiComponentManager manager;
    // The theme is set before the list box is requested, so the colours are applied when the box
    // is created.
    manager.theme = &theme;

    auto* list = manager.getListBox ("presets", "");
    EXPECT_EQ (list->findColour (juce::ListBox::outlineColourId), theme.getColour (PluginTheme::COLOUR_OUTPUT));
    EXPECT_EQ (list->findColour (juce::ListBox::textColourId), theme.getColour (PluginTheme::COLOUR_OUTPUT));
    // The background is the normal colour at 60% alpha, while the outline and text use the output
    // colour.
    EXPECT_EQ (list->findColour (juce::ListBox::backgroundColourId), theme.getColour (PluginTheme::COLOUR_NORMAL).withAlpha (0.6f));
    EXPECT_EQ (manager.getDefaultFont().getHeight(), theme.getFont (13.0f).getHeight());
}

TEST (GuiComponentManager, HyperlinksKeepTheDefaultTypefaceUnderlined)
{
    PluginTheme theme;
    theme.setColoursFromParameters (LoudnessParams(), false);
    LoudnessGuiComponentManager manager;
    manager.theme = &theme;

    const juce::String address = "https://korvo-audio.example/testbench";
    auto* link = manager.createHyperlink (address, juce::URL (address));
    link->setSize (320, 20);
    // The snapshot is compared pixel for pixel with the link's text drawn by hand; a single
    // differing pixel fails the test.
    const auto drawn = link->createComponentSnapshot (link->getLocalBounds());

    // What the link must look like: its text in the manager's font, underlined.
    juce::Image expected (juce::Image::ARGB, 320, 20, true);
    {
        juce::Graphics g (expected);
        auto font = manager.getDefaultFont();
        font.setUnderline (true);
        g.setFont (font);
        g.setColour (link->findColour (juce::HyperlinkButton::textColourId));
        // The text is drawn centred in the bounds inset by one pixel left and right, as the link
        // is expected to draw it.
        g.drawText (address, link->getLocalBounds().reduced (1, 0), juce::Justification::centred, true);
    }

    int differing = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 320; ++x)
            differing += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST (GuiComponentManager, HeaderRowsEndAtTheParentsRightEdge)
{
    juce::Component parent;
    parent.setSize (800, 100);
    juce::Component a, b, c;
    a.setSize (100, 18);
    b.setSize (50, 18);
    c.setSize (30, 20);
    for (auto* item : { &a, &b, &c })
        parent.addAndMakeVisible (item);

    // 800 - (104 + 4 + 54 + 34) = 604.
    GuiComponentManager::layoutHeaderButtonsRight ({ &parent, { &a, nullptr, &b, &c } });
    // Each item is followed by 4 px, and the null entry adds another 4. So a ends at 704, b starts
    // at 712, and c starts at 766 and ends at 796, 4 px short of the right edge. Every item is
    // placed at y = 5 whatever its height.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (604, 5, 100, 18));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (712, 5, 50, 18));
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (766, 5, 30, 20));
}

TEST (GuiComponentManager, KeysKeepTextAndNameApart)
{
    GuiComponentManager manager;
    // The same holds for labels, text buttons and list boxes. For hyperlinks, the same text with
    // different URLs gives two links.
    EXPECT_NE (manager.getLabel ("ab", "c"), manager.getLabel ("a", "bc"));
    EXPECT_NE (manager.createTextButton ("ab", "c"), manager.createTextButton ("a", "bc"));
    EXPECT_NE (manager.getListBox ("ab", "c"), manager.getListBox ("a", "bc"));
    EXPECT_NE (manager.createHyperlink ("Site", juce::URL ("https://a.example")), manager.createHyperlink ("Site", juce::URL ("https://b.example")));
    EXPECT_EQ (manager.getRegistrySize (0), 2);
    EXPECT_EQ (manager.getRegistrySize (4), 2);
}

TEST (FlexBoxPool, BoxesAreHandedOutAgainAfterARewindAndNeverTwiceInOnePage)
{
    FlexBoxPool pool;
    auto& first = pool.add (juce::FlexBox::Direction::column);
    first.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    juce::Component component;
    auto& row = pool.addRowWithComponent (component);
    EXPECT_EQ (row.flexDirection, juce::FlexBox::Direction::row);
    ASSERT_EQ (row.items.size(), 1);
    EXPECT_EQ (row.items[0].flexGrow, 1.0f);
    // Both add and addRowWithComponent take one box from the pool.
    EXPECT_EQ (pool.getUsedCount(), 2);

    pool.rewind();
    auto& again = pool.add (juce::FlexBox::Direction::row);
    // After a rewind, handing out starts again from the first box, and what was set on it before
    // is reset.
    EXPECT_EQ (&again, &first);
    EXPECT_EQ (again.justifyContent, juce::FlexBox::JustifyContent::flexStart);   // reset

#if ! JUCE_DEBUG
    // Past the pool's end (an assertion in debug builds): spare boxes, each handed out once, so
    // that a box never becomes its own child; counted, and served again after a rewind.
    std::set<juce::FlexBox*> seen;
    // The pool is filled to capacity so that the next requests overflow.
    while (pool.getUsedCount() < FlexBoxPool::CAPACITY)
        seen.insert (&pool.add (juce::FlexBox::Direction::row));
    auto& spare = pool.add (juce::FlexBox::Direction::column);
    auto& nextSpare = pool.add (juce::FlexBox::Direction::row);
    spare.items.add (juce::FlexItem (nextSpare).withFlex (1.0f));
    // The spare box is none of the pooled boxes, and two overflow requests give two distinct
    // boxes. Nesting one in the other is then safe for performLayout below. The used count stays
    // at capacity while the overflow count counts both requests.
    EXPECT_EQ (seen.count (&spare), 0u);
    EXPECT_NE (&nextSpare, &spare);
    EXPECT_EQ (pool.getUsedCount(), FlexBoxPool::CAPACITY);
    EXPECT_EQ (pool.getOverflowCount(), 2);
    spare.performLayout (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 20.0f));

    pool.rewind();
    while (pool.getUsedCount() < FlexBoxPool::CAPACITY)
        pool.add (juce::FlexBox::Direction::row);
    // The first spare box is kept and served again once the pool overflows after a rewind.
    EXPECT_EQ (&pool.add (juce::FlexBox::Direction::row), &spare);
#endif

    GuiComponentManager manager;
    pool.rewind();
    // The row's single item is the same group the manager's registry returns for that text.
    auto& groupRow = pool.addRowWithGroup (manager, "History");
    EXPECT_EQ (groupRow.items[0].associatedComponent, manager.getGroup ("History"));
}
