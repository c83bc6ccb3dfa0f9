#pragma once

#include <QImage>
#include <QString>

// Named pictograms the program draws itself where a platform symbol set
// is not available. Unknown names give a null image.
class SystemSymbols
{
public:
    static QImage image(const QString &name, int size = 64);
};
