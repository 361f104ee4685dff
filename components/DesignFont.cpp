#include "components/DesignFont.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <algorithm>

#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"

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
    // Both in this screen's pixels.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Columns count:"));
    const int designed = ScaleDesign(73);
    if (width > designed)
        font.setStretch(std::max(50, designed * 100 / width));
    return font;
}
