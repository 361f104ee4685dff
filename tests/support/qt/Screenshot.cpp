/*
 * Pumps the event loop and waits before starting the capture, because a separate process takes the
 * picture and sees only what is already drawn.
 */
#include "tests/support/qt/Screenshot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace testkit {

void Screenshot(const char* name)
{
    const QByteArray dir = qgetenv("MORSELA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(300);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name});
}

}  // namespace testkit
