#include "components/DesignFont.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <algorithm>

#include "platform/ui/Canvas.h"

QFont DesignFont()
{
    TFont design;
    design.Name = "MS Sans Serif";
    design.Height = -11;
    QFont font = design.ToQFont();
    if (QFontInfo(font).family().compare(QString::fromStdString(design.Name), Qt::CaseInsensitive) == 0)
        return font;
    // "Columns count:" is 73 pixels wide in the design font (its label's
    // width in the options dialog).
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Columns count:"));
    if (width > 73)
        font.setStretch(std::max(50, 73 * 100 / width));
    return font;
}
