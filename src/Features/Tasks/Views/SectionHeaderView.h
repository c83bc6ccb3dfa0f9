#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// The header line above a tab's tasks: the tab name and "<n> tasks". For the
// tab "All" it draws nothing and takes no room.
class SectionHeaderView : public QWidget
{
    Q_OBJECT

public:
    SectionHeaderView(const QString &selectedTab, int taskCount, const QColor &darkBackground = Qt::transparent,
                      QWidget *parent = nullptr);

    void setSelectedTab(const QString &selectedTab);
    void setTaskCount(int taskCount);
    const QString &selectedTab() const { return m_selectedTab; }
    int taskCount() const { return m_taskCount; }

    // "1 tasks", "3 tasks": the plural word always.
    static QString countText(int taskCount);
    // False for "All" (exactly).
    static bool drawsHeader(const QString &selectedTab);

    QLabel *titleLabel() const { return m_title; }
    QLabel *countLabel() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QString m_selectedTab;
    int m_taskCount;
    QColor m_darkBackground;
    QLabel *m_title;
    QLabel *m_count;
};
