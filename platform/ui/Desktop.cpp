/*
 * Converts lengths between the 96 dpi design and the primary screen, asking for the resolution on
 * each call, and sends beeps through one replaceable process-wide handler.
 */
#include "Desktop.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <climits>

int ScreenPixelsPerInch()
{
    // Casting a null instance gives null, so this also covers calls made before any application
    // exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int ppi = qRound(screen->logicalDotsPerInch());
    // A screen that reports nonsense is taken at the design resolution.
    return ppi >= 48 && ppi <= 960 ? ppi : 96;
}

int ScaleDesign(int length96)
{
    const int ppi = ScreenPixelsPerInch();
    if (ppi == 96)
        return length96;
    // Division truncates, so half the divisor, signed like the length, rounds halves away from
    // zero: at 120 ppi, 2 gives (240 + 48) / 96 = 3, and -2 gives -3.
    const long long scaled = (static_cast<long long>(length96) * ppi + (length96 >= 0 ? 48 : -48)) / 96;
    return static_cast<int>(std::clamp<long long>(scaled, INT_MIN, INT_MAX));
}

int UnscaleDesign(int length)
{
    const int ppi = ScreenPixelsPerInch();
    if (ppi == 96)
        return length;
    const long long back = (static_cast<long long>(length) * 96 + (length >= 0 ? ppi / 2 : -ppi / 2)) / ppi;
    return static_cast<int>(std::clamp<long long>(back, INT_MIN, INT_MAX));
}

namespace {
std::function<void()>& BeepSlot()
{
    // Built on first use, so a handler can be set even during static initialisation.
    static std::function<void()> beeper;
    return beeper;
}
}  // namespace

void MessageBeep()
{
    if (BeepSlot())
        BeepSlot()();
    else
        QApplication::beep();
}

void SetBeepHandler(std::function<void()> beeper) { BeepSlot() = std::move(beeper); }
