#include "platform/win32/Win32Desktop.h"

#include "platform/Failure.h"
#include "platform/win32/Win32Icon.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdio>
#include <exception>
#include <shellapi.h>
#include <windowsx.h>

namespace vitrano::platform::win32 {
namespace {

constexpr wchar_t kGaugeClass[] = L"TGauge";

constexpr UINT_PTR kSchedulerTimer = 1;
constexpr UINT_PTR kTrayRetryTimer = 2;
constexpr UINT kTrayRetryMs = 2000;
constexpr UINT kFirstMenuCommand = 100;
constexpr UINT kProgramReplacedMessage = WM_APP + 2;

constexpr DWORD kStyle = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN; // no window menu: no buttons
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW; // off the taskbar and the window switcher

// The notification area's limits on the texts handed to it, in UTF-16 units with the final NUL.
template <size_t N> void copyCut(wchar_t (&target)[N], const std::wstring& text) {
    size_t length = std::min(text.size(), N - 1);
    if (length > 0 && length < text.size() && IS_HIGH_SURROGATE(text[length - 1]))
        --length; // never half a character
    std::copy_n(text.begin(), length, target);
    target[length] = L'\0';
}

Win32Desktop* desktopOf(HWND window) {
    return reinterpret_cast<Win32Desktop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void registerClasses(HINSTANCE instance, HICON largeIcon, HICON smallIcon, WNDPROC windowProcedure,
                     WNDPROC gaugeProcedure) {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = windowProcedure;
    window.hInstance = instance;
    window.hIcon = largeIcon;
    window.hIconSm = smallIcon;
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);

    WNDCLASSEXW gauge{};
    gauge.cbSize = sizeof gauge;
    gauge.lpfnWndProc = gaugeProcedure;
    gauge.hInstance = instance;
    gauge.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    gauge.lpszClassName = kGaugeClass;
    RegisterClassExW(&gauge);
}

} // namespace

UINT comeForwardMessage() {
    static const UINT message = RegisterWindowMessageW(L"BackupVitrano.ComeForward");
    return message;
}

// ---- main window -----------------------------------------------------------------------

void Win32MainWindow::setCaption(const std::string& caption) {
    SetWindowTextW(desktop_.windowHandle(), windows::wide(caption).c_str());
}

std::string Win32MainWindow::caption() const {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(desktop_.windowHandle())) + 1, L'\0');
    text.resize(static_cast<size_t>(
        GetWindowTextW(desktop_.windowHandle(), text.data(), static_cast<int>(text.size()))));
    return windows::utf8(text);
}

void Win32MainWindow::showNormal() {
    if (!isVisible() && onShow)
        onShow();
    ShowWindow(desktop_.windowHandle(), SW_SHOWNORMAL);
    SetForegroundWindow(desktop_.windowHandle());
}

void Win32MainWindow::hide() {
    ShowWindow(desktop_.windowHandle(), SW_HIDE);
}

bool Win32MainWindow::isVisible() const {
    return IsWindowVisible(desktop_.windowHandle()) != FALSE;
}

// Heights are the design's, at 96 DPI; the window has them scaled to its monitor's DPI.
void Win32MainWindow::setOuterHeight(int pixels) {
    RECT frame{};
    GetWindowRect(desktop_.windowHandle(), &frame);
    SetWindowPos(desktop_.windowHandle(), nullptr, 0, 0, frame.right - frame.left,
                 scaledToDpi(pixels, desktop_.dpi()), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32MainWindow::outerHeight() const {
    RECT frame{};
    GetWindowRect(desktop_.windowHandle(), &frame);
    return designPixelsAt(frame.bottom - frame.top, desktop_.dpi());
}

void Win32MainWindow::keepOffTaskbar() {
    const HWND window = desktop_.windowHandle();
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

void Win32MainWindow::holdSessionEnd(const std::string& reason) {
    ShutdownBlockReasonCreate(desktop_.windowHandle(), windows::wide(reason).c_str());
    desktop_.sessionEndHeld = true;
}

void Win32MainWindow::releaseSessionEnd() {
    ShutdownBlockReasonDestroy(desktop_.windowHandle());
    desktop_.sessionEndHeld = false;
}

// ---- status line and gauge -------------------------------------------------------------

void Win32StatusLine::setText(const std::string& text) {
    text_ = text;
    SendMessageW(desktop_.statusBar(), SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(windows::wide(text).c_str()));
}

void Win32Gauge::setMaxValue(std::int32_t maximum) {
    range_.setMaximum(maximum);
    InvalidateRect(desktop_.gaugeHandle(), nullptr, FALSE);
}

void Win32Gauge::setProgress(std::int32_t position) {
    range_.setPosition(position);
    InvalidateRect(desktop_.gaugeHandle(), nullptr, FALSE);
}

// ---- tray icon -------------------------------------------------------------------------

Win32TrayIcon::~Win32TrayIcon() {
    if (added_) {
        NOTIFYICONDATAW data = iconData(0);
        notify(NIM_DELETE, &data);
    }
    if (menu_)
        DestroyMenu(menu_);
    for (HICON icon : icons_)
        if (icon)
            DestroyIcon(icon);
}

HICON Win32TrayIcon::lookIcon() {
    HICON& icon = icons_[static_cast<int>(look_)];
    if (!icon)
        icon = makeApplicationIcon(GetSystemMetrics(SM_CXSMICON), look_);
    return icon;
}

NOTIFYICONDATAW Win32TrayIcon::iconData(UINT flags) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = desktop_.windowHandle();
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = lookIcon();
    copyCut(data.szTip, toolTip_);
    return data;
}

// In version 4 the notification area shows the tooltip only when asked with NIF_SHOWTIP, at the add
// and at each change of the tip.
// At logon Explorer may answer NIM_ADD only after its time-out, having added the icon all the same:
// NIM_ADD then fails, and fails again at every retry, the icon being there. NIM_MODIFY with the same
// data succeeds only on an icon that is there.
bool Win32TrayIcon::add() {
    NOTIFYICONDATAW data = iconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    added_ = notify(NIM_ADD, &data) != FALSE || notify(NIM_MODIFY, &data) != FALSE;
    if (added_) {
        // Asked at every add: the notification area forgets the version with the icon.
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = notify(NIM_SETVERSION, &data) != FALSE;
    }
    return added_;
}

void Win32TrayIcon::setToolTip(const std::string& text) {
    toolTip_ = windows::wide(text);
    if (added_) {
        NOTIFYICONDATAW data = iconData(NIF_TIP | NIF_SHOWTIP);
        notify(NIM_MODIFY, &data);
    }
}

void Win32TrayIcon::setLook(TrayLook look) {
    look_ = look;
    if (added_) {
        NOTIFYICONDATAW data = iconData(NIF_ICON);
        notify(NIM_MODIFY, &data);
    }
}

void Win32TrayIcon::setVisible(bool visible) {
    visible_ = visible;
    if (visible && !added_ && !add()) {
        // At logon the notification area may not be there yet: try again until it is.
        SetTimer(desktop_.windowHandle(), kTrayRetryTimer, kTrayRetryMs, nullptr);
    } else if (!visible && added_) {
        NOTIFYICONDATAW data = iconData(0);
        notify(NIM_DELETE, &data);
        added_ = false;
    }
}

void Win32TrayIcon::retryAdding() {
    if (!visible_ || added_ || add())
        KillTimer(desktop_.windowHandle(), kTrayRetryTimer);
}

// Explorer restarted: its new notification area knows nothing of the icon.
void Win32TrayIcon::addAgain() {
    added_ = false;
    if (visible_)
        setVisible(true);
}

void Win32TrayIcon::showBalloon(const std::string& title, const std::string& text, MessageIcon icon,
                                int timeoutMs) {
    NOTIFYICONDATAW data = iconData(NIF_INFO);
    copyCut(data.szInfo, windows::wide(text));
    copyCut(data.szInfoTitle, windows::wide(title));
    data.dwInfoFlags = icon == MessageIcon::Error     ? NIIF_ERROR
                       : icon == MessageIcon::Warning ? NIIF_WARNING
                                                      : NIIF_INFO;
    data.uTimeout = static_cast<UINT>(timeoutMs);
    notify(NIM_MODIFY, &data);
}

// A balloon request with an empty text takes any balloon off the screen.
void Win32TrayIcon::withdrawBalloon() {
    NOTIFYICONDATAW data = iconData(NIF_INFO);
    notify(NIM_MODIFY, &data);
}

int Win32TrayIcon::addMenuItem(const std::string& caption, std::function<void()> handler) {
    if (!menu_)
        menu_ = CreatePopupMenu();
    const UINT command = kFirstMenuCommand + static_cast<UINT>(handlers_.size());
    AppendMenuW(menu_, MF_STRING, command, windows::wide(caption).c_str());
    handlers_.push_back(std::move(handler));
    return static_cast<int>(handlers_.size()) - 1;
}

void Win32TrayIcon::setMenuItemEnabled(int index, bool enabled) {
    EnableMenuItem(menu_, kFirstMenuCommand + static_cast<UINT>(index),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Version 4 sends the event in lParam's low word, the icon's id in its high word and the click's
// position (or the keyboard's anchor) in wParam; a shell that took no version sends the id in wParam
// and the mouse message in lParam, without a position. A single click (NIN_SELECT in version 4) does
// nothing: it also comes first in every double-click.
void Win32TrayIcon::onIconMessage(WPARAM wParam, LPARAM lParam) {
    const UINT id = version4_ ? HIWORD(lParam) : static_cast<UINT>(wParam);
    const UINT event = version4_ ? LOWORD(lParam) : static_cast<UINT>(lParam);
    if (id != kIconId)
        return;
    if (event == WM_LBUTTONDBLCLK || event == WM_RBUTTONDBLCLK || event == WM_MBUTTONDBLCLK) {
        if (onDoubleClick)
            Win32Desktop::deliver(onDoubleClick);
    } else if (version4_ && event == WM_CONTEXTMENU) { // a right click, or the menu key on the icon
        popUpMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
    } else if (!version4_ && event == WM_RBUTTONUP) {
        POINT cursor{};
        GetCursorPos(&cursor);
        popUpMenu(cursor);
    }
}

// The window must be in the foreground while the menu is up, or the menu does not close when
// the user clicks elsewhere; the chosen command arrives as a message, handled by the event loop.
void Win32TrayIcon::popUpMenu(POINT at) {
    if (!menu_)
        return;
    SetForegroundWindow(desktop_.windowHandle());
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, 0,
                   desktop_.windowHandle(), nullptr);
    PostMessageW(desktop_.windowHandle(), WM_NULL, 0, 0);
}

void Win32TrayIcon::onMenuCommand(UINT command) {
    const UINT index = command - kFirstMenuCommand;
    if (command >= kFirstMenuCommand && index < handlers_.size() && handlers_[index])
        Win32Desktop::deliver(handlers_[index]);
}

// ---- timer, message boxes, event loop --------------------------------------------------

void Win32Timer::setInterval(int milliseconds) {
    interval_ = milliseconds;
    if (enabled_)
        SetTimer(desktop_.windowHandle(), kSchedulerTimer, static_cast<UINT>(interval_), nullptr);
}

void Win32Timer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        SetTimer(desktop_.windowHandle(), kSchedulerTimer, static_cast<UINT>(interval_), nullptr);
    else
        KillTimer(desktop_.windowHandle(), kSchedulerTimer);
}

void Win32MessageBoxes::showMessageBox(const std::string& text, MessageIcon icon) {
    const UINT iconFlag = icon == MessageIcon::Error     ? MB_ICONERROR
                          : icon == MessageIcon::Warning ? MB_ICONWARNING
                                                         : MB_ICONINFORMATION;
    // Above the point of sale, but never taking its keystrokes: MB_SETFOREGROUND would have the
    // system call SetForegroundWindow for the box, which succeeds whenever the agent may take the
    // foreground (it had the last input, from its tray menu, or the foreground lock time-out ran out)
    // and then a cashier's typing goes into the box. MB_TOPMOST only gives it WS_EX_TOPMOST: it stays
    // in view above every other window without the system being asked to move the keyboard to it;
    // a background process's box gets no foreground (its taskbar button flashes instead). No owner:
    // the agent's window is hidden, and a foreground owner is what this avoids.
    MessageBoxW(nullptr, windows::wide(text).c_str(), windows::wide(desktop_.title()).c_str(),
                MB_OK | iconFlag | MB_TASKMODAL | MB_TOPMOST);
}

void Win32EventLoop::processMessages() {
    MSG message{};
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (quit) // for the outer loop, which ends the program
        PostQuitMessage(static_cast<int>(message.wParam));
    if (terminating_)
        throw SilentAbort();
}

void Win32EventLoop::requestTermination() {
    if (!terminating_)
        PostQuitMessage(0);
    terminating_ = true;
}

int Win32EventLoop::run() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// ---- the desktop -----------------------------------------------------------------------

Win32Desktop::Win32Desktop(const std::string& title)
    : title_(title), window_(*this), status_(*this), gauge_(*this), tray_(*this), timer_(*this),
      boxes_(*this) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    smallIcon_ = makeApplicationIcon(GetSystemMetrics(SM_CXSMICON));
    largeIcon_ = makeApplicationIcon(GetSystemMetrics(SM_CXICON));
    registerClasses(instance, largeIcon_, smallIcon_, windowProcedure, gaugeProcedure);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    comeForward_ = comeForwardMessage();

    // Made first and sized once its monitor's DPI is known.
    windowHandle_ = CreateWindowExW(kExStyle, kWindowClass, windows::wide(title).c_str(), kStyle, 0, 0, 0, 0,
                                    nullptr, nullptr, instance, this);
    if (!windowHandle_)
        throw Failure("The main window could not be created: " + windows::systemErrorText(GetLastError()));
    // An agent started elevated (by an installer run as administrator) would not hear Explorer's
    // restart nor a later normal start: the system drops messages from processes of lower integrity
    // unless the window lets them in.
    for (const UINT message : {taskbarCreated_, comeForward_})
        ChangeWindowMessageFilterEx(windowHandle_, message, MSGFLT_ALLOW, nullptr);
    dpi_ = windowDpi(windowHandle_);
    const RECT frame = frameAroundClient(
        {0, 0, scaledToDpi(kDesignedClientWidth, dpi_), scaledToDpi(kDesignedClientHeight, dpi_)}, kStyle,
        kExStyle, dpi_);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(windowHandle_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    statusBar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, windowHandle_,
                                 nullptr, instance, nullptr);
    SendMessageW(statusBar_, SB_SIMPLE, TRUE, 0);
    gaugeHandle_ = CreateWindowExW(0, kGaugeClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, windowHandle_,
                                   nullptr, instance, this);
    applyDpi(dpi_);
    replacement_.watch(windowHandle_, kProgramReplacedMessage);
}

// The status line's font and height and the gauge's margin at dpi.
void Win32Desktop::applyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT previous = font_;
    // Tahoma 8 points: 11 pixels at 96 DPI.
    font_ = CreateFontW(-scaledToDpi(11, dpi_), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        L"Tahoma");
    SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    SendMessageW(statusBar_, SB_SETMINHEIGHT, scaledToDpi(kStatusBarHeight, dpi_), 0);
    if (previous)
        DeleteObject(previous);
    layOut();
    InvalidateRect(gaugeHandle_, nullptr, FALSE);
}

Win32Desktop::~Win32Desktop() {
    tray_.setVisible(false);
    if (windowHandle_)
        DestroyWindow(windowHandle_);
    DeleteObject(font_);
    DestroyIcon(smallIcon_);
    DestroyIcon(largeIcon_);
}

void Win32Desktop::deliver(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const SilentAbort&) {
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "A failure escaped a window handler: %s\n", failure.what());
    } catch (...) {
        std::fputs("A failure escaped a window handler\n", stderr);
    }
}

LRESULT CALLBACK Win32Desktop::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    Win32Desktop* desktop = desktopOf(window);
    if (!desktop || desktop->windowHandle_ != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return desktop->onMessage(message, wParam, lParam);
}

LRESULT Win32Desktop::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        tray_.addAgain();
        return 0;
    }
    if (message == comeForward_ && comeForward_ != 0) {
        if (onComeForward)
            deliver(onComeForward);
        return 0;
    }
    switch (message) {
    case Win32TrayIcon::kCallbackMessage:
        tray_.onIconMessage(wParam, lParam);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) // from a menu
            tray_.onMenuCommand(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kSchedulerTimer && timer_.onTimer)
            deliver(timer_.onTimer);
        else if (wParam == kTrayRetryTimer)
            tray_.retryAdding();
        return 0;
    case WM_SIZE:
        layOut();
        if (wParam == SIZE_MINIMIZED && window_.onMinimize)
            deliver(window_.onMinimize);
        return 0;
    case WM_DPICHANGED: { // moved to a monitor of another DPI, or the scaling changed
        applyDpi(HIWORD(wParam));
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(windowHandle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE: // the window has no close button; only the tray menu ends the agent
        return 0;
    case WM_QUERYENDSESSION:
        // While a run holds it, the answer is no: Windows then lists the program with its reason
        // (holdSessionEnd) and the user chooses to wait or to end the session all the same, which
        // still comes as WM_ENDSESSION. An installer ending the agent sends that too.
        return sessionEndHeld ? FALSE : TRUE;
    case WM_ENDSESSION:
        if (wParam)
            endAsSessionEnds();
        return 0;
    case kProgramReplacedMessage:
        replaced_ = true;
        endAsSessionEnds();
        return 0;
    default:
        return DefWindowProcW(windowHandle_, message, wParam, lParam);
    }
}

// The window exists, and takes sent messages whenever the agent waits on another window (adding
// its tray icon), before the agent set its handler: the session's end, or an installer's, then
// still ends the loop; nothing has begun that needs undoing.
void Win32Desktop::endAsSessionEnds() {
    if (loop_.onSessionEnd)
        deliver(loop_.onSessionEnd);
    else
        loop_.requestTermination();
}

void Win32Desktop::layOut() {
    if (!statusBar_ || !gaugeHandle_)
        return;
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
    RECT client{}, status{};
    GetClientRect(windowHandle_, &client);
    GetWindowRect(statusBar_, &status);
    const int margin = scaledToDpi(kGaugeMargin, dpi_);
    const int gaugeHeight = std::max<int>(0, client.bottom - (status.bottom - status.top) - 2 * margin);
    MoveWindow(gaugeHandle_, margin, margin, std::max<int>(0, client.right - 2 * margin), gaugeHeight, TRUE);
}

LRESULT CALLBACK Win32Desktop::gaugeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    if (message == WM_PAINT) {
        if (Win32Desktop* desktop = desktopOf(window)) {
            desktop->paintGauge(window);
            return 0;
        }
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Black on white with a single border; the percentage in the middle, white where the bar is black.
void Win32Desktop::paintGauge(HWND gauge) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(gauge, &paint);
    RECT area{};
    GetClientRect(gauge, &area);
    FrameRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&area, -1, -1);
    const int filledWidth = static_cast<int>((area.right - area.left) * gauge_.range().fraction());
    RECT filled = area, empty = area;
    filled.right = area.left + filledWidth;
    empty.left = filled.right;
    FillRect(dc, &filled, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(dc, &empty, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    const std::wstring percent = std::to_wstring(gauge_.range().percent()) + L"%";
    const HGDIOBJ oldFont = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    for (const auto& [part, colour] :
         {std::pair{filled, RGB(255, 255, 255)}, std::pair{empty, RGB(0, 0, 0)}}) {
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
        SetTextColor(dc, colour);
        RECT text = area;
        DrawTextW(dc, percent.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        RestoreDC(dc, saved);
    }
    SelectObject(dc, oldFont);
    EndPaint(gauge, &paint);
}

} // namespace vitrano::platform::win32
