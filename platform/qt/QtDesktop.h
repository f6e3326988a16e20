/*
 * Declares the Qt classes behind each platform Desktop interface, and the QtDesktop that owns one
 * of each. The window exposes its progress bar and status label publicly so that QtDesktop can
 * give them to QtGauge and QtStatusLine. Those two hold raw pointers and own nothing, so the
 * window must outlive them, which QtDesktop's member order secures. The tray's QSystemTrayIcon is
 * public, and QtDesktop's destructor uses it directly.
 */
#pragma once

#include "platform/Desktop.h"
#include "platform/GaugeRange.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace vitrano::platform::qt {

// The agent's main window: the gauge above a one-text status line, a tool window with a
// caption bar but no caption buttons.
class QtMainWindow final : public QWidget, public MainWindow {
public:
    QtMainWindow();

    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void showNormal() override;
    void hide() override;
    bool isVisible() const override;
    void setOuterHeight(int pixels) override;
    int outerHeight() const override;
    void keepOffTaskbar() override;
    // Holding off a session end does nothing in this implementation.
    void holdSessionEnd(const std::string&) override {}
    void releaseSessionEnd() override {}

    // All three are children of the window and are deleted with it; the other classes only borrow
    // them.
    QProgressBar* progressBar;
    QStatusBar* statusBar;
    QLabel* statusText;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int frameHeight() const;
    // 0 means no outer height has been asked for yet, so showEvent has nothing to apply.
    int wantedOuterHeight_ = 0;
    bool offTaskbar_ = false;
};

class QtStatusLine final : public StatusLine {
public:
    explicit QtStatusLine(QLabel* label) : label_(label) {}
    void setText(const std::string& text) override;
    std::string text() const override;

private:
    // Borrowed from the window, not owned.
    QLabel* label_;
};

class QtGauge final : public Gauge {
public:
    explicit QtGauge(QProgressBar* bar);
    void setMaxValue(std::int32_t maximum) override;
    std::int32_t maxValue() const override { return range_.maximum(); }
    void setProgress(std::int32_t position) override;
    std::int32_t progress() const override { return range_.position(); }

private:
    void render();
    QProgressBar* bar_;
    // maxValue and progress report what range_ holds, not what the bar shows: the bar's range
    // never goes below 1.
    GaugeRange range_;
};

class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon();
    void setToolTip(const std::string& text) override;
    void setLook(TrayLook look) override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void showBalloon(const std::string& title, const std::string& text, MessageIcon icon,
                     int timeoutMs) override;
    void withdrawBalloon() override;
    int addMenuItem(const std::string& caption, std::function<void()> handler) override;
    void setMenuItemEnabled(int index, bool enabled) override;

    QSystemTrayIcon icon_;
    QMenu menu_;

private:
    // A position in this vector is the index that addMenuItem returns.
    std::vector<QAction*> items_;
};

class QtTimer final : public Timer {
public:
    QtTimer();
    void setInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
    void setEnabled(bool enabled) override;
    // Reports whether the timer is running, not a stored flag.
    bool enabled() const override { return timer_.isActive(); }

    QTimer timer_;
};

class QtMessageBoxes final : public MessageBoxes {
public:
    void showMessageBox(const std::string& text, MessageIcon icon) override;
};

class QtEventLoop final : public EventLoop {
public:
    void processMessages() override;
    void requestTermination() override;
    bool terminationRequested() const override { return terminating_; }

private:
    // Only ever set to true, so once termination is requested every later processMessages throws.
    bool terminating_ = false;
};

// The desktop of one running agent. Needs a QApplication.
class QtDesktop final : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;

    MainWindow& window() override { return *window_; }
    StatusLine& statusLine() override { return status_; }
    Gauge& gauge() override { return gauge_; }
    TrayIcon& trayIcon() override { return tray_; }
    Timer& timer() override { return timer_; }
    MessageBoxes& messageBoxes() override { return boxes_; }
    EventLoop& eventLoop() override { return loop_; }

    QtMainWindow& mainWindow() { return *window_; }
    QtTrayIcon& tray() { return tray_; }

private:
    // Declared first so it is built before status_ and gauge_ take its widgets, and destroyed
    // after them.
    std::unique_ptr<QtMainWindow> window_;
    QtStatusLine status_;
    QtGauge gauge_;
    QtTrayIcon tray_;
    QtTimer timer_;
    QtMessageBoxes boxes_;
    QtEventLoop loop_;
};

// The application's own icon, in the look of platform/TrayIconDesign.h.
QIcon applicationIcon(TrayLook look = TrayLook::Idle);

} // namespace vitrano::platform::qt
