#include "midilog/MidiLogListBoxModel.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace
{
// White with the selection colour, ARGB 0x330000FF, laid over it by the renderer.
juce::Colour whiteUnderSelection()
{
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.fillAll (juce::Colour (0x330000FFu));
    return image.getPixelAt (0, 0);
}

// Paints one row into a white image and remembers what text it drew.
class RecordingRow
{
public:
    RecordingRow (MidiLogListBoxModel& model, int row, int width, int height, bool selected)
        : image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        model.paintListBoxItem (row, g, width, height, selected);
    }

    template <typename Predicate>
    bool hasPixelWhere (Predicate matches) const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (matches (image.getPixelAt (x, y)))
                    return true;
        return false;
    }

    bool hasDarkPixels() const
    {
        return hasPixelWhere ([] (juce::Colour c) { return c.getBrightness() < 0.5f; });
    }

    bool hasPixelsOf (juce::Colour colour) const
    {
        return hasPixelWhere ([colour] (juce::Colour c) { return c == colour; });
    }

    juce::Colour pixel (int x, int y) const { return image.getPixelAt (x, y); }

    juce::Image image;
};

class MidiLogListBoxModelTest : public testing::Test
{
protected:
    juce::Array<juce::MidiMessage> store;
    MidiLogListBoxModel model { store };
};

TEST_F (MidiLogListBoxModelTest, CountsTheStoredMessages)
{
    EXPECT_EQ (model.getNumRows(), 0);
    store.add (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));
    store.add (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (model.getNumRows(), 2);
}

TEST_F (MidiLogListBoxModelTest, RowsOutsideTheStoreDrawNoTextButKeepTheSelectionFill)
{
    store.add (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));

    for (int row : { -1, 1, 5 })
    {
        EXPECT_FALSE (RecordingRow (model, row, 200, 20, false).hasDarkPixels()) << row;
        const RecordingRow selected (model, row, 200, 20, true);
        EXPECT_FALSE (selected.hasDarkPixels()) << row;
        EXPECT_EQ (selected.pixel (100, 10), whiteUnderSelection()) << row;
    }

    juce::Array<juce::MidiMessage> empty;
    MidiLogListBoxModel emptyModel { empty };
    EXPECT_FALSE (RecordingRow (emptyModel, 0, 200, 20, true).hasDarkPixels());
}

// Renders a row the way the model promises to, to compare pixels with: on white, the
// selection fill if selected, then the text in black, inset by 4 px and cut with an ellipsis.
juce::Image expectedRow (const juce::String& text, int width, int height, bool selected = false, bool ellipsis = true)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    if (selected)
        g.fillAll (juce::Colour (0x330000FFu));
    g.setColour (juce::Colours::black);
    g.drawText (text, 4, 0, width - 8, height, juce::Justification::centredLeft, ellipsis);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// What a row holding one message shows, painted through the model: "in : " and the
// framework's description; a selected row has the fill under the text, the text on top.
struct RowTextCase
{
    std::vector<juce::uint8> bytes;
    bool selected;
    const char* text;
};

class RowTextTest : public testing::TestWithParam<RowTextCase>
{
};

TEST_P (RowTextTest, DescribesTheMessageAfterTheInPrefix)
{
    const auto& c = GetParam();
    juce::Array<juce::MidiMessage> store;
    store.add (juce::MidiMessage (c.bytes.data(), static_cast<int> (c.bytes.size())));
    MidiLogListBoxModel model { store };

    const RecordingRow row (model, 0, 300, 20, c.selected);
    EXPECT_TRUE (sameImages (row.image, expectedRow (c.text, 300, 20, c.selected)));
    if (c.selected)
    {
        // The fill shows beside the text, and the text is drawn over it, not tinted by it.
        EXPECT_EQ (row.pixel (299, 10), whiteUnderSelection());
        EXPECT_TRUE (row.hasPixelsOf (juce::Colours::black));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Messages, RowTextTest,
    testing::Values (RowTextCase { { 0x90, 0x3C, 0x64 }, false, "in : Note on C3 Velocity 100 Channel 1" },
                     RowTextCase { { 0x90, 0x3C, 0x00 }, false, "in : Note off C3 Velocity 0 Channel 1" },
                     RowTextCase { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, false, "in : f0 7e 7f 06 01 f7" },
                     RowTextCase { { 0x90, 0x3C, 0x64 }, true, "in : Note on C3 Velocity 100 Channel 1" }),
    [] (const auto& testCase)
    { return caseName (testCase.param.text, testCase.index) + (testCase.param.selected ? "_selected" : ""); });

TEST_F (MidiLogListBoxModelTest, PaintsTheRowTextInsetAndCutWithAnEllipsis)
{
    store.add (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));
    std::vector<juce::uint8> longSysex (200, 0x55);
    longSysex.front() = 0xF0;
    longSysex.back() = 0xF7;
    store.add (juce::MidiMessage (longSysex.data(), static_cast<int> (longSysex.size())));

    const RecordingRow note (model, 0, 300, 20, false);
    EXPECT_TRUE (sameImages (note.image, expectedRow ("in : Note on C3 Velocity 100 Channel 1", 300, 20)));

    // Nothing is drawn in the 4-px side insets.
    const RecordingRow sysex (model, 1, 300, 20, false);
    for (int y = 0; y < 20; ++y)
        for (int x : { 0, 1, 2, 3, 296, 297, 298, 299 })
            EXPECT_EQ (sysex.pixel (x, y), juce::Colours::white) << x << "," << y;

    const auto fullText = "in : " + store.getReference (1).getDescription();
    EXPECT_TRUE (sameImages (sysex.image, expectedRow (fullText, 300, 20)));
    // Cut with an ellipsis, not merely clipped at the edge.
    EXPECT_FALSE (sameImages (sysex.image, expectedRow (fullText, 300, 20, false, false)));
}

TEST_F (MidiLogListBoxModelTest, RowNarrowerThanTheInsetsShowsNoText)
{
    store.add (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));
    EXPECT_FALSE (RecordingRow (model, 0, 7, 20, false).hasDarkPixels());
    EXPECT_FALSE (RecordingRow (model, 0, 0, 0, false).hasDarkPixels());
}
} // namespace
