// SPDX-License-Identifier: GPL-3.0-or-later
// A main window on a settings folder of its own, shown offscreen, with its progress window: the
// start of every window test. configure runs before the window shows (to set the folder picker or
// the message recorder); with active the window is also made the active one, as its shortcuts need.
#pragma once

#include <QtTest/QtTest>

#include <functional>
#include <string>

#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace pelkano::testing {

struct MainWindowFixture {
    explicit MainWindowFixture(const std::string& dir,
                               const std::function<void(MainWindow&)>& configure = {},
                               bool active = false)
        : form(dir) {
        progress = new ProgressWindow(form.runState(), &form);
        form.SetProgressWindow(progress);
        if (configure) {
            configure(form);
        }
        form.show();
        if (active) {
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form)) {
                qFatal("window not active");
            }
        } else if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("window not exposed");
        }
    }
    template <class T>
    T* get(const char* name) {
        return form.controls().get<T>(name);
    }
    QWidget* w(const char* name) { return form.controls()[name]; }

    MainWindow form;
    ProgressWindow* progress = nullptr;
};

}  // namespace pelkano::testing
