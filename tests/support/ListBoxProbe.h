#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rows of a list box as the list itself counted them at its last content update, not
// as its model counts them now: the End key selects the last of them, as it would for a user.
inline int rowsTheListShows (juce::ListBox& list)
{
    list.keyPressed (juce::KeyPress (juce::KeyPress::endKey));
    const int newest = list.getSelectedRow();
    list.deselectAllRows();
    return newest + 1;
}

// Stands between a list box and its model while it lives, and counts the list's content
// updates: each update asks the model for its number of rows once.
class ContentUpdateCounter : public juce::ListBoxModel
{
public:
    explicit ContentUpdateCounter (juce::ListBox& listToWatch) : list (listToWatch), model (*list.getModel())
    {
        list.setModel (this);
        updates = 0; // setModel's own update
    }

    ~ContentUpdateCounter() override { list.setModel (&model); }

    int getNumRows() override
    {
        ++updates;
        return model.getNumRows();
    }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        model.paintListBoxItem (row, g, width, height, selected);
    }

    int updates = 0;

private:
    juce::ListBox& list;
    juce::ListBoxModel& model;
};
