/*
 * Qt implementation of the agent's desktop. It provides a small tool window with a percentage
 * gauge and a status line, a tray icon with balloons and a context menu, a repeating timer, modal
 * message boxes and an event-loop pump. QtDesktop builds the window first and hands its progress
 * bar and status label to the gauge and the status line, which only borrow them. User actions
 * reach the rest of the program through std::function callbacks, each checked for emptiness before
 * it is called. The icon used by the window, the tray and the message boxes is painted in code at
 * several sizes from the shared tray design.
 */
#include "platform/qt/QtDesktop.h"

#include "platform/Failure.h"
#include "platform/TrayIconDesign.h"
#include "platform/qt/X11Taskbar.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace vitrano::platform::qt {
namespace {

// The notification area's limits on the texts handed to it.
constexpr int kToolTipLimit = 127;
// Longer texts are cut to these limits through cut rather than rejected.
constexpr int kBalloonTextLimit = 255;
constexpr int kBalloonTitleLimit = 63;

// The limit counts UTF-16 units of the converted text, not bytes of the UTF-8 input. A
// 130-character ASCII tool tip keeps its first 127 characters.
QString cut(const std::string& text, int limit) {
    return QString::fromStdString(text).left(limit);
}

QSystemTrayIcon::MessageIcon trayIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QSystemTrayIcon::Information;
    case MessageIcon::Warning:
        return QSystemTrayIcon::Warning;
    case MessageIcon::Error:
        return QSystemTrayIcon::Critical;
    }
    // Reached only for a value outside the three enumerators.
    return QSystemTrayIcon::NoIcon;
}

} // namespace

QIcon applicationIcon(TrayLook look) {
    const tray_icon::Colour back = tray_icon::background(look);
    QIcon icon;
    // One pixmap is painted per size, so each tray or window size gets its own drawing instead of
    // a scaled one.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The design's coordinates and corner radius are fractions of the side and are scaled by
        // s, while the inset is a fixed pixel count. At size 32 a point at x = 0.5 lands on pixel
        // 16.
        const qreal s = size, inset = tray_icon::kSquareInsetPixels, radius = s * tray_icon::kCornerRadius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(back.red, back.green, back.blue));
        // The square is inset on all four sides, so its width is s - 2 * inset.
        painter.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), radius, radius);
        painter.setBrush(Qt::white);
        QPolygonF arrow;
        for (const tray_icon::Point& point : tray_icon::kArrow)
            arrow << QPointF(s * point.x, s * point.y);
        painter.drawPolygon(arrow);
        const tray_icon::Box& tray = tray_icon::kTray;
        painter.drawRect(
            QRectF(QPointF(s * tray.left, s * tray.top), QPointF(s * tray.right, s * tray.bottom)));
        // The painter must be finished before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// ---- main window ----------------------------------------------------------------------

QtMainWindow::QtMainWindow()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      progressBar(new QProgressBar(this)), statusBar(new QStatusBar(this)), statusText(new QLabel(statusBar)) {
    setObjectName("BackupForm1");
    setFont(QFont("Tahoma", 8));
    setWindowIcon(applicationIcon());

    progressBar->setObjectName("Gauge1");
    progressBar->setTextVisible(true);
    progressBar->setFormat("%p%");
    progressBar->setAlignment(Qt::AlignCenter);
    // The style sheet gives a flat black-on-white bar that looks the same under every widget
    // style.
    progressBar->setStyleSheet("QProgressBar { background: white; color: black; border: 1px solid black; }"
                          "QProgressBar::chunk { background: black; }");
    progressBar->setMinimumSize(0, 0);

    statusBar->setObjectName("StatusBar1");
    statusBar->setSizeGripEnabled(false);
    statusBar->setFixedHeight(kStatusBarHeight);
    statusText->setObjectName("StatusText");
    statusText->setMinimumWidth(0);
    // An Ignored horizontal policy stops a long status text from widening the window.
    statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar->addWidget(statusText, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* gaugeArea = new QVBoxLayout;
    gaugeArea->setContentsMargins(kGaugeMargin, kGaugeMargin, kGaugeMargin, kGaugeMargin);
    gaugeArea->addWidget(progressBar);
    layout->addLayout(gaugeArea, 1);
    layout->addWidget(statusBar);
    // The compact height leaves room for the status line only: let the gauge shrink away.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Together with SetNoConstraint, this lets setOuterHeight shrink the window below the layout's
    // preferred height.
    setMinimumSize(0, 0);

    // Opens at the designed client size. If a primary screen exists, the window is centred in its
    // available area; without one it stays where Qt puts it.
    resize(kDesignedClientWidth, kDesignedClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void QtMainWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

std::string QtMainWindow::caption() const {
    return windowTitle().toStdString();
}

void QtMainWindow::showNormal() {
    const bool wasHidden = !QWidget::isVisible();
    // The skip-taskbar hint is applied while the window is still hidden, before it maps, as
    // keepOffTaskbar does.
    if (wasHidden && offTaskbar_)
        markSkipTaskbar(*this);
    // onShow fires only on the change from hidden to shown, not when an already visible window is
    // brought forward.
    if (wasHidden && onShow)
        onShow();
    QWidget::showNormal();
    // raise and activateWindow also bring forward a window that was already visible.
    raise();
    activateWindow();
}

void QtMainWindow::hide() {
    QWidget::hide();
    // The minimized flag is set after hiding, so changeEvent sees a window that is not visible and
    // does not report a minimize. The next showNormal clears the flag again.
    setWindowState(windowState() | Qt::WindowMinimized);
}

bool QtMainWindow::isVisible() const {
    return QWidget::isVisible();
}

int QtMainWindow::frameHeight() const {
    // The frame is outer height minus client height, clamped at 0 for as long as the window
    // manager has not framed the window.
    return std::max(0, frameGeometry().height() - height());
}

void QtMainWindow::setOuterHeight(int pixels) {
    // The wanted height is remembered so that showEvent can apply it again once the frame is
    // known. Wanting 60 with a 22-pixel frame gives a client height of 38, and the height never
    // drops below 1.
    wantedOuterHeight_ = pixels;
    resize(width(), std::max(1, pixels - frameHeight()));
}

int QtMainWindow::outerHeight() const {
    // Includes the frame, so it matches what setOuterHeight was asked for only once the window has
    // been framed.
    return height() + frameHeight();
}

void QtMainWindow::keepOffTaskbar() {
    offTaskbar_ = true;
    // For a window that is already visible, the hint waits for the next showNormal after a hide.
    if (!QWidget::isVisible())
        markSkipTaskbar(*this);
}

void QtMainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // onMinimize fires only when the state change leaves a visible window minimized, which is what
    // the user does from the window manager; hide() never triggers it.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        QWidget::isVisible() && onMinimize)
        onMinimize();
}

void QtMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame is known only once the window manager has framed the window.
    if (wantedOuterHeight_ > 0)
        QTimer::singleShot(0, this, [this] { setOuterHeight(wantedOuterHeight_); });
}

// ---- status line and gauge -------------------------------------------------------------

void QtStatusLine::setText(const std::string& text) {
    label_->setText(QString::fromStdString(text));
}

std::string QtStatusLine::text() const {
    return label_->text().toStdString();
}

QtGauge::QtGauge(QProgressBar* bar) : bar_(bar) {
    // Draws once at construction, so the bar shows the range's starting values before any setter
    // is called.
    render();
}

void QtGauge::setMaxValue(std::int32_t maximum) {
    range_.setMaximum(maximum);
    render();
}

void QtGauge::setProgress(std::int32_t position) {
    range_.setPosition(position);
    render();
}

void QtGauge::render() {
    // An empty range would make the bar a busy indicator; it shows 0 % instead.
    bar_->setRange(0, std::max<std::int32_t>(range_.maximum(), 1));
    bar_->setValue(range_.position());
}

// ---- tray icon -------------------------------------------------------------------------

QtTrayIcon::QtTrayIcon() {
    icon_.setObjectName("TrayIcon1");
    menu_.setObjectName("PopupMenu1");
    icon_.setIcon(applicationIcon());
    icon_.setContextMenu(&menu_);
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Only a double-click is passed on. Qt opens the context menu itself, and
                         // single clicks are ignored.
                         if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick)
                             onDoubleClick();
                     });
}

void QtTrayIcon::setToolTip(const std::string& text) {
    icon_.setToolTip(cut(text, kToolTipLimit));
}

void QtTrayIcon::setLook(TrayLook look) {
    icon_.setIcon(applicationIcon(look));
}

void QtTrayIcon::setVisible(bool visible) {
    icon_.setVisible(visible);
}

bool QtTrayIcon::isVisible() const {
    return icon_.isVisible();
}

void QtTrayIcon::showBalloon(const std::string& title, const std::string& text, MessageIcon icon,
                             int timeoutMs) {
    icon_.showMessage(cut(title, kBalloonTitleLimit), cut(text, kBalloonTextLimit), trayIcon(icon),
                          timeoutMs);
}

// Qt takes a balloon down only when asked for one with neither title nor text.
void QtTrayIcon::withdrawBalloon() {
    icon_.showMessage(QString(), QString());
}

int QtTrayIcon::addMenuItem(const std::string& caption, std::function<void()> handler) {
    QAction* item = menu_.addAction(QString::fromStdString(caption));
    // The item is the connection's context, so the handler goes away with the action; an empty
    // handler does nothing.
    QObject::connect(item, &QAction::triggered, item, [handler = std::move(handler)] {
        if (handler)
            handler();
    });
    items_.push_back(item);
    // The index is the item's position in items_. Items are only ever appended, so an index stays
    // valid for setMenuItemEnabled.
    return static_cast<int>(items_.size()) - 1;
}

void QtTrayIcon::setMenuItemEnabled(int index, bool enabled) {
    // vector::at throws std::out_of_range for an index addMenuItem never returned.
    items_.at(index)->setEnabled(enabled);
}

// ---- timer, message boxes, event loop --------------------------------------------------

QtTimer::QtTimer() {
    timer_.setObjectName("Timer1");
    // The timer is the connection's context, and an empty onTimer is skipped on each tick.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        if (onTimer)
            onTimer();
    });
}

void QtTimer::setEnabled(bool enabled) {
    // start uses the interval last given to setInterval; calling it on a running timer starts the
    // count again.
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

void QtMessageBoxes::showMessageBox(const std::string& text, MessageIcon icon) {
    // Any icon other than Error or Warning shows as Information.
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Error     ? QMessageBox::Critical
                                      : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
    QMessageBox box(boxIcon, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setWindowIcon(applicationIcon());
    // Modal: a nested event loop runs until the user presses OK.
    box.exec();
}

void QtEventLoop::processMessages() {
    // Lets pending events run, including menu handlers that may call requestTermination. If
    // termination was requested, SilentAbort is thrown so that the work pumping the loop unwinds.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (terminating_)
        throw SilentAbort();
}

void QtEventLoop::requestTermination() {
    terminating_ = true;
    // Besides setting the flag, exit(0) makes the main QApplication::exec return 0.
    QCoreApplication::exit(0);
}

// ---- the desktop -----------------------------------------------------------------------

QtDesktop::QtDesktop()
    : window_(std::make_unique<QtMainWindow>()), status_(window_->statusText), gauge_(window_->progressBar) {}

QtDesktop::~QtDesktop() {
    // The tray icon is hidden explicitly before the members are destroyed.
    tray_.icon_.hide();
}

} // namespace vitrano::platform::qt
