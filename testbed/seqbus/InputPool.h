#pragma once

#include <cstddef>

namespace tarnwick::seqbus
{

// A client's input pool: the sequencer keeps received events in fixed 28-byte
// cells, 200 per user client. A variable-length event takes one cell for its
// header plus one per 28 bytes of data. An event that does not fit is lost and
// the client's next read reports the overrun.
class InputPool
{
public:
    static constexpr std::size_t cellSize = 28;
    static constexpr std::size_t defaultCells = 200;

    explicit InputPool (std::size_t cells = defaultCells) : capacity_ (cells) {}

    static std::size_t cellsFor (std::size_t variableLength) { return 1 + (variableLength + cellSize - 1) / cellSize; }

    // Takes the cells for an event; false (and overrun) when they are not free.
    bool take (std::size_t variableLength)
    {
        const std::size_t need = cellsFor (variableLength);
        if (used_ + need > capacity_)
        {
            overrun_ = true;
            return false;
        }
        used_ += need;
        return true;
    }

    void give (std::size_t variableLength) { used_ -= cellsFor (variableLength); }

    // Reports an overrun once, as the next read does.
    bool takeOverrun()
    {
        const bool was = overrun_;
        overrun_ = false;
        return was;
    }
    void markOverrun() { overrun_ = true; }
    bool overrun() const { return overrun_; }
    std::size_t usedCells() const { return used_; }

private:
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool overrun_ = false;
};

} // namespace tarnwick::seqbus
