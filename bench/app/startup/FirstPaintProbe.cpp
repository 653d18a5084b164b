// Preloaded (LD_PRELOAD) into a program whose start the start-up benchmark measures: at the first
// paint of the program's main window it prints the moment (CLOCK_MONOTONIC, ns) on stdout and
// ends the process at once. Preloading measures the program as it is built and shipped, without a
// hook of its own; Qt calls the function below when the program makes its application object.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaintProbe : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The update request paints the window; the moment is taken once it has been handled.
        if (m_seen || event->type() != QEvent::UpdateRequest || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || !qobject_cast<QMainWindow *>(w))
            return false;
        m_seen = true;
        QTimer::singleShot(0, [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // A message box up (no module found) would make this some other start than the
            // one measured.
            if (QApplication::activeModalWidget()) {
                std::printf("modal-dialog\n");
                std::fflush(stdout);
                _exit(3);
            }
            std::printf("first-paint-ns %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            _exit(0);
        });
        return false;
    }

private:
    bool m_seen = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstPaintProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
