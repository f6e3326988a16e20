/*
 * Stands in for the platform desktop in tests by recording what the agent shows. The main window,
 * status line, gauge, tray icon, timer, message boxes and event loop are all held as members, and
 * each writes to the same `log`, so one vector keeps the order of events across all of them. Tests
 * drive the agent through tray menu items, through actions scheduled for a given pump, and through
 * `whileOpen` on message boxes. They then read `log` whole or filter it by prefix.
 */
#pragma once

#include "platform/Desktop.h"
#include "platform/Failure.h"
#include "tests/support/RecordingLoop.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vitrano::testing {

// A desktop without widgets that records what the agent shows, in order, as lines such as
// "status: Compactando tabelas *.ADT...", "balloon: ...", "box: ...", "height: 220",
// "gauge max: 100", "gauge: 42", "pump", "show", "hide". Tests read `log` or pick lines by prefix.
class RecordingDesktop final : public platform::Desktop, public platform::Notices {
public:
    // Every part below holds a reference to this vector, so it records their combined order. It is
    // declared before those parts, so it already exists when they bind to it.
    std::vector<std::string> log;
    // What the agent wrote to its log file, as "kind: text".
    std::vector<std::string> journal;

    // Only the lines that start with prefix, with the prefix removed.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> statuses() const { return lines("status: "); }
    std::vector<std::string> balloons() const { return lines("balloon: "); }
    std::vector<std::string> boxes() const { return lines("box: "); }

    // Runs during the given pump (1-based), as a tray command would arrive there.
    void atPump(int pumpNumber, std::function<void()> action) {
        // The loop runs this action once, when its pump count equals pumpNumber, and then clears
        // it. A pumpNumber that is never reached leaves the action unrun.
        loop_.scheduled.push_back({pumpNumber, std::move(action)});
    }
    // Runs during every pump, before the actions of atPump.
    void atEveryPump(std::function<void()> action) { loop_.everyPump = std::move(action); }
    // The number of processMessages calls made so far, counted from 1 by the loop.
    int pumps() const { return loop_.count; }

    platform::MainWindow& window() override { return window_; }
    platform::StatusLine& statusLine() override { return status_; }
    platform::Gauge& gauge() override { return gauge_; }
    platform::TrayIcon& trayIcon() override { return tray_; }
    platform::Timer& timer() override { return timer_; }
    platform::MessageBoxes& messageBoxes() override { return boxes_; }
    platform::EventLoop& eventLoop() override { return loop_; }
    // This is not an override: the class is its own Notices, so balloon notices land in the same
    // log as the rest.
    platform::Notices& notices() { return *this; }

    void balloonNotice(const std::string& text) override { log.push_back("balloon: " + text); }

    struct Window final : platform::MainWindow {
        explicit Window(std::vector<std::string>& l) : log(l) {}
        std::vector<std::string>& log;
        std::string title;
        bool visible = false;
        int height = 211 + 25;
        bool offTaskbar = false;
        void setCaption(const std::string& c) override { title = c; }
        std::string caption() const override { return title; }
        // Every call logs "show", but onShow runs only when a hidden window becomes visible, so a
        // second showNormal does not run it again.
        void showNormal() override {
            log.push_back("show");
            if (!visible) {
                visible = true;
                if (onShow)
                    onShow();
            }
        }
        void hide() override {
            log.push_back("hide");
            visible = false;
        }
        bool isVisible() const override { return visible; }
        void setOuterHeight(int pixels) override {
            log.push_back("height: " + std::to_string(pixels));
            height = pixels;
        }
        int outerHeight() const override { return height; }
        void keepOffTaskbar() override { offTaskbar = true; }
        // The reason is logged so that tests can check why the end of the session was held.
        void holdSessionEnd(const std::string& reason) override {
            log.push_back("hold session end: " + reason);
        }
        void releaseSessionEnd() override { log.push_back("release session end"); }
    };

    struct Status final : platform::StatusLine {
        explicit Status(std::vector<std::string>& l) : log(l) {}
        std::vector<std::string>& log;
        std::string current;
        void setText(const std::string& t) override {
            current = t;
            log.push_back("status: " + t);
        }
        std::string text() const override { return current; }
    };

    struct GaugeState final : platform::Gauge {
        explicit GaugeState(std::vector<std::string>& l) : log(l) {}
        std::vector<std::string>& log;
        std::int32_t max = 100;
        std::int32_t position = 0;
        // A negative maximum is stored as 0, and the position is pulled down to the new maximum,
        // but the requested value is what gets logged. For example, -5 stores 0 and logs "gauge
        // max: -5".
        void setMaxValue(std::int32_t m) override {
            max = std::max<std::int32_t>(m, 0);
            position = std::min(position, max);
            log.push_back("gauge max: " + std::to_string(m));
        }
        std::int32_t maxValue() const override { return max; }
        // The stored position is clamped to the range 0..max while the raw value is logged. With
        // max 100, setProgress(150) stores 100 and logs "gauge: 150".
        void setProgress(std::int32_t p) override {
            position = std::clamp<std::int32_t>(p, 0, max);
            log.push_back("gauge: " + std::to_string(p));
        }
        std::int32_t progress() const override { return position; }
    };

    struct Tray final : platform::TrayIcon {
        explicit Tray(std::vector<std::string>& l) : log(l) {}
        std::vector<std::string>& log;
        std::string toolTip;
        bool visible = false;
        struct Item {
            std::string caption;
            std::function<void()> handler;
            bool enabled = true;
        };
        std::vector<Item> items;
        platform::TrayLook look = platform::TrayLook::Idle;
        void setToolTip(const std::string& t) override { toolTip = t; }
        void setLook(platform::TrayLook l) override { look = l; }
        void setVisible(bool v) override { visible = v; }
        bool isVisible() const override { return visible; }
        void showBalloon(const std::string& title, const std::string& text, platform::MessageIcon,
                         int timeoutMs) override {
            // The log line reads "tray balloon: title | text | timeout"; the icon is not recorded.
            log.push_back("tray balloon: " + title + " | " + text + " | " + std::to_string(timeoutMs));
        }
        void withdrawBalloon() override { log.push_back("withdraw balloon"); }
        // The returned index is the item's position, so the first item added is 0.
        // setMenuItemEnabled uses at(), so an index that was never returned throws
        // std::out_of_range.
        int addMenuItem(const std::string& caption, std::function<void()> handler) override {
            items.push_back({caption, std::move(handler)});
            return static_cast<int>(items.size()) - 1;
        }
        void setMenuItemEnabled(int index, bool enabled) override { items.at(index).enabled = enabled; }
        // Chooses a menu item as the user would; a disabled item does nothing.
        void choose(const std::string& caption) {
            // Every enabled item with that caption runs, so duplicate captions all fire. A caption
            // with no match does nothing.
            for (auto& item : items)
                if (item.caption == caption && item.enabled)
                    item.handler();
        }
    };

    using TimerState = RecordingTimer;

    struct Boxes final : platform::MessageBoxes {
        explicit Boxes(std::vector<std::string>& l) : log(l) {}
        std::vector<std::string>& log;
        // Only the next box runs this action.
        std::function<void()> whileOpen; // runs while the box is up, as the event loop would
        void showMessageBox(const std::string& text, platform::MessageIcon) override {
            log.push_back("box: " + text);
            // The action is cleared before it runs, so it runs once, and it can set a new
            // whileOpen for a later box without that being wiped out.
            if (whileOpen)
                std::exchange(whileOpen, nullptr)();
        }
    };

    using Loop = RecordingEventLoop;

    Window window_{log};
    Status status_{log};
    GaugeState gauge_{log};
    Tray tray_{log};
    // The timer logs "timer on" and "timer off", and the loop logs "terminate", into the shared
    // log.
    TimerState timer_{log};
    Boxes boxes_{log};
    Loop loop_{log};
};

} // namespace vitrano::testing
