#pragma once

#include <QVBoxLayout>

#include <array>
#include <utility>

// A column layout that remembers its heights for the last few widths until
// it changes. A box layout keeps one width's answer, and the scroll area
// asks for two widths on every pass (the height and the smallest height), so
// each pass would measure every bubble of a long chat again.
class TimelineBlockLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;

private:
    struct Heights
    {
        int width = -1;
        int height = 0;
        int minimum = 0;
    };
    const Heights &heightsFor(int width) const;

    mutable std::array<Heights, 3> m_cache;
    mutable std::size_t m_next = 0;
};
